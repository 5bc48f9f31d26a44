#pragma once
// Connects provider detection to the data layer: its automation probe and provider enumeration.
// The program's entry calls InstallDataProviderHooks once at start; until then detection finds
// no data access at all.
namespace vz::support {

void InstallDataProviderHooks();

}  // namespace vz::support
