// See window_frame.h.
#include "window_frame.h"

#include <QWidget>
#include <QWindow>

namespace vz::support {

QMargins ExpectedFrameMargins(QWidget& form) {
    form.winId();  // the platform's window, which knows its frame where the platform decides it
    const QWindow* window = form.windowHandle();
    const QMargins known = window ? window->frameMargins() : QMargins();
    if (!known.isNull() || form.isVisible()) return known;
    return FrameMarginsFromWindowManager(form);
}

}  // namespace vz::support
