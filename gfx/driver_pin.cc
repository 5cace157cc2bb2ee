#include "gfx/driver_pin.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace tallowin::gfx {
namespace {

bool IsDriverLibrary(const char* path) {
  return std::strstr(path, "_dri.so") != nullptr || std::strstr(path, "libGLX_mesa") != nullptr;
}

}  // namespace

void KeepOpenGlDriverLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && IsDriverLibrary(info->dlpi_name)) {
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &drivers);
  for (const std::string& path : drivers) {
    // NOLOAD: only libraries already in the process; NODELETE: never unloaded from now on. The
    // extra reference this takes is meant to stay.
    dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

}  // namespace tallowin::gfx
