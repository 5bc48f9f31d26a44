// Window placement on a 1920 x 1080 first monitor: each axis takes the stored edge only when the
// window then fits, else the window is centred on that axis.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "QVD_Monitor.h"
#include "support_test_util.h"

namespace vz::support::test {
namespace {

// Feeds stored edges and window sizes to the placement code against a substituted monitor and
// checks which edges come out. PlacementTest installs a lambda that reads monitor_ when it is
// called, so a test can change the monitor between two calls. The table covers the choice between
// stored and centred edges; the single tests cover saving, a changed monitor and the widget
// overloads. The last test uses the real first screen instead.
const QString kKey = QStringLiteral("Software\\Quenvard\\Vezediri");

class PlacementTest : public HiveFileTest {
protected:
    void SetUp() override {
        HiveFileTest::SetUp();
        SetPrimaryMonitorRectSource([this] { return monitor_; });
    }
    void TearDown() override {
        // The installed lambda points at this fixture object, which is destroyed after the test;
        // left in place, it would read a dead monitor_ at the next call.
        SetPrimaryMonitorRectSource({});
        HiveFileTest::TearDown();
    }
    QRect monitor_{0, 0, 1920, 1080};
};

// A stored edge is expected to hold when it is at least 0 and strictly below the free room: with
// 1120 free, X = 1119 is kept, while 1120 gives way to 1120 / 2 = 560. A window larger than the
// monitor has negative free room, and the division truncates toward zero, where flooring -101 / 2
// would give -51.
struct PlacementCase {
    const char* what;
    QByteArray storedLines;  // under ...\Vezediri\Position; empty: nothing stored
    int width, height;
    int left, top;
};

class Placement : public PlacementTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, Restore) {
    const PlacementCase& c = GetParam();
    // A row without lines writes nothing at all, so it tests a missing Position key and not an
    // empty one.
    if (!c.storedLines.isEmpty())
        writeHiveText("[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri\\Position]\r\n" + c.storedLines);
    // No row expects 12345, so an edge that the call fails to set cannot pass unnoticed.
    std::int32_t left = 12345, top = 12345;
    // Height comes before width here, the reverse of the table's columns. With 800 and 601
    // swapped, the centred result would be 659, 140 and not 560, 239.
    RestoreFormPosition(kKey, c.height, c.width, left, top);
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_EQ(top, c.top) << c.what;
}

// 1920 - 800 = 1120 and 1080 - 601 = 479 of free room: centred 560, 239.
INSTANTIATE_TEST_SUITE_P(
    On1920x1080, Placement,
    ::testing::Values(
        PlacementCase{"nothing stored", "", 800, 601, 560, 239},
        PlacementCase{"X 0 used", "\"X\"=dword:00000000\r\n", 800, 601, 0, 239},
        PlacementCase{"both used", "\"X\"=dword:00000064\r\n\"Y\"=dword:00000032\r\n", 800, 601, 100, 50},
        PlacementCase{"X one short of flush used", "\"X\"=dword:0000045f\r\n", 800, 601, 1119, 239},
        PlacementCase{"X flush with the right edge refused", "\"X\"=dword:00000460\r\n", 800, 601, 560, 239},
        PlacementCase{"Y one short of flush used", "\"Y\"=dword:000001de\r\n", 800, 601, 560, 478},
        PlacementCase{"Y flush with the bottom edge refused", "\"Y\"=dword:000001df\r\n", 800, 601, 560, 239},
        PlacementCase{"negative X refused, valid Y used", "\"X\"=dword:fffffff6\r\n\"Y\"=dword:00000064\r\n", 800, 601,
                      560, 100},
        PlacementCase{"X 0xFFFFFFFF is -1, refused", "\"X\"=dword:ffffffff\r\n", 800, 601, 560, 239},
        PlacementCase{"X on a monitor to the right refused", "\"X\"=dword:00000780\r\n", 800, 601, 560, 239},
        PlacementCase{"X far beyond refused", "\"X\"=dword:7fffffff\r\n", 800, 601, 560, 239},
        PlacementCase{"negative Y refused, valid X used", "\"X\"=dword:00000005\r\n\"Y\"=dword:80000000\r\n", 800, 601,
                      5, 239},
        PlacementCase{"X as text refused", "\"X\"=\"100\"\r\n", 800, 601, 560, 239},
        PlacementCase{"X as binary refused", "\"X\"=hex:64,00,00,00\r\n", 800, 601, 560, 239},
        PlacementCase{"valid X and missing Y", "\"X\"=dword:0000000a\r\n", 800, 601, 10, 239},
        PlacementCase{"window as wide as the monitor", "\"X\"=dword:00000000\r\n", 1920, 601, 0, 239},
        PlacementCase{"window wider: -101 halves to -50", "\"X\"=dword:00000000\r\n", 2021, 601, -50, 239},
        PlacementCase{"window taller: -101 halves to -50", "\"Y\"=dword:00000000\r\n", 800, 1181, 560, -50},
        PlacementCase{"odd free room truncates", "", 801, 600, 559, 240}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

TEST_F(PlacementTest, SaveWritesBothEdgesAsDwordsCreatingTheKey) {
    SaveFormPosition(kKey, 100, -8);
    const QString position = kKey + QStringLiteral("\\Position");
    EXPECT_TRUE(keyExists(QStringLiteral("Software\\Quenvard")));
    const auto x = stored(position, QStringLiteral("X"));
    const auto y = stored(position, QStringLiteral("Y"));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->kind, registry::kind::RegDword);
    EXPECT_EQ(x->data, bytes({100, 0, 0, 0}));
    EXPECT_EQ(y->kind, registry::kind::RegDword);
    // A negative edge is stored as its 32-bit two's complement, low byte first: -8 is 0xfffffff8.
    EXPECT_EQ(y->data, bytes({0xf8, 0xff, 0xff, 0xff}));

    // The next run overwrites; a negative edge saved is refused on restore.
    SaveFormPosition(kKey, 300, 200);
    std::int32_t left = 0, top = 0;
    RestoreFormPosition(kKey, 601, 800, left, top);
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, 200);
    // Saving does not filter the edges. The restore below keeps the valid 300 and replaces the -8
    // by 479 / 2 = 239.
    SaveFormPosition(kKey, 300, -8);
    RestoreFormPosition(kKey, 601, 800, left, top);
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, 239);
}

