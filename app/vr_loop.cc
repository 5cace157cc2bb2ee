#include "app/tracker_server.h"

namespace tallowin {

void TrackerServer::RunVrLoop() {}

}  // namespace tallowin
