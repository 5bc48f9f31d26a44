#pragma once
// The first monitor of the screen and the main window's placement memory: the window reopens
// where it was left on each axis on which that place fits the first monitor, else centred on it.
//
// Invariant: the monitor's size is asked of the platform at every use, never cached; a stored edge
// is measured against the monitor's width and height alone, as if its corner lay at (0, 0).
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace vz::support {

// The first monitor the platform listed when it was recorded.
class MonitorInfo {
public:
    QRect BoundsRect() const;  // the monitor's full rectangle (taskbars and panels included)
    std::int32_t Width() const { return BoundsRect().width(); }
    std::int32_t Height() const { return BoundsRect().height(); }
    std::int32_t Left() const { return BoundsRect().left(); }
    std::int32_t Top() const { return BoundsRect().top(); }
};

// Notes the first screen of the running QGuiApplication. The entry calls it once, right after the
// application object exists; a first use of PrimaryMonitor before that records it then.
void RecordPrimaryMonitor();
const MonitorInfo& PrimaryMonitor();

// Tests replace the platform's answer for the monitor's rectangle; an empty function restores it.
void SetPrimaryMonitorRectSource(std::function<QRect()> source);

// Key: the caller's key; the position lives under Key + "\Position", values "X" and "Y" (kind 3).
// Both outputs are always assigned.
void RestoreFormPosition(const QString& Key, std::int32_t Height, std::int32_t Width, std::int32_t& Left,
                         std::int32_t& Top);
void SaveFormPosition(const QString& Key, std::int32_t Left, std::int32_t Top);

// The same for a top-level widget, by its outer (frame) rectangle, also before it is first shown
// (with the frame it is going to get): restoring sets the left edge first and then the top edge;
// saving stores the frame's left and top edges.
void RestoreFormPosition(const QString& Key, QWidget& form);
void SaveFormPosition(const QString& Key, const QWidget& form);

}  // namespace vz::support
