// Windows draws a window's frame itself, by the window's style: the platform knows it as soon as
// the window exists, and there is no window manager to ask.
#include "window_frame.h"

namespace vz::support {

QMargins FrameMarginsFromWindowManager(QWidget&) { return {}; }

}  // namespace vz::support
