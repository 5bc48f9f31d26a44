// Placement memory of the main window on the first monitor.
#include "QVD_Monitor.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "Registry_Access.h"
#include "monitor_list.h"
#include "window_frame.h"

namespace vz::support {

namespace {

QPointer<QScreen> g_recorded;
monitor_list::Handle g_recordedNative = nullptr;  // where the platform lists monitors itself
bool g_wasRecorded = false;
std::function<QRect()> g_rectSource;
const MonitorInfo g_primary;

QString positionKey(const QString& key) { return key + QStringLiteral("\\Position"); }

// Signed division by 2 that truncates toward zero (C++ division does). The free room is worked out
// in 64 bits so that no window size, however absurd, overflows; half of it always fits 32 bits.
std::int32_t half(std::int64_t v) { return static_cast<std::int32_t>(v / 2); }

}  // namespace

void RecordPrimaryMonitor() {
    g_wasRecorded = true;
    g_recordedNative = monitor_list::firstListed();
    const auto screens = QGuiApplication::screens();
    g_recorded = screens.isEmpty() ? nullptr : screens.first();
}

QRect MonitorInfo::BoundsRect() const {
    if (g_rectSource) return g_rectSource();
    if (!g_wasRecorded && qGuiApp) RecordPrimaryMonitor();
    if (g_recordedNative) {
        if (const auto rect = monitor_list::fullRect(g_recordedNative)) return *rect;
        // Removed while running: the first one the platform lists now stands in.
        if (const auto rect = monitor_list::fullRect(monitor_list::firstListed())) return *rect;
    }
    if (g_recorded) return g_recorded->geometry();
    // The recorded monitor was removed while running: the first one listed now stands in.
    if (qGuiApp) {
        const auto screens = QGuiApplication::screens();
        if (!screens.isEmpty()) return screens.first()->geometry();
    }
    return {};
}

const MonitorInfo& PrimaryMonitor() { return g_primary; }

void SetPrimaryMonitorRectSource(std::function<QRect()> source) { g_rectSource = std::move(source); }

void RestoreFormPosition(const QString& Key, std::int32_t Height, std::int32_t Width, std::int32_t& Left,
                         std::int32_t& Top) {
    const std::int64_t freeWidth = std::int64_t(PrimaryMonitor().Width()) - Width;
    Left = half(freeWidth);
    if (ReadRegistryValue(positionKey(Key), QStringLiteral("X")) && RegType == rdInteger && RegInteger >= 0 &&
        RegInteger < freeWidth)
        Left = RegInteger;

    const std::int64_t freeHeight = std::int64_t(PrimaryMonitor().Height()) - Height;
    Top = half(freeHeight);
    if (ReadRegistryName(QStringLiteral("Y")) && RegType == rdInteger && RegInteger >= 0 && RegInteger < freeHeight)
        Top = RegInteger;
}

void SaveFormPosition(const QString& Key, std::int32_t Left, std::int32_t Top) {
    RegType = rdInteger;
    RegInteger = Left;
    WriteRegistryValue(positionKey(Key), QStringLiteral("X"));
    RegInteger = Top;
    WriteRegistryName(QStringLiteral("Y"));
}

void RestoreFormPosition(const QString& Key, QWidget& form) {
    // Placed before it is shown, the window has no frame yet: its outer size is its size with the
    // frame it is going to get, and its inside goes that frame's width right of and below the
    // frame's corner (the platform cannot add a frame it does not know yet).
    const QMargins frame = ExpectedFrameMargins(form);
    const QSize outer = form.size().grownBy(frame);
    std::int32_t left = 0;
    std::int32_t top = 0;
    RestoreFormPosition(Key, outer.height(), outer.width(), left, top);
    form.setGeometry(QRect(QPoint(left + frame.left(), form.geometry().y()), form.size()));
    form.setGeometry(QRect(QPoint(form.geometry().x(), top + frame.top()), form.size()));
}

void SaveFormPosition(const QString& Key, const QWidget& form) {
    const QRect frame = form.frameGeometry();
    SaveFormPosition(Key, frame.left(), frame.top());
}

}  // namespace vz::support
