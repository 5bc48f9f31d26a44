#pragma once
// The provider names this layer answers to. The engine serves both formats whichever is chosen.
#include <string>
#include <string_view>

namespace vz::data {

inline constexpr std::string_view kAceProvider = "Microsoft.ACE.OLEDB.12.0";
inline constexpr std::string_view kJetProvider = "Microsoft.Jet.OLEDB.4.0";
inline constexpr std::string_view kAutomationClass = "adodb.connection";
inline constexpr std::string_view kAutomationVersion = "6.1";

// Whether name is one of ours, compared without regard to ASCII case as provider names are.
bool isKnownProvider(std::string_view name);

}  // namespace vz::data
