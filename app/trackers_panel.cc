#include "app/tracker_server.h"

namespace tallowin {

void TrackerServer::DrawTrackersUi() {}
void TrackerServer::FocusOnPlayer() {}

}  // namespace tallowin
