// Windows draws a window's frame itself, by the window's style: there is no window manager to ask,
// and the frame follows from the style as soon as the window exists. Qt's windows platform usually
// knows it by then; where it reports none yet, the frame is worked out from the style the way
// Windows itself does (AdjustWindowRectEx), so that a first placement never forgets the frame.
#include "window_frame.h"

#include <windows.h>
#include <QGuiApplication>
#include <QWidget>

namespace vz::support {

QMargins FrameMarginsFromWindowManager(QWidget& form) {
    // Only the windows platform's window ids are window handles.
    if (QGuiApplication::platformName() != QLatin1String("windows")) return {};
    const auto window = reinterpret_cast<HWND>(form.winId());
    if (!window) return {};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    RECT r{0, 0, 0, 0};
    if (!AdjustWindowRectEx(&r, style, FALSE, exStyle)) return {};
    return QMargins(-r.left, -r.top, r.right, r.bottom);
}

}  // namespace vz::support
