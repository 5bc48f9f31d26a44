// Writes <count> integer values named <prefix>0, <prefix>1, ... under <key> of the hive file
// <hive>, one write call each, as fast as it can. Exit code 0 when every write succeeded. On
// Windows the values go to the real registry and <hive> is not used.
#include <QCoreApplication>
#include <QString>

#include "Registry_Access.h"
#ifndef _WIN32
#include "registry_hive_file.h"
#endif

using namespace vz::support;

int main(int argc, char** argv) {
    if (argc != 5) return 2;
#ifndef _WIN32
    registry::setHiveFilePath(QString::fromLocal8Bit(argv[1]));
#endif
    const QString key = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const int count = QString::fromLocal8Bit(argv[4]).toInt();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        RegType = rdInteger;
        RegInteger = i;
        if (!WriteRegistryValue(key, prefix + QString::number(i))) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
