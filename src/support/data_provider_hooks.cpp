// The data layer speaks UTF-8 std::string; detection speaks QString.
#include "data_provider_hooks.h"

#include "QVD_System.h"
#include "data/ado.h"

namespace vz::support {

void InstallDataProviderHooks() {
    SetAutomationVersionProbe([](const QString& className) {
        return QString::fromStdString(vz::data::automationVersion(className.toStdString()));
    });
    SetProviderEnumeration([] {
        QStringList names;
        for (const std::string& name : vz::data::enumerateProviders()) names << QString::fromStdString(name);
        return names;
    });
}

}  // namespace vz::support
