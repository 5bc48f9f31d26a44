// The main window driven as a user drives it, on copies of the tournament fixtures, with every box
// answered through the dialogs interface and a registry emptied for each test.
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QToolTip>
#include "QVD_Monitor.h"
#include "QVD_System.h"
#include "Registry_Access.h"
#include "Vezediri_Main.h"
#include "app_test_support.h"
#include "data_grid.h"
#include "data_provider_hooks.h"
#include "engine/database_impl.h"
#include "engine/index/index_tree.h"
#include "program_run.h"

using namespace vz::app;
using namespace vz::app::test;

namespace {

// Drives the main window through its own widgets and checks the fields, grids, dialogs, SQL
// statements, registry values and database rows that result. A typical test copies a fixture,
// stores its path as DSN, builds a Window, calls ZInitial to open the remembered database, then
// clicks or types. Answers must be queued before the action that asks, since an empty queue counts
// as a refusal. The window is destroyed before the database file is read back over a connection of
// the test's own. Registry, provider hooks and monitor size are shared by the whole process, so
// init() renews the first two and tests that change the monitor put 1920 x 1080 back.
const QString Format = QStringLiteral("V2010.accdb");

// One main window with its scripted dialogs and a log of its statements. The dialogs are declared
// before the window, so they exist when it is built and are still there when it is destroyed.
// Tests call window.reset() to end the window early while the dialogs and the log stay readable.
struct Window {
    ScriptedDialogs dialogs;
    std::unique_ptr<TfmVezediri_Main> window;
    QStringList statements;

    Window() {
        window = std::make_unique<TfmVezediri_Main>(dialogs);
        // The observer captures this, so a Window must stay where it was built; moving it would
        // leave the callback appending to the old object's list.
        window->setStatementObserver([this](const std::string& s) { statements << QString::fromStdString(s); });
    }
    TfmVezediri_Main& w() { return *window; }
    // The lookup needs both the object name and the type to match and gives null otherwise. The
    // helpers below use the result directly, so they must be given names that exist in the window.
    DataGrid* grid(const char* name) { return window->findChild<DataGrid*>(QLatin1String(name)); }
    QLabel* label(const char* name) { return window->findChild<QLabel*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QLatin1String(name)); }
    void show() {
        window->show();
        // QVERIFY returns from show() alone when it fails, so by default the calling test is
        // marked as failed but runs on.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Text of a grid cell as shown.
    QString cell(const char* gridName, int row, int column) {
        auto* g = grid(gridName);
        return g->model()->index(row, column).data().toString();
    }
    int rows(const char* gridName) { return grid(gridName)->model()->rowCount(); }
    void clickCell(const char* gridName, int row, int column) {
        auto* g = grid(gridName);
        // visualRect gives viewport coordinates, which is why the click goes to the viewport and
        // not to the grid itself. The cell has to be scrolled into view for the click to land on
        // it.
        const QRect r = g->visualRect(g->model()->index(row, column));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
};

// These four builders give the expected statement text, which the tests compare character by
// character, so the double spaces after FROM and WHERE are part of it.
QString playersOf(const QString& id) {
    return QStringLiteral("DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = ") + id;
}
QString contest(const QString& id) {
    return QStringLiteral("DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = ") + id;
}
// Same table as contest(), but filtered by league: one statement covers every contest of the
// league.
QString leagueContests(const QString& id) {
    return QStringLiteral("DELETE FROM  PointLeagueContest WHERE  PointLeagueID = ") + id;
}
QString league(const QString& id) { return QStringLiteral("DELETE FROM  PointLeague WHERE  PointLeagueID = ") + id; }

// Counts the times a window is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(int& shows) : shows_(shows) {}
    // Returning false lets the event travel on to the window, so counting does not change how it
    // behaves.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows_;
        return false;
    }

private:
    int& shows_;
};

// What a write cut off halfway leaves in each index of the player table: the later half of a leaf's
// entries zeroed.
void tearPlayerIndexes(const QString& path) {
    using namespace vz::engine;
    // The file is damaged through the engine's own pager, so nothing else may have the database
    // open meanwhile. Page changes belong between begin() and commit(); without the commit the
    // zeroed bytes would not be a finished write.
    DatabaseImpl db(pathFromUtf8(path.toStdString()), OpenMode::ReadWrite);
    db.pager().begin();
    for (const PhysicalIndexDef& index : db.anyTable("PointLeaguePlayer")->def().physicalIndexes) {
        IndexCursor c(db.pager(), db.traits(), index.firstPage);
        QVERIFY(c.first());
        const IndexPage& leaf = c.leaf();
        // The midpoint between the first entry and the end of the used bytes. With a first entry
        // at 480 and 1480 bytes used, from is (480 + 1480) / 2 = 980, and the page is zeroed from
        // byte 980 to its end while the header and the earlier entries stay intact.
        const std::size_t from = (leaf.spans.front().offset + leaf.usedBytes) / 2;
        std::uint8_t* w = db.pager().writablePage(leaf.number);
        std::fill(w + from, w + db.traits().pageSize, std::uint8_t(0));
    }
    db.pager().commit();
}

// Compared as a whole with the text shown, so a change of wording in the window has to be repeated
// here.
const QString OrphanQuestion =
    QStringLiteral("Databasen inneholder turnering og/eller spillere uten anker. Bekreft opprydning (anbefales)");

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir registryDir_;

    // The database as a fixture dump describes it: every table's ids.
    void verifyDatabaseMatches(const QString& db, const QString& dumpPath) {
        // Sets are compared, so both a missing and a surplus id fail the check. Columns other than
        // the id are not looked at. The window under test should be gone by now, since tableIds
        // opens the file itself.
        QCOMPARE(tableIds(db, "PointLeague", "PointLeagueID"), dumpIds(dumpPath, "PointLeague"));
        QCOMPARE(tableIds(db, "PointLeagueContest", "PointLeagueContestID"), dumpIds(dumpPath, "PointLeagueContest"));
        QCOMPARE(tableIds(db, "PointLeaguePlayer", "PointLeaguePlayerID"), dumpIds(dumpPath, "PointLeaguePlayer"));
    }
    QString dump(const FixtureCopy& f, const QString& suffix) {
        // An empty suffix names the dump of the untouched fixture, V2010.json; ".after_A" gives
        // V2010.after_A.json, the state expected after a clean-up.
        return f.fixtureDir() + QStringLiteral("/V2010") + suffix + QStringLiteral(".json");
    }

