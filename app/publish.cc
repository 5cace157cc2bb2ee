#include "app/tracker_server.h"

namespace tallowin {

void TrackerServer::PublishTrackers() {}

}  // namespace tallowin
