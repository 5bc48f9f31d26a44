// Path shortening, measured in characters so each step is visible.
#include <QTest>

#include "path_shortening.h"

using vz::app::shortenPath;

// Feeds one long Windows path and one POSIX path through shortenPath at shrinking widths, so the
// rows read as the order in which parts are given up. Directories go first, from the left, then
// the drive or root, and the file name stays whatever the width. Qt Test runs steps once per row
// of steps_data, with the row's name in any failure report.
class PathShorteningTest : public QObject {
    Q_OBJECT
private slots:
    void steps_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        const QString win = QStringLiteral("C:\\Data\\Klubb\\Turnering\\ZKT.mdb");  // 31 characters
        QTest::newRow("fits") << win << 31 << win;
        QTest::newRow("first directory goes") << win << 30 << QStringLiteral("C:\\...\\Klubb\\Turnering\\ZKT.mdb");
        // Width 25 rejects the previous form, which takes 30 characters, and accepts this one,
        // which takes 24.
        QTest::newRow("then the next") << win << 25 << QStringLiteral("C:\\...\\Turnering\\ZKT.mdb");
        QTest::newRow("no directory left") << win << 15 << QStringLiteral("C:\\...\\ZKT.mdb");
        QTest::newRow("drive goes too") << win << 11 << QStringLiteral("...\\ZKT.mdb");
        QTest::newRow("only the file name") << win << 7 << QStringLiteral("ZKT.mdb");
        QTest::newRow("even when it does not fit") << win << 2 << QStringLiteral("ZKT.mdb");
        QTest::newRow("empty") << QString() << 0 << QString();
        const QString posix = QStringLiteral("/home/kari/zkt/ZKT.accdb");  // 24 characters
        QTest::newRow("posix fits") << posix << 24 << posix;
        QTest::newRow("posix first directory") << posix << 23 << QStringLiteral("/.../kari/zkt/ZKT.accdb");
        QTest::newRow("posix no directory") << posix << 15 << QStringLiteral("/.../ZKT.accdb");
        QTest::newRow("posix root goes") << posix << 13 << QStringLiteral(".../ZKT.accdb");
        QTest::newRow("file name alone") << QStringLiteral("ZKT.accdb") << 3 << QStringLiteral("ZKT.accdb");
    }

    void steps() {
        QFETCH(QString, path);
        QFETCH(int, width);
        QFETCH(QString, shown);
        // Counting characters instead of font pixels keeps the expected widths the same on every
        // machine.
        QCOMPARE(shortenPath(path, width, [](const QString& s) { return static_cast<int>(s.size()); }), shown);
    }
};

QTEST_MAIN(PathShorteningTest)
#include "path_shortening_test.moc"
