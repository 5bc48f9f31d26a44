// Two programs writing under the same key at the same time: neither loses the other's values.
#include <QProcess>

#include "support_test_util.h"

namespace vz::support::test {
namespace {

TEST_F(HiveFileTest, TwoProcessesWritingTheSameKeyAtOnceBothLand) {
    constexpr int kEach = 60;
    const QString key = QStringLiteral("Software\\Quenvard\\Vezediri\\Shared");
    // Something already there that neither writer knows about.
    writeHiveText("[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri]\r\n\"DSN\"=\"C:\\\\ZKT.mdb\"\r\n\r\n");

#ifdef _WIN32
    const QString hive = QStringLiteral("-");  // the writers, too, use the real registry
#else
    const QString hive = hivePath_;
#endif
    QProcess a, b;
    a.start(QStringLiteral(VZ_REGISTRY_WRITER), {hive, key, QStringLiteral("A"), QString::number(kEach)});
    b.start(QStringLiteral(VZ_REGISTRY_WRITER), {hive, key, QStringLiteral("B"), QString::number(kEach)});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();

    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kEach; ++i) {
            const QString name = QString::fromLatin1(prefix) + QString::number(i);
            ASSERT_TRUE(ReadRegistryValue(key, name)) << name.toStdString();
            EXPECT_EQ(RegType, rdInteger);
            EXPECT_EQ(RegInteger, i);
        }
    ASSERT_TRUE(ReadRegistryValue(QStringLiteral("Software\\Quenvard\\Vezediri"), QStringLiteral("DSN")));
    EXPECT_EQ(RegString, QStringLiteral("C:\\ZKT.mdb"));
}

}  // namespace
}  // namespace vz::support::test
