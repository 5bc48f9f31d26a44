#include "providers.h"

#include "ado.h"

namespace vz::data {
namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
} // namespace

bool isKnownProvider(std::string_view name) {
    return equalsIgnoringCase(name, kAceProvider) || equalsIgnoringCase(name, kJetProvider);
}

std::vector<std::string> enumerateProviders() {
    return {std::string(kAceProvider), std::string(kJetProvider)};
}

std::string automationVersion(const std::string& className) {
    if (!equalsIgnoringCase(className, kAutomationClass))
        throw Error("Invalid class string: no automation object is registered as \"" + className + "\".");
    return std::string(kAutomationVersion);
}

} // namespace vz::data
