/*
 * Answers which provider names are accepted and what version an automation class reports; names
 * match whatever their ASCII case, and an unknown class name ends in Error instead of an empty
 * version.
 */
#include "providers.h"

#include "ado.h"
#include "ascii.h"

namespace vz::data {

bool isKnownProvider(std::string_view name) {
    return equalsIgnoringAsciiCase(name, kAceProvider) || equalsIgnoringAsciiCase(name, kJetProvider);
}

std::vector<std::string> enumerateProviders() { return {std::string(kAceProvider), std::string(kJetProvider)}; }

std::string automationVersion(const std::string& className) {
    if (!equalsIgnoringAsciiCase(className, kAutomationClass))
        throw Error("Invalid class string: no automation object is registered as \"" + className + "\".");
    return std::string(kAutomationVersion);
}

}  // namespace vz::data
