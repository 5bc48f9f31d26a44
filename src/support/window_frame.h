#pragma once
// The frame a top-level window gets from the window system, known before the window is first
// shown, so that it can be placed by its outer size. Invariant: asking never shows, moves or
// resizes the window; an answer that cannot be had is no frame at all.
#include <QMargins>

class QWidget;

namespace vz::support {

// The frame's margins: as the window system reports them once the window is shown; before that,
// as the platform knows them from the window's kind (Windows, the offscreen platform) or, where
// only the window manager knows them (X11), as it promises them when asked.
QMargins ExpectedFrameMargins(QWidget& form);

// What the window manager promises for a window not yet shown; none where the platform already
// knows, or the window manager does not answer.
QMargins FrameMarginsFromWindowManager(QWidget& form);

}  // namespace vz::support
