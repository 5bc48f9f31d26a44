// Windows lists its monitors itself, and GetMonitorInfoW answers in the pixels Windows hands this
// program (which declares no awareness of the screen's resolution). Qt's screens would give the
// same rectangles at 96 dpi, but Qt has its own idea of scaling elsewhere: the window is placed by
// what Windows says.
#include "monitor_list.h"

#include <windows.h>
#include <QGuiApplication>

namespace vz::support::monitor_list {

namespace {

BOOL CALLBACK takeFirst(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
    *reinterpret_cast<HMONITOR*>(found) = monitor;
    return FALSE;  // the first one is all we want
}

}  // namespace

Handle firstListed() {
    if (QGuiApplication::platformName() != QLatin1String("windows")) return nullptr;
    HMONITOR first = nullptr;
    EnumDisplayMonitors(nullptr, nullptr, takeFirst, reinterpret_cast<LPARAM>(&first));
    return first;
}

std::optional<QRect> fullRect(Handle monitor) {
    if (!monitor) return std::nullopt;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(static_cast<HMONITOR>(monitor), &info)) return std::nullopt;
    const RECT& r = info.rcMonitor;
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

}  // namespace vz::support::monitor_list