TEST_F(PlacementTest, MonitorSizeIsAskedAnewAtEachUse) {
    std::int32_t left = 0, top = 0;
    RestoreFormPosition(kKey, 600, 800, left, top);
    EXPECT_EQ(left, 560);
    // Nothing is stored, so both edges are centred from the new size: (1280 - 800) / 2 = 240 and
    // (1024 - 600) / 2 = 212. The monitor's own left edge of 1920 is not added to the result.
    monitor_ = QRect(1920, 0, 1280, 1024);  // the first monitor changed mode, at another place
    RestoreFormPosition(kKey, 600, 800, left, top);
    EXPECT_EQ(left, 240);
    EXPECT_EQ(top, 212);
    EXPECT_EQ(PrimaryMonitor().Width(), 1280);
    EXPECT_EQ(PrimaryMonitor().Left(), 1920);
}

TEST_F(PlacementTest, WidgetIsPlacedByItsOuterRectangleAndSaved) {
    writeHiveText(
        "[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri\\Position]\r\n"
        "\"X\"=dword:00000064\r\n");
    QWidget form;
    form.resize(800, 601);
    RestoreFormPosition(kKey, form);
    EXPECT_EQ(form.frameGeometry().left(), 100);
    // The frame can be taller than the 601 given to resize(), so the expected top is worked out
    // from the actual frame height.
    EXPECT_EQ(form.frameGeometry().top(), (1080 - form.frameGeometry().height()) / 2);

    form.move(40, 30);
    SaveFormPosition(kKey, form);
    // This read also fixes the key for the read by name below. Both reads put their number in
    // RegInteger, so X has to be checked before Y is read.
    ASSERT_TRUE(ReadRegistryValue(kKey + QStringLiteral("\\Position"), QStringLiteral("X")));
    EXPECT_EQ(RegInteger, form.frameGeometry().left());
    ASSERT_TRUE(ReadRegistryName(QStringLiteral("Y")));
    EXPECT_EQ(RegInteger, form.frameGeometry().top());
}

TEST(PrimaryMonitorTest, IsTheFirstScreensFullRectangle) {
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    RecordPrimaryMonitor();
    EXPECT_EQ(PrimaryMonitor().BoundsRect(), QGuiApplication::screens().first()->geometry());
    EXPECT_GT(PrimaryMonitor().Width(), 0);
    EXPECT_GT(PrimaryMonitor().Height(), 0);
}

}  // namespace
}  // namespace vz::support::test
