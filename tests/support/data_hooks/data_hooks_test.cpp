// Detection hooked up to the data layer, as the program's entry does it.
#include <gtest/gtest.h>

#include <algorithm>

#include "QVD_System.h"
#include "data/ado.h"
#include "data_provider_hooks.h"

namespace vz::support::test {
namespace {

// Installs the data layer's own version probe and provider enumeration, runs the detection through
// them and compares its answers with what the data layer reports directly. A result of 1 or 2
// selects the expected Excel clause. A failed EXPECT does not return, so both hooks are still
// emptied at the end.
TEST(DataProviderHooks, DetectionSeesTheDataLayersProviders) {
    InstallDataProviderHooks();
    QString provider, excel, version;
    const int result = FindADOProviderEx(provider, excel, version);
    EXPECT_NE(result, 0);
    EXPECT_EQ(version.toStdString(), vz::data::automationVersion("adodb.connection"));
    const auto names = vz::data::enumerateProviders();
    EXPECT_NE(std::find(names.begin(), names.end(), provider.toStdString()), names.end());
    EXPECT_EQ(excel, result == 2 ? QStringLiteral("Extended Properties=Excel 12.0;")
                                 : QStringLiteral("Extended Properties=Excel 8.0;"));
    SetAutomationVersionProbe({});
    SetProviderEnumeration({});
}

}  // namespace
}  // namespace vz::support::test