private slots:
    void initTestCase() {
        vz::support::InstallDataProviderHooks();
        // A fixed monitor keeps the centring and size limits below independent of the screen the
        // tests run on.
        vz::support::SetPrimaryMonitorRectSource([] { return QRect(0, 0, 1920, 1080); });
    }

    void init() {
        QVERIFY(registryDir_.isValid());
        // init() also runs before each data row. The rows of one test share a function name and so
        // a hive file name, which works because useFreshRegistry empties the registry as well as
        // choosing it.
        useFreshRegistry(registryDir_, QString::fromLatin1(QTest::currentTestFunction()));
        // Repeated for every test because some tests replace the provider enumeration and leave it
        // replaced.
        vz::support::InstallDataProviderHooks();
    }

    void cleanupTestCase() { clearRegistry(); }

    // ---- Start-up ----

    void firstStartWithNothingRemembered() {
        Window t;
        t.w().ZInitial();
        QVERIFY(t.dialogs.shown.empty());
        QVERIFY(!t.w().fields().dsnOk);
        QVERIFY(t.w().fields().dsn.isEmpty());
        QCOMPARE(t.rows("DBGrid1"), 0);
        QCOMPARE(t.rows("DBGrid2"), 0);
        QVERIFY(t.label("lbDSN")->text().isEmpty());
        QVERIFY(!t.w().closeRequested());
        // Destroying the window first makes the next check cover the teardown too: neither the
        // start nor the end may store a DSN when nothing was opened.
        t.window.reset();
        QVERIFY(!readDsn().has_value());
    }

    void reopensRememberedDatabase() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        QVERIFY(db.ok());
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        QVERIFY(t.dialogs.shown.empty());  // no orphans: no question
        const auto f = t.w().fields();
        QVERIFY(f.dsnOk);
        QCOMPARE(f.dsn, db.path());
        QCOMPARE(f.provider, QStringLiteral("Microsoft.ACE.OLEDB.12.0"));
        QCOMPARE(t.rows("DBGrid1"), 3);
        QCOMPARE(t.cell("DBGrid1", 0, 0), QStringLiteral("1"));
        QCOMPARE(t.cell("DBGrid1", 2, 1), QStringLiteral("Sommer-cup ÆØÅ"));
        // The first league becomes current by itself, and its contests fill the second grid:
        // league 1 has four, the first of them contest 2.
        QCOMPARE(f.leagueId, QStringLiteral("1"));
        QCOMPARE(f.leagueName, QStringLiteral("Vinter"));
        QCOMPARE(t.label("lbFjorske")->text(), QStringLiteral("1  Vinter"));
        QCOMPARE(t.rows("DBGrid2"), 4);
        QCOMPARE(f.contestId, QStringLiteral("2"));
        QCOMPARE(t.cell("DBGrid2", 0, 2), QStringLiteral("Vinter runde 1"));
        QCOMPARE(t.label("lbDSN")->text(), db.path());
        QCOMPARE(t.grid("DBGrid1")->indicatorRow(), 0);
        // Nothing is written by an opening at start.
        QCOMPARE(readDsn()->text, db.path());
        QVERIFY(t.statements.isEmpty());
    }

    void rememberedPathThatNoLongerExistsIsSilent() {
        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("gone.accdb"));
        writeDsn(gone, vz::support::rdString);
        Window t;
        t.w().ZInitial();
        QVERIFY(t.dialogs.shown.empty());
        QVERIFY(!t.w().fields().dsnOk);
        QCOMPARE(t.rows("DBGrid1"), 0);
        t.window.reset();
        QCOMPARE(readDsn()->text, gone);  // the stale path stays
    }

    void rememberedDirectoryIsNoDatabase() {
        // A directory does exist, so a check for mere existence would let it through; this is a
        // different case from the vanished file above.
        QTemporaryDir dir;
        writeDsn(dir.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        QVERIFY(t.dialogs.shown.empty());
        QVERIFY(!t.w().fields().dsnOk);
    }

    void expandableStringIsIgnored() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        // The path is one that opens when stored as rdString. Only the value type differs here, so
        // the type alone must make the window ignore it.
        writeDsn(db.path(), vz::support::rdExpandString);
        Window t;
        t.w().ZInitial();
        QVERIFY(t.dialogs.shown.empty());
        QVERIFY(!t.w().fields().dsnOk);
        QVERIFY(t.w().fields().dsn.isEmpty());
        QCOMPARE(t.rows("DBGrid1"), 0);
    }

    void noProviderSaysSoAndCloses() {
        // The orphans fixture raises a question whenever it is opened, so the single box counted
        // below shows that the opening was never reached.
        FixtureCopy db(QStringLiteral("orphans"), Format);
        writeDsn(db.path(), vz::support::rdString);
        // The list is not empty, but it holds no provider the window accepts. The replacement
        // stays in force until init() installs the hooks again.
        vz::support::SetProviderEnumeration([] { return QStringList{QStringLiteral("Microsoft.Jet.OLEDB.3.51")}; });
        Window t;
        t.w().ZInitial();
        QCOMPARE(t.dialogs.texts("message"), QStringList{QStringLiteral("No ADO support")});
        QCOMPARE(t.dialogs.shown.size(), std::size_t{1});  // no orphan question: nothing was opened
        QVERIFY(t.w().closeRequested());
        QVERIFY(t.w().fields().dsn.isEmpty());
    }

    void errorWhileOpeningAtStartLeavesTheInitialStep() {
        FixtureCopy db(QStringLiteral("missing_column"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {false};
        // Called directly, ZInitial lets the exception out to its caller. Turning it into an error
        // box and an exit status is the work of runProgram, which the next tests cover.
        QVERIFY_THROWS_EXCEPTION(std::exception, t.w().ZInitial());
        QVERIFY(!t.w().isVisible());
    }

    // ---- The whole run: initial step, loop, exit status ----

    void runEndsWithErrorBoxWhenTheInitialStepFails() {
        FixtureCopy db(QStringLiteral("missing_column"), Format);
        writeDsn(db.path(), vz::support::rdString);
        ScriptedDialogs dialogs;
        dialogs.confirmAnswers = {false};
        int shows = 0;
        ShowCounter counter(shows);
        // The callback gets the window early enough to install the counter before a first show, so
        // a count of zero really means the window was not shown. The counter is a local declared
        // before the call and therefore outlives the run.
        const int status = runProgram(dialogs, [&](TfmVezediri_Main& w) { w.installEventFilter(&counter); });
        QVERIFY(status != 0);
        QCOMPARE(dialogs.texts("error").size(), 1);
        QVERIFY(dialogs.texts("error").front().contains(QStringLiteral("ContestURL")));
        QCOMPARE(shows, 0);
    }

    void runWithoutProviderShowsTheWindowAndEnds() {
        vz::support::SetProviderEnumeration([] { return QStringList(); });
        ScriptedDialogs dialogs;
        int shows = 0;
        ShowCounter counter(shows);
        const int status = runProgram(dialogs, [&](TfmVezediri_Main& w) { w.installEventFilter(&counter); });
        // A missing provider is not treated as a failure: the status is 0, no error is expected,
        // and the run ends by itself after showing the window once, with no close() from the test.
        QCOMPARE(status, 0);
        QCOMPARE(dialogs.texts("message"), QStringList{QStringLiteral("No ADO support")});
        QCOMPARE(shows, 1);
    }

    void runOpensShowsAndSavesThePositionAtClose() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        writeDsn(db.path(), vz::support::rdString);
        ScriptedDialogs dialogs;
        const int status = runProgram(dialogs, [&](TfmVezediri_Main& w) {
            // A zero timer fires once the event loop runs, which is after the initial step and the
            // first show. Passing &w as context cancels the callback should the window be
            // destroyed first.
            QTimer::singleShot(0, &w, [&w] {
                QVERIFY(w.isVisible());
                QVERIFY(w.fields().dsnOk);
                w.move(40, 50);
                w.close();
            });
        });
        QCOMPARE(status, 0);
        QVERIFY(dialogs.shown.empty());
        namespace sup = vz::support;
        // ReadRegistryValue leaves the number in the shared RegInteger, so it has to succeed
        // before RegInteger is compared. Y was set to 50 by the move above.
        QVERIFY(sup::ReadRegistryValue(TfmVezediri_Main::RegistryKey + QStringLiteral("\\Position"), "Y"));
        QCOMPARE(sup::RegInteger, 50);
    }

    // ---- Orphan clean-up ----

    void orphanCleanUp_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("after");  // dump suffix after OK
        QTest::newRow("orphans") << "orphans"
                                 << ".after_A";
        QTest::newRow("only orphan players") << "only_orphan_players"
                                             << ".after_A";
        QTest::newRow("only orphan contests") << "only_orphan_contests"
                                              << ".after_A";
        QTest::newRow("no league at all") << "empty_leagues"
                                          << ".after_A";
        // The one scenario with its own dump suffix: its player rows have an empty contest link,
        // and the expected result after the clean-up is recorded separately.
        QTest::newRow("empty links") << "null_links"
                                     << ".after_A_nullorphan";
        QTest::newRow("no indexes") << "no_indexes"
                                    << ".after_A";
        QTest::newRow("long values") << "long_values"
                                     << ".after_A";
    }

    void orphanCleanUp() {
        QFETCH(QString, scenario);
        QFETCH(QString, after);
        // Both answers run against a new copy. A refusal must leave the ids of the untouched dump;
        // a confirmation must leave those of the scenario's after dump.
        for (const bool ok : {false, true}) {
            FixtureCopy db(scenario, Format);
            QVERIFY(db.ok());
            writeDsn(db.path(), vz::support::rdString);
            Window t;
            t.dialogs.confirmAnswers = {ok};
            t.w().ZInitial();
            QCOMPARE(t.dialogs.texts("confirm"), QStringList{OrphanQuestion});
            QVERIFY(t.dialogs.texts("error").isEmpty());
            // A sum is tested because a scenario may hold orphans of one kind only, such as
            // players without a contest.
            QVERIFY(t.w().fields().orphanContests + t.w().fields().orphanPlayers > 0);
            t.window.reset();
            verifyDatabaseMatches(db.path(), dump(db, ok ? after : QString()));
            if (!ok) {
                // Declined: asked again at the next opening, this time through the button.
                Window again;
                // The DSN value still names this file, but ZInitial is not called on the second
                // window, so the opening can only come from the button.
                again.dialogs.openAnswers = {db.path()};
                again.dialogs.confirmAnswers = {false};
                again.show();
                again.button("bnDSN")->click();
                QCOMPARE(again.dialogs.texts("confirm"), QStringList{OrphanQuestion});
            }
        }
    }

    void orphanStatementsRunContestsFirstThenPlayerRows() {
        FixtureCopy db(QStringLiteral("orphans"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {true};
        t.w().ZInitial();
        QCOMPARE(t.w().fields().orphanContests, 2);
        QCOMPARE(t.w().fields().orphanPlayers, 5);
        // Each orphan contest gives two statements, players first and then the contest, and each
        // orphan player row gives one. With 2 contests and 5 player rows that is 2 x 2 + 5 = 9.
        // The rows linked to 999 repeat the same statement three times, because the list is walked
        // by row and not by distinct contest id.
        const QStringList expected{playersOf("4"),   contest("4"),      playersOf("10"),
                                   contest("10"),    playersOf("999"),  playersOf("999"),
                                   playersOf("999"), playersOf("1000"), playersOf("1000")};
        QCOMPARE(t.statements, expected);
        // Afterwards the league list is loaded as usual.
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("1"));
        QCOMPARE(t.rows("DBGrid2"), 4);
    }

    void emptyLinkPlayerRowsGoWithTheIsNullForm() {
        FixtureCopy db(QStringLiteral("null_links"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {true};
        t.w().ZInitial();
        // In SQL a comparison with Null is never true, so a "=" condition would leave these rows
        // behind; they need the Is Null form.
        QVERIFY(t.statements.contains(
            QStringLiteral("DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID Is Null")));
        QVERIFY(t.dialogs.texts("error").isEmpty());
    }

    void longCleanUpShowsItsProgress() {
        FixtureCopy db(QStringLiteral("large"), QStringLiteral("V2016.accdb"));
        QVERIFY(db.ok());
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {true};
        QStringList seen;
        // Timers still fire while the clean-up runs: the window keeps repainting between steps.
        QTimer watch;
        // The progress dialog exists only while ZInitial is busy, so a timer samples it from
        // inside that call. Looking through the top-level widgets finds it without access to the
        // window's internals, and hidden dialogs are skipped.
        QObject::connect(&watch, &QTimer::timeout, [&seen] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) seen << p->labelText();
        });
        watch.start(5);
        t.w().ZInitial();
        watch.stop();
        QCOMPARE(t.w().fields().orphanContests, 20);
        QCOMPARE(t.w().fields().orphanPlayers, 400);
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.front().startsWith(QStringLiteral("Rydder opp: ")));
        // The total counts both kinds of orphan, 20 contests + 400 players = 420. The last sample
        // must still show that total, so it may not change as the work proceeds.
        QVERIFY(seen.back().endsWith(QStringLiteral(" av 420")));
        QVERIFY(t.dialogs.texts("error").isEmpty());
        t.window.reset();
        QCOMPARE(tableIds(db.path(), "PointLeagueContest", "PointLeagueContestID").size(), std::size_t{8000});
    }

    void noLeaguesLeavesNothingCurrent() {
        FixtureCopy db(QStringLiteral("empty_leagues"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {false};  // the orphan contests stay in the database
        t.w().ZInitial();
        QCOMPARE(t.rows("DBGrid1"), 0);
        QCOMPARE(t.rows("DBGrid2"), 0);  // not the orphan contests of the clean-up
        QVERIFY(t.label("lbFjorske")->text().isEmpty());
        QVERIFY(t.w().fields().leagueId.isEmpty());
        QVERIFY(t.w().fields().contestId.isEmpty());
        // Clicks then name nothing and ask nothing.
        t.show();
        QTest::mouseClick(t.label("lbFjorske"), Qt::LeftButton);
        // The point (50, 10) lies near the top left of the viewport, where a first row would be if
        // the grid had one.
        QTest::mouseClick(t.grid("DBGrid2")->viewport(), Qt::LeftButton, {}, QPoint(50, 10));
        // The one question is the clean-up question from the start, so neither click has added
        // another.
        QCOMPARE(t.dialogs.texts("confirm").size(), 1);
        QVERIFY(t.statements.isEmpty());
    }

    // ---- Deleting ----

    void deleteContestByClickingItsRow() {
        for (const bool ok : {false, true}) {
            FixtureCopy db(QStringLiteral("basic"), Format);
            writeDsn(db.path(), vz::support::rdString);
            Window t;
            t.w().ZInitial();
            t.show();
            t.dialogs.confirmAnswers = {ok};
            // A single click does two things in turn: it makes contest 5 current, then asks about
            // deleting it. That is why contest 5 is still current after a refusal.
            t.clickCell("DBGrid2", 1, 2);  // the second contest of Vinter: 5
            QCOMPARE(t.dialogs.texts("confirm"),
                     QStringList{QStringLiteral("Bekreft at turnering 5 Vinter runde 2 skal slettes fra Fjorsken")});
            if (ok) {
                // Players go before their contest, so an interruption between the two statements
                // cannot leave players whose contest is gone.
                QCOMPARE(t.statements, (QStringList{playersOf("5"), contest("5")}));
                QCOMPARE(t.rows("DBGrid2"), 3);
                QCOMPARE(t.w().fields().contestId, QStringLiteral("2"));  // first remaining is current
            } else {
                QVERIFY(t.statements.isEmpty());
                QCOMPARE(t.rows("DBGrid2"), 4);
                QCOMPARE(t.w().fields().contestId, QStringLiteral("5"));
            }
            QCOMPARE(t.w().fields().leagueId, QStringLiteral("1"));
            QCOMPARE(t.rows("DBGrid1"), 3);
            t.window.reset();
            if (ok) {
                const auto contests = tableIds(db.path(), "PointLeagueContest", "PointLeagueContestID");
                QVERIFY(!contests.count(5));
                QCOMPARE(contests.size(), std::size_t{6});
                // The fixture has 34 players, 3 of them in contest 5, so 31 must remain.
                QCOMPARE(tableIds(db.path(), "PointLeaguePlayer", "PointLeaguePlayerID").size(), std::size_t{34 - 3});
            } else {
                verifyDatabaseMatches(db.path(), dump(db, QString()));
            }
        }
    }

    void deleteFirstContestMatchesTheFixture() {
        FixtureCopy db(QStringLiteral("orphans"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {false, true};  // keep the orphans, delete contest 2
        t.w().ZInitial();
        t.show();
        t.clickCell("DBGrid2", 0, 0);
        QCOMPARE(t.statements, (QStringList{playersOf("2"), contest("2")}));
        t.window.reset();
        // The orphans were kept by the first answer, so this dump describes the fixture with
        // contest 2 and its players removed and the orphans still present.
        verifyDatabaseMatches(db.path(), dump(db, QStringLiteral(".after_C")));
    }

    void deleteLeagueByClickingItsName() {
        for (const bool ok : {false, true}) {
            FixtureCopy db(QStringLiteral("orphans"), Format);
            writeDsn(db.path(), vz::support::rdString);
            Window t;
            // The answers are used in order: the first refuses the clean-up at the start, the
            // second answers the question about the league.
            t.dialogs.confirmAnswers = {false, ok};
            t.w().ZInitial();
            t.show();
            QTest::mouseClick(t.label("lbFjorske"), Qt::LeftButton);
            // Index 0 holds the clean-up question, so the league question is at 1. value() gives
            // an empty string when the entry is missing, so the comparison fails cleanly where
            // at() would assert.
            QCOMPARE(t.dialogs.texts("confirm").value(1), QStringLiteral("Bekreft at Fjorske 1 Vinter skal slettes"));
            if (ok) {
                // The league is taken down from the bottom: players then contest for each of its
                // four contests, next one statement for any contests left under the league, and
                // last the league row. That makes 4 x 2 + 2 = 10 statements.
                const QStringList expected{playersOf("2"),      contest("2"), playersOf("5"), contest("5"),
                                           playersOf("8"),      contest("8"), playersOf("9"), contest("9"),
                                           leagueContests("1"), league("1")};
                QCOMPARE(t.statements, expected);
                // The league list is loaded again after the deletion and its first row becomes
                // current; with league 1 gone that is league 2.
                QCOMPARE(t.w().fields().leagueId, QStringLiteral("2"));
                QCOMPARE(t.label("lbFjorske")->text(), QStringLiteral("2  Høst"));
                QCOMPARE(t.rows("DBGrid1"), 2);
                t.window.reset();
                verifyDatabaseMatches(db.path(), dump(db, QStringLiteral(".after_B")));
            } else {
                QVERIFY(t.statements.isEmpty());
                t.window.reset();
                verifyDatabaseMatches(db.path(), dump(db, QString()));
            }
        }
    }

    void leagueWithoutContests() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        t.clickCell("DBGrid1", 1, 1);  // Høst
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("2"));
        QCOMPARE(t.label("lbFjorske")->text(), QStringLiteral("2  Høst"));
        QCOMPARE(t.rows("DBGrid2"), 0);
        QCOMPARE(t.w().fields().contestId, QStringLiteral("2"));  // the reload found none: kept
        // The empty contest grid asks nothing.
        QTest::mouseClick(t.grid("DBGrid2")->viewport(), Qt::LeftButton, {}, QPoint(50, 10));
        QVERIFY(t.dialogs.shown.empty());
        t.dialogs.confirmAnswers = {true};
        QTest::mouseClick(t.label("lbFjorske"), Qt::LeftButton);
        // With no contests to walk through, only the two closing statements remain. The contest id
        // kept from the previous league must not lead to a deletion of contest 2.
        QCOMPARE(t.statements, (QStringList{leagueContests("2"), league("2")}));
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("1"));
        t.window.reset();
        QCOMPARE(tableIds(db.path(), "PointLeague", "PointLeagueID"), (std::set<long long>{1, 7}));
    }

    void deletingTheLastLeagueMakesTheFirstCurrent() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        t.grid("DBGrid1")->setFocus();
        // Ctrl+End moves to the last row, league 7. Deleting that row leaves its old position past
        // the end of the list, so the window has to pick a new current row.
        QTest::keyClick(t.grid("DBGrid1"), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("7"));
        t.dialogs.confirmAnswers = {true};
        QTest::mouseClick(t.label("lbFjorske"), Qt::LeftButton);
        QCOMPARE(t.dialogs.texts("confirm"),
                 QStringList{QStringLiteral("Bekreft at Fjorske 7 Sommer-cup ÆØÅ skal slettes")});
        QCOMPARE(t.rows("DBGrid1"), 2);
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("1"));
        QCOMPARE(t.grid("DBGrid1")->indicatorRow(), 0);
        // The drawn indicator and Qt's current index are separate values, so both are checked; if
        // they drifted apart, the marker would show one league while the keyboard moved from
        // another.
        QCOMPARE(t.grid("DBGrid1")->currentIndex().row(), 0);
        QCOMPARE(t.label("lbFjorske")->text(), QStringLiteral("1  Vinter"));
        QCOMPARE(t.rows("DBGrid2"), 4);
    }

    void movingThroughLeaguesReloadsContests() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        t.grid("DBGrid1")->setFocus();
        QTest::keyClick(t.grid("DBGrid1"), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("7"));
        QCOMPARE(t.w().fields().contestId, QStringLiteral("1"));  // lowest contest id, of league 7
        QCOMPARE(t.grid("DBGrid1")->indicatorRow(), 2);
        QTest::keyClick(t.grid("DBGrid1"), Qt::Key_Up);
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("2"));
        // Moving in the contest grid changes only the contest.
        QTest::keyClick(t.grid("DBGrid1"), Qt::Key_Up);
        // Two steps up from league 7 lead back to league 1, whose contests were loaded again with
        // contest 2 first. One step down then reaches contest 5.
        t.grid("DBGrid2")->setFocus();
        QTest::keyClick(t.grid("DBGrid2"), Qt::Key_Down);
        QCOMPARE(t.w().fields().contestId, QStringLiteral("5"));
        QCOMPARE(t.w().fields().leagueId, QStringLiteral("1"));
        QVERIFY(t.dialogs.shown.empty());
    }

    void ctrlDeleteRemovesOneRowOnly_data() {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QString>("statement");
        // The expected statement names the first row of the grid, which is current after the
        // start: league 1 in one grid, contest 2 in the other.
        QTest::newRow("league grid") << "DBGrid1" << league("1");
        QTest::newRow("contest grid") << "DBGrid2" << contest("2");
    }

    void ctrlDeleteRemovesOneRowOnly() {
        QFETCH(QString, gridName);
        QFETCH(QString, statement);
        FixtureCopy db(QStringLiteral("basic"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        DataGrid* g = t.grid(gridName.toLatin1().constData());
        g->setFocus();
        // The same key is pressed twice. The refusal must run no statement, and the row must still
        // be current for the second press to delete it.
        t.dialogs.confirmAnswers = {false, true};
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(t.statements.isEmpty());
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(t.dialogs.texts("confirm"),
                 (QStringList{QStringLiteral("Delete record?"), QStringLiteral("Delete record?")}));
        // Comparing the whole list shows that the key does not cascade, unlike a click on the
        // league name or on a contest row.
        QCOMPARE(t.statements, QStringList{statement});
        t.window.reset();
        // Only that row: the players (and for a league its contests) stay.
        QCOMPARE(tableIds(db.path(), "PointLeaguePlayer", "PointLeaguePlayerID").size(), std::size_t{34});
        const std::size_t contests = tableIds(db.path(), "PointLeagueContest", "PointLeagueContestID").size();
        const std::size_t leagues = tableIds(db.path(), "PointLeague", "PointLeagueID").size();
        if (gridName == "DBGrid1") {
            // Of 3 leagues one is gone, while all 7 contests stay, including the four that
            // belonged to league 1. These become orphans for the next opening to find.
            QCOMPARE(leagues, std::size_t{2});
            QCOMPARE(contests, std::size_t{7});
        } else {
            QCOMPARE(leagues, std::size_t{3});
            QCOMPARE(contests, std::size_t{6});
        }
    }

    void helpButtonExplains() {
        Window t;
        t.w().ZInitial();
        t.show();
        t.button("bnDelete")->click();
        QCOMPARE(t.dialogs.texts("message"),
                 QStringList{QStringLiteral("Klikk på fjorskenavnet til venstre i denne linjen for å slette hele "
                                            "fjorsken. Eller klikk på selve turneringsnavnet i listen nedenfor for å "
                                            "slette en enkelt turnering")});
    }

    // ---- Opening through the button ----

    void openingThroughTheButtonRemembersThePath() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        Window t;
        t.w().ZInitial();
        t.show();
        // The first cancel happens with nothing open and an empty registry, so a write of any kind
        // would show up as a DSN value.
        t.dialogs.openAnswers = {std::nullopt};
        t.button("bnDSN")->click();  // cancelled with nothing open: nothing written
        QVERIFY(!readDsn().has_value());
        t.dialogs.openAnswers = {db.path()};
        t.button("bnDSN")->click();
        QCOMPARE(t.label("lbDSN")->text(), db.path());
        QCOMPARE(t.rows("DBGrid1"), 3);
        // QCOMPARE needs the same type on both sides, hence the conversion of the constant to int.
        QCOMPARE(readDsn()->kind, int{vz::support::rdString});
        QCOMPARE(readDsn()->text, db.path());
        // Cancelled while a database is open: the same path is written again.
        writeDsn(QStringLiteral("elsewhere"), vz::support::rdString);
        t.dialogs.openAnswers = {std::nullopt};
        t.button("bnDSN")->click();
        QCOMPARE(readDsn()->text, db.path());
    }

    // A torn player index stops the opening at its orphan search; once the file is repaired
    // (vezediri-cli repair), it opens and its clean-up leaves exactly the fixture's rows.
    void repairedFileOpensAndCleansUp() {
        FixtureCopy db(QStringLiteral("orphans"), Format);
        QVERIFY(db.ok());
        tearPlayerIndexes(db.path());
        {
            // The inner block destroys the window, and with it its hold on the file, before the
            // repair opens the same file for writing.
            Window t;
            // No DSN is stored yet, so this opens nothing. The damaged file is reached through the
            // button, where a failure becomes an error box and not an exception out of ZInitial.
            t.w().ZInitial();
            t.show();
            t.dialogs.openAnswers = {db.path()};
            t.dialogs.confirmAnswers = {true};
            t.button("bnDSN")->click();
            QCOMPARE(t.dialogs.texts("error").size(), 1);
            QVERIFY2(t.dialogs.texts("error").front().contains(QStringLiteral("Corrupt database")),
                     qPrintable(t.dialogs.texts("error").front()));
            QVERIFY(!t.w().fields().dsnOk);
        }
        {
            auto engineDb = vz::engine::Database::open(db.path().toStdString(), vz::engine::OpenMode::ReadWrite);
            QCOMPARE(engineDb->repair().rebuilds.size(), std::size_t{2});
        }
        // The failed opening did not store the path, so it is written here for ZInitial to find.
        // The test goes on with the same file, now repaired.
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.dialogs.confirmAnswers = {true};
        t.w().ZInitial();
        QCOMPARE(t.dialogs.texts("confirm"), QStringList{OrphanQuestion});
        QVERIFY(t.dialogs.texts("error").isEmpty());
        QVERIFY(t.w().fields().dsnOk);
        t.window.reset();
        // The same dump as for an undamaged copy, so the damage and the repair together must not
        // have lost or added a player row.
        verifyDatabaseMatches(db.path(), dump(db, QStringLiteral(".after_A")));
    }

    void failedOpeningShowsTheErrorAndForgetsTheDatabase() {
        FixtureCopy good(QStringLiteral("basic"), Format);
        FixtureCopy broken(QStringLiteral("missing_column"), Format);
        writeDsn(good.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        // A working database is open at this point. The failure must therefore clear what that
        // database had put into the fields and grids, and not merely leave them empty.
        t.dialogs.openAnswers = {broken.path()};
        t.dialogs.confirmAnswers = {false};
        t.button("bnDSN")->click();
        QCOMPARE(t.dialogs.texts("error").size(), 1);
        QVERIFY(t.dialogs.texts("error").front().contains(QStringLiteral("ContestURL")));
        const auto f = t.w().fields();
        QVERIFY(!f.dsnOk);
        QVERIFY(f.leagueId.isEmpty() && f.leagueName.isEmpty() && f.contestId.isEmpty() && f.contestName.isEmpty());
        QCOMPARE(t.rows("DBGrid1"), 0);
        QCOMPARE(t.rows("DBGrid2"), 0);
        QVERIFY(t.label("lbFjorske")->text().isEmpty());
        QCOMPARE(readDsn()->text, good.path());  // the failed path is not remembered
        // The loop goes on: a later cancelled dialog writes nothing, and the window still answers.
        t.dialogs.openAnswers = {std::nullopt};
        // Compare with the cancelled dialog in openingThroughTheButtonRemembersThePath: there the
        // open database's path was written again, here no database is open, so nothing is.
        t.button("bnDSN")->click();
        QCOMPARE(readDsn()->text, good.path());
        t.button("bnDelete")->click();
        QCOMPARE(t.dialogs.texts("message").size(), 1);
        // A good database opens again afterwards.
        t.dialogs.openAnswers = {good.path()};
        t.button("bnDSN")->click();
        QCOMPARE(t.rows("DBGrid1"), 3);
        QVERIFY(t.w().fields().dsnOk);
    }

    // ---- Window: size, anchors, path label, hints, placement ----

    void sizeLimits() {
        // The limits hold the outer size, frame included.
        Window t;
        t.show();
        // The difference between outer and inner size is what the frame adds. With a frame of 2 x
        // 30 the inner minimum would be 601 x 283, giving 603 x 313 outside. The window must be
        // shown first for its frame to be known.
        const QSize frame = t.w().frameGeometry().size() - t.w().size();
        QCOMPARE(t.w().minimumSize() + frame, QSize(603, 313));
        QCOMPARE(t.w().maximumSize() + frame, QSize(1920, 1080));
        t.w().resize(100, 100);
        QCOMPARE(t.w().frameGeometry().size(), QSize(603, 313));
        // The monitor shrinks while the window exists. The next resize must follow the new size,
        // so a limit worked out once at construction would not be enough.
        vz::support::SetPrimaryMonitorRectSource([] { return QRect(0, 0, 1024, 768); });
        t.w().resize(5000, 5000);
        QCOMPARE(t.w().frameGeometry().size(), QSize(1024, 768));
        // The source is global, so the usual monitor is put back for the tests that follow.
        vz::support::SetPrimaryMonitorRectSource([] { return QRect(0, 0, 1920, 1080); });
    }

    void anchorsFollowTheWindow() {
        Window t;
        t.show();
        QCOMPARE(t.w().size(), QSize(833, 553));
        QCOMPARE(t.grid("DBGrid1")->geometry(), QRect(8, 47, 817, 204));
        QCOMPARE(t.grid("DBGrid2")->geometry(), QRect(8, 288, 817, 257));
        QCOMPARE(t.button("bnDelete")->geometry(), QRect(648, 257, 177, 25));
        QCOMPARE(t.button("bnDSN")->geometry(), QRect(9, 8, 89, 33));
        // Growing by 100 x 50 shows the anchors one by one. The league grid takes only the width,
        // 817 + 100 = 917; the contest grid takes both, with height 257 + 50 = 307; the help
        // button keeps its size and moves right, 648 + 100 = 748; the database button and both
        // labels stay put.
        t.w().resize(833 + 100, 553 + 50);
        QCOMPARE(t.grid("DBGrid1")->geometry(), QRect(8, 47, 917, 204));
        QCOMPARE(t.grid("DBGrid2")->geometry(), QRect(8, 288, 917, 307));
        QCOMPARE(t.button("bnDelete")->geometry(), QRect(748, 257, 177, 25));
        QCOMPARE(t.button("bnDSN")->geometry(), QRect(9, 8, 89, 33));
        QCOMPARE(t.label("lbFjorske")->pos(), QPoint(8, 264));
        QCOMPARE(t.label("lbDSN")->pos(), QPoint(111, 16));
    }

    void layoutDetails() {
        Window t;
        t.show();
        QVERIFY(t.label("lbFjorske")->toolTip().size() > 0);
        QCOMPARE(t.label("lbFjorske")->toolTip(), QStringLiteral("Klikk for å slette denne fjorsken"));
        QVERIFY(t.button("bnDSN")->toolTip().isEmpty());
        QVERIFY(t.button("bnDelete")->toolTip().isEmpty());
        QVERIFY(t.label("lbDSN")->toolTip().isEmpty());
        // The hint hangs on the header data of the contest grid; the league grid must have none,
        // since a click there only selects.
        QCOMPARE(t.grid("DBGrid2")->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Klikk på en turnering for å slette denne"));
        QVERIFY(t.grid("DBGrid1")->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isNull());
        // Also where the contest grid has no cells.
        {
            QWidget* viewport = t.grid("DBGrid2")->viewport();
            // The event is sent by hand so the check needs no real mouse pointer. Position is
            // given twice, local to the viewport and global, because Qt places the tooltip by the
            // global one.
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(viewport, &help);
            // Retried for a while because the tooltip text need not be there at once; hiding it
            // afterwards keeps it from lingering into later checks.
            QTRY_COMPARE(QToolTip::text(), QStringLiteral("Klikk på en turnering for å slette denne"));
            QToolTip::hideText();
        }
        QCOMPARE(t.button("bnDSN")->text(), QStringLiteral("Database"));
        QCOMPARE(t.button("bnDelete")->text(), QStringLiteral("Hvordan slette noe?"));
        QCOMPARE(t.label("lbDSN")->font().pixelSize(), 16);
        QVERIFY(t.label("lbDSN")->font().bold());
        QCOMPARE(t.label("lbFjorske")->font().pixelSize(), 13);
        QCOMPARE(t.w().font().pixelSize(), 11);
        // Columns, titles and widths.
        auto* g2 = t.grid("DBGrid2");
        const QStringList titles{"ID", "Dato", "Navn", "Sess", "Segm", "URL"};
        const QList<int> widths{40, 80, 300, 40, 40, 250};
        for (int c = 0; c < titles.size(); ++c) {
            QCOMPARE(g2->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(g2->columnWidth(c), widths[c]);
            QVERIFY(g2->model()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        }
        QCOMPARE(t.grid("DBGrid1")->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Fjorske"));
        QCOMPARE(t.grid("DBGrid1")->columnWidth(1), 250);
        // Tab order: league grid, button, contest grid, help button, and round again.
        auto nextTabStop = [](QWidget* w) {
            // The focus chain is a ring that also holds widgets the Tab key skips, such as labels.
            // Stepping until the policy includes TabFocus gives the next stop as the user meets
            // it, and the ring ends the loop because the window has such widgets.
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        // The cast gives both sides the type QWidget*, which QCOMPARE needs to compare them.
        QCOMPARE(nextTabStop(t.grid("DBGrid1")), static_cast<QWidget*>(t.button("bnDSN")));
        QCOMPARE(nextTabStop(t.button("bnDSN")), static_cast<QWidget*>(t.grid("DBGrid2")));
        QCOMPARE(nextTabStop(t.grid("DBGrid2")), static_cast<QWidget*>(t.button("bnDelete")));
        QCOMPARE(nextTabStop(t.button("bnDelete")), static_cast<QWidget*>(t.grid("DBGrid1")));
        QCOMPARE(t.label("lbFjorske")->focusPolicy(), Qt::NoFocus);
        QVERIFY(t.grid("DBGrid1")->editTriggers() == QAbstractItemView::NoEditTriggers);
    }

    void pathLabelIsShortenedToTheWindow() {
        QTemporaryDir deep;
        const QString dir = deep.filePath(QStringLiteral("a-long-folder-name/another-long-folder/yet-another-one"));
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + QStringLiteral("/ZKT.accdb");
        QVERIFY(QFile::copy(QStringLiteral(VEZEDIRI_FIXTURES "/zkt/basic/V2010.accdb"), path));
        // QFile::copy carries the source's permissions over, so a read-only fixture would give a
        // read-only copy; the owner's write permission is set explicitly.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        writeDsn(path, vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        // Wide enough for the whole path in the label's font: how wide that is depends on the
        // platform's temporary folder and fonts.
        const int frame = t.w().frameGeometry().width() - t.w().width();
        // The label starts at x = 111 and may use the outer width less 111. For a path 1400 pixels
        // wide and a frame of 10, the inner width is 111 + 1400 - 10 = 1501, so the outer width is
        // 1511 and exactly 1400 pixels are left for the text. Shorter paths use the floor of 1400.
        const int wide = std::max(1400, 111 + QFontMetrics(t.label("lbDSN")->font()).horizontalAdvance(path) - frame);
        // A window cannot grow beyond the 1920 pixels of the test monitor, so a longer path could
        // not be shown whole and the test says so at once.
        QVERIFY2(wide + frame <= 1920, "the path is wider than the widest window");
        t.w().resize(wide, 400);
        QCOMPARE(t.label("lbDSN")->text(), path);
        t.w().resize(603, 400);
        const QString shortText = t.label("lbDSN")->text();
        QVERIFY(shortText != path);
        // The file name must survive whole; it is the folders before it that give way to the dots.
        QVERIFY(shortText.endsWith(QStringLiteral("/ZKT.accdb")));
        QVERIFY(shortText.contains(QStringLiteral("...")));
        QVERIFY(t.label("lbDSN")->width() <= t.w().frameGeometry().width() - 111);
        // Widening again must bring back the full path, so the shortening has to start from the
        // stored path and not from the text already cut.
        t.w().resize(wide, 400);
        QCOMPARE(t.label("lbDSN")->text(), path);
    }

    void positionIsSavedAndRestored() {
        {
            Window t;
            // First start: centred on the first monitor, by the outer size.
            const QSize outer = t.w().size().grownBy(t.w().windowHandle()->frameMargins());
            // The free room is halved in whole numbers. An outer size of 843 x 583 gives (1920 -
            // 843) / 2 = 538 and (1080 - 583) / 2 = 248.
            QCOMPARE(t.w().pos(), QPoint((1920 - outer.width()) / 2, (1080 - outer.height()) / 2));
            t.show();
            t.w().move(100, 120);
        }
        namespace sup = vz::support;
        QVERIFY(sup::ReadRegistryValue(TfmVezediri_Main::RegistryKey + QStringLiteral("\\Position"), "X"));
        QCOMPARE(sup::RegInteger, 100);
        // The first window ended with its block, which stored its position. This one is not shown:
        // the constructor alone must already place it.
        Window again;
        QCOMPARE(again.w().pos(), QPoint(100, 120));
    }

    void captionIsExactlyTheProgramCaption() {
        vz::support::SetLocalYearSource([] { return std::uint16_t{2026}; });
        Window t;
        // The year source is reset before the title is checked, so the caption has to be fixed
        // while the window is built; 2026 must still be in it afterwards.
        vz::support::SetLocalYearSource({});
        // This test program carries no version resource.
        QCOMPARE(t.w().windowTitle(), QStringLiteral("vezediri_app_tests Unknown  2015 - 2026"));
        // The platform appends an application display name, when one is set, to every title it
        // shows; the program sets only the name, which the display name then merely defaults to.
        nameApplication();
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Vezediri"));
        QCoreApplication::setApplicationName(QStringLiteral("renamed"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("renamed"));
        // Sets the program's name again, so "renamed" does not stay behind for later tests in the
        // same process.
        nameApplication();
    }

    // The window is placed before it is shown, by the outer size it is going to have: the limits of
    // the placement table hold for the frame, not for the inside.
    void placementKeepsTheWholeFrameOnTheMonitor_data() {
        QTest::addColumn<QSize>("monitor");
        QTest::addColumn<QVariant>("x");  // stored edge, or none; in units of the free room when a string
        QTest::addColumn<QVariant>("y");
        QTest::addColumn<QString>("expect");  // "stored" or "centred", for x then y
        const QSize fullHd(1920, 1080), small(1280, 1000);
        QTest::newRow("nothing stored") << fullHd << QVariant() << QVariant() << "centred centred";
        QTest::newRow("one short of the free room")
            << fullHd << QVariant("room-1") << QVariant("room-1") << "stored stored";
        // The upper limit is exclusive: an edge equal to the free room is refused and the window
        // centred, while one pixel less is accepted.
        QTest::newRow("the free room exactly") << fullHd << QVariant("room") << QVariant("room") << "centred centred";
        QTest::newRow("free room of the inside")
            << fullHd << QVariant("inner-1") << QVariant("inner-1") << "centred centred";
        // With an inner height of 553 the room would be 1000 - 553 = 447, and 446 would pass. Any
        // frame height takes the room down to 446 or less, so the stored edge is refused. X is
        // judged on its own and keeps its stored 0.
        QTest::newRow("top edge 446 on 1000 pixels") << small << QVariant(0) << QVariant(446) << "stored centred";
        QTest::newRow("zero") << small << QVariant(0) << QVariant(0) << "stored stored";
    }

    void placementKeepsTheWholeFrameOnTheMonitor() {
        QFETCH(QSize, monitor);
        QFETCH(QVariant, x);
        QFETCH(QVariant, y);
        QFETCH(QString, expect);
        // The monitor is captured by value, because the source stays installed and is called later
        // without reference to this variable's lifetime.
        vz::support::SetPrimaryMonitorRectSource([monitor] { return QRect(QPoint(0, 0), monitor); });
        QSize outer, inner;
        {
            Window probe;
            inner = probe.w().size();
            outer = inner.grownBy(probe.w().windowHandle()->frameMargins());
        }
        // Without a visible frame, the inner and outer room would be equal and the "inner-1" row
        // could not tell a correct limit from one that forgot the frame.
        QVERIFY2(outer.width() > inner.width() && outer.height() > inner.height(), "the frame has no size");
        // The probe window stored its own position when it was destroyed. Left in place, that
        // would count as a stored edge in the rows that expect none.
        clearRegistry();
        const QSize room = monitor - outer;
        // Turns a table entry into pixels. With a 1920 monitor, an inner width of 833 and a frame
        // adding 10, "room" is 1920 - 843 = 1077, "room-1" is 1076 and "inner-1" is 1920 - 833 - 1
        // = 1086, which lies beyond the real limit. Plain numbers pass through unchanged.
        auto edge = [](const QVariant& v, int free, int freeInside) {
            if (v.typeId() != QMetaType::QString) return v.toInt();
            const QString s = v.toString();
            if (s == QLatin1String("room")) return free;
            if (s == QLatin1String("room-1")) return free - 1;
            return freeInside - 1;  // "inner-1": accepted were the frame left out
        };
        std::optional<int> storedX, storedY;
        namespace sup = vz::support;
        // Set once for both writes below, which change only RegInteger; the type must say integer
        // before the first of them.
        sup::RegType = sup::rdInteger;
        if (x.isValid()) {
            storedX = edge(x, room.width(), monitor.width() - inner.width());
            sup::RegInteger = *storedX;
            sup::WriteRegistryValue(TfmVezediri_Main::RegistryKey + QStringLiteral("\\Position"), "X");
        }
        if (y.isValid()) {
            storedY = edge(y, room.height(), monitor.height() - inner.height());
            sup::RegInteger = *storedY;
            sup::WriteRegistryValue(TfmVezediri_Main::RegistryKey + QStringLiteral("\\Position"), "Y");
        }
        // Built after the registry writes, because the constructor is what reads the stored edges
        // and places the window.
        Window t;
        const QStringList expected = expect.split(QLatin1Char(' '));
        // The optionals are read only where "stored" is expected, so a data row that says "stored"
        // must also supply a value for that edge.
        const QPoint want(expected[0] == QLatin1String("stored") ? *storedX : room.width() / 2,
                          expected[1] == QLatin1String("stored") ? *storedY : room.height() / 2);
        QCOMPARE(t.w().pos(), want);
        t.show();
        // Showing the window must change neither place nor size: the real frame has to match the
        // outer size worked out from the margins before the show.
        QCOMPARE(t.w().frameGeometry(), QRect(want, outer));
        vz::support::SetPrimaryMonitorRectSource([] { return QRect(0, 0, 1920, 1080); });
    }

    void indicatorMarksTheCurrentRow() {
        FixtureCopy db(QStringLiteral("basic"), Format);
        writeDsn(db.path(), vz::support::rdString);
        Window t;
        t.w().ZInitial();
        t.show();
        auto* g = t.grid("DBGrid1");
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Down);
        QCOMPARE(g->indicatorRow(), 1);
        QHeaderView* indicator = g->verticalHeader();
        // The marker is checked as painted and not just through indicatorRow(), so the header is
        // grabbed into an image after the move to row 1.
        const QImage image = indicator->grab().toImage();
        auto darkPixelsInRow = [&](int row) {
            // Positions are relative to the header's viewport, matching the grabbed image. Dark
            // means a grey value under 60 out of 255, which leaves out a light background and pale
            // grid lines.
            const int top = indicator->sectionViewportPosition(row);
            const int height = indicator->sectionSize(row);
            int dark = 0;
            for (int y = top; y < top + height; ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 60) ++dark;
            return dark;
        };
        QVERIFY(darkPixelsInRow(1) > 0);
        // The rows above and below must hold no dark pixel at all, so a marker left over from the
        // previous row or spilling into a neighbour fails the test.
        QCOMPARE(darkPixelsInRow(0), 0);
        QCOMPARE(darkPixelsInRow(2), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
