#pragma once
// The platform's own list of display monitors, where the platform has one the window system does
// not already stand for: on Windows, the list EnumDisplayMonitors gives. Invariant: a monitor is
// held by the platform's handle only; its rectangle is asked of the platform at every use.
#include <QRect>
#include <optional>

namespace vz::support::monitor_list {

// A monitor as the platform names it; null where there is none or no such list.
using Handle = void*;

// The first monitor the platform lists now; null where the window's platform is not the native
// one (the offscreen platform, say), whose screens are Qt's own.
Handle firstListed();

// The monitor's full rectangle (taskbars included), or nullopt once it is gone.
std::optional<QRect> fullRect(Handle monitor);

}  // namespace vz::support::monitor_list
