#pragma once

namespace tallowin::testing {

// Moves the display's pointer as a user's mouse would, through a connection of its own to the
// X server, so that the windows under it get real motion events. Kept apart from the tests
// because the X headers define macros that clash with other libraries' names.
class SystemPointer {
 public:
  SystemPointer();  // connects to the display in DISPLAY
  ~SystemPointer();
  SystemPointer(const SystemPointer&) = delete;
  SystemPointer& operator=(const SystemPointer&) = delete;

  bool Connected() const { return display_ != nullptr; }
  // Moves the pointer to (x, y) pixels of the screen and sends the request at once.
  void MoveTo(int x, int y);

 private:
  void* display_ = nullptr;  // the X display connection
};

}  // namespace tallowin::testing
