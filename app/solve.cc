#include "app/tracker_server.h"

namespace tallowin {

void TrackerServer::SolveBody() {}

}  // namespace tallowin
