#pragma once

namespace tallowin::gfx {

// Keeps the OpenGL driver libraries that the current context loaded (Mesa's *_dri.so and the
// GLX vendor library) in the process until it ends. Mesa unloads its driver when the last
// display connection closes, so each later window would load tens of megabytes again, and
// whatever the driver never freed would lose its library name, so leak checkers could no
// longer attribute it to the driver. Call with a context current; safe to call repeatedly.
void KeepOpenGlDriverLoaded();

}  // namespace tallowin::gfx
