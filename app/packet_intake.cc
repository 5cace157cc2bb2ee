#include "app/tracker_server.h"
