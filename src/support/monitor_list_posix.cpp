// Off Windows the window system's screens are the monitor list, and Qt holds them (QVD_Monitor asks
// Qt directly), so there is no list of the platform's own here.
#include "monitor_list.h"

namespace vz::support::monitor_list {

Handle firstListed() { return nullptr; }
std::optional<QRect> fullRect(Handle) { return std::nullopt; }

}  // namespace vz::support::monitor_list
