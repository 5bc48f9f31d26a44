// The main window; see Vezediri_Main.h.
#include "Vezediri_Main.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

#include "QVD_Monitor.h"
#include "QVD_System.h"
#include "Registry_Access.h"
#include "cleanup_progress.h"
#include "data_grid.h"
#include "design_metrics.h"
#include "path_shortening.h"
#include "user_dialogs.h"

namespace vz::app {

namespace sup = vz::support;

// Runs the main window: it opens a database file, shows point leagues in one grid and the current
// league's contests in another, and deletes either after a question. buildLayout makes the
// controls and wires each signal through handleEvent, which reports errors and syncs both grids.
// OpenDSN connects, cleans orphans and lists the leagues. From there a scroll in ADODataSet1 fills
// the league fields and reloads ADODataSet2, whose own scroll fills the contest fields. The click
// handlers act on those fields, so a row must have been scrolled to before its deletion is asked
// for. The deletions themselves go through ops_.
const QString TfmVezediri_Main::RegistryKey = QStringLiteral("Software\\Quenvard\\Vezediri");

namespace {

// Design units before scaling. The grids end at 8 + 817 = 825, which leaves a margin of 8 at the
// right, and the lower one at 288 + 257 = 545, which leaves 8 at the bottom.
constexpr int DesignedClientWidth = 833;
constexpr int DesignedClientHeight = 553;
constexpr int DesignedLeft = 661;
constexpr int DesignedTop = 392;
constexpr std::uint16_t FirstYear = 2015;

// The column must be one the data set's query returns; the names passed here are the same as those
// the grid columns below use.
QString text(const vz::data::DataSet& dataSet, const char* column) {
    return QString::fromStdString(dataSet.fieldByName(column).asString);
}

std::string utf8(const QString& s) { return s.toStdString(); }

std::vector<GridColumn> leagueColumns() {
    return {
        {QStringLiteral("PointLeagueID"), QStringLiteral("ID"), 40, Qt::AlignHCenter, Qt::AlignHCenter},
        {QStringLiteral("PointLeague"), QStringLiteral("Fjorske"), 250, Qt::AlignLeft, Qt::AlignLeft},
    };
}

std::vector<GridColumn> contestColumns() {
    return {
        {QStringLiteral("PointLeagueContestID"), QStringLiteral("ID"), 40, Qt::AlignHCenter, Qt::AlignHCenter},
        {QStringLiteral("ContestDate"), QStringLiteral("Dato"), 80, Qt::AlignHCenter, Qt::AlignHCenter},
        {QStringLiteral("ContestName"), QStringLiteral("Navn"), 300, Qt::AlignLeft, Qt::AlignLeft},
        {QStringLiteral("ContestSession"), QStringLiteral("Sess"), 40, Qt::AlignHCenter, Qt::AlignHCenter},
        {QStringLiteral("ContestSegment"), QStringLiteral("Segm"), 40, Qt::AlignHCenter, Qt::AlignHCenter},
        {QStringLiteral("ContestURL"), QStringLiteral("URL"), 250, Qt::AlignLeft, Qt::AlignLeft},
    };
}

}  // namespace

// Counts as a click only when the left button is let go over the label, so dragging off it before
// release cancels. That matters because a click on lbFjorske starts a deletion.
void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// ---- Creation and layout ------------------------------------------------------------------

TfmVezediri_Main::TfmVezediri_Main(UserDialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
    // The controls have to exist before FormCreate: restoring the position can change the size,
    // and resizeEvent then measures lbRB and writes to lbDSN.
    setObjectName(QStringLiteral("fmVezediri_Main"));
    buildLayout();
    FormCreate();
}

// Saved here because the child controls and the window's geometry still exist; QWidget's own
// destructor, which deletes the children, runs after this body.
TfmVezediri_Main::~TfmVezediri_Main() { FormDestroy(); }

void TfmVezediri_Main::buildLayout() {
    scale_ = layoutScale();
    const double s = scale_;
    setWindowTitle(QStringLiteral("Vezediri"));
    setFont(designFont(11, false, s));
    setBackgroundRole(QPalette::Window);
    // The baseline for applyAnchors, which takes every later size as a difference from it. It must
    // be set before the first resize.
    designedClient_ = QSize(scaled(DesignedClientWidth, s), scaled(DesignedClientHeight, s));
    resize(designedClient_);
    move(scaled(DesignedLeft, s), scaled(DesignedTop, s));

    // Plain text keeps a league name or path that contains angle brackets from being rendered as
    // rich text, which QLabel would otherwise detect by itself.
    auto makeLabel = [this](QLabel* label, const char* name) {
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    };
    lbTL = makeLabel(new QLabel(QStringLiteral(" "), this), "lbTL");
    lbRB = makeLabel(new QLabel(QStringLiteral(" "), this), "lbRB");
    lbDSN = makeLabel(new QLabel(this), "lbDSN");
    lbFjorske = static_cast<ClickLabel*>(makeLabel(new ClickLabel(this), "lbFjorske"));
    lbDSN->setFont(designFont(16, true, s));
    lbFjorske->setFont(designFont(13, true, s));
    lbFjorske->setToolTip(QStringLiteral("Klikk for å slette denne fjorsken"));

    bnDSN = new QPushButton(QStringLiteral("Database"), this);
    bnDSN->setObjectName(QStringLiteral("bnDSN"));
    bnDSN->setFont(designFont(16, true, s));
    bnDelete = new QPushButton(QStringLiteral("Hvordan slette noe?"), this);
    bnDelete->setObjectName(QStringLiteral("bnDelete"));
    bnDelete->setFont(designFont(16, true, s));

    const QFont gridTitle = designFont(11, false, s);
    DBGrid1 = new DataGrid(ADODataSet1, leagueColumns(), gridTitle, s, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid2 = new DataGrid(ADODataSet2, contestColumns(), gridTitle, s, this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->tableModel().setHint(QStringLiteral("Klikk på en turnering for å slette denne"));

    // Designed places: left, top, width, height; then which window edges the control keeps its
    // distance to. Labels size themselves, so only their corner is placed.
    place(lbTL, 0, 0, 3, 13, Horizontal::Left, false);
    // The lower right corner of this blank label is the smallest outer window size: at scale 1,
    // 600 + 3 = 603 wide and 300 + 13 = 313 high. It is anchored to the left and top only, so
    // resizing does not shift that limit.
    place(lbRB, 600, 300, 3, 13, Horizontal::Left, false);
    place(lbDSN, 111, 16, 6, 20, Horizontal::Left, false);
    place(lbFjorske, 8, 264, 5, 16, Horizontal::Left, false);
    place(bnDSN, 9, 8, 89, 33, Horizontal::Left, false);
    place(DBGrid1, 8, 47, 817, 204, Horizontal::LeftRight, false);
    place(DBGrid2, 8, 288, 817, 257, Horizontal::LeftRight, true);
    place(bnDelete, 648, 257, 177, 25, Horizontal::Right, false);

    setTabOrder(DBGrid1, bnDSN);
    setTabOrder(bnDSN, DBGrid2);
    setTabOrder(DBGrid2, bnDelete);
    DBGrid1->setFocus();

    // Lets the grids run work of their own under handleEvent, so that a failure there is reported
    // in the same way as one in a button handler.
    auto guard = [this](const std::function<void()>& work) { handleEvent(work); };
    DBGrid1->setGuard(guard);
    DBGrid2->setGuard(guard);

    // Qt does not support exceptions that leave a slot, so every handler connected here runs
    // inside handleEvent, which catches them at the outermost level.
    connect(bnDSN, &QPushButton::clicked, this, [this] { handleEvent([this] { bnDSNClick(); }); });
    connect(bnDelete, &QPushButton::clicked, this, [this] { handleEvent([this] { bnDeleteClick(); }); });
    connect(lbFjorske, &ClickLabel::clicked, this, [this] { handleEvent([this] { lbFjorskeClick(); }); });
    // The signal's argument is dropped: the handler takes the contest from the fields that
    // ADODataSet2AfterScroll filled.
    connect(DBGrid2, &DataGrid::cellClicked, this, [this](int) { handleEvent([this] { DBGrid2CellClick(); }); });
    connect(DBGrid1, &DataGrid::deleteRowRequested, this, [this] { handleEvent([this] { GridDeleteRow(*DBGrid1); }); });
    connect(DBGrid2, &DataGrid::deleteRowRequested, this, [this] { handleEvent([this] { GridDeleteRow(*DBGrid2); }); });

    // The fields are updated before the grid is synced. For this data set the update also reloads
    // the contests, so both grids follow one scroll.
    ADODataSet1.afterScroll = [this](vz::data::DataSet& ds) {
        ADODataSet1AfterScroll(ds);
        DBGrid1->sync();
    };
    ADODataSet2.afterScroll = [this](vz::data::DataSet& ds) {
        ADODataSet2AfterScroll(ds);
        DBGrid2->sync();
    };
    // Before the window is first shown its frame size is not known and counts as zero, which is
    // why showEvent works the limits out again.
    applySizeLimits();
}

// Takes design units and stores the scaled rectangle. applyAnchors starts from that rectangle
// every time, so repeated resizing adds up no rounding or drift.
void TfmVezediri_Main::place(QWidget* w, int left, int top, int width, int height, Horizontal horizontal,
                             bool anchorBottom) {
    const QRect designed(scaled(left, scale_), scaled(top, scale_), scaled(width, scale_), scaled(height, scale_));
    w->setGeometry(designed);
    if (w == lbDSN || w == lbFjorske) return;  // these size themselves to their caption
    anchored_.push_back({w, designed, horizontal, anchorBottom});
}

// Moves or stretches each control by the difference from the designed client size. At scale 1, a
// window 100 wider and 60 higher puts bnDelete at 748 instead of 648, makes both grids 917 wide
// instead of 817, and DBGrid2 317 high instead of 257. A smaller window gives negative differences
// and works the same way.
void TfmVezediri_Main::applyAnchors() {
    const int dw = width() - designedClient_.width();
    const int dh = height() - designedClient_.height();
    for (const Anchored& a : anchored_) {
        QRect r = a.designed;
        if (a.horizontal == Horizontal::Right)
            r.moveLeft(r.left() + dw);
        else if (a.horizontal == Horizontal::LeftRight)
            r.setWidth(r.width() + dw);
        if (a.bottom) r.setHeight(r.height() + dh);
        a.widget->setGeometry(r);
    }
}

void TfmVezediri_Main::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyAnchors();
    applySizeLimits();
    // The path caption is shortened to the window's width, so it has to be worked out again at
    // each new size.
    FormResize();
}

void TfmVezediri_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applySizeLimits();
    // Only the first showing moves the focus; when the window is hidden and shown again, the
    // user's focus is left alone.
    if (!shownOnce_) {
        shownOnce_ = true;
        DBGrid1->setFocus();
    }
}

void TfmVezediri_Main::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another screen may bring another frame size, and the limits are derived from the frame.
    if (event->type() == QEvent::ScreenChangeInternal) applySizeLimits();
}

// Turns the outer limits into client limits by taking off the frame. With a frame 16 wide, an
// outer minimum of 603 becomes a client minimum of 587.
void TfmVezediri_Main::applySizeLimits() {
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    FormConstrainedResize(minW, minH, maxW, maxH);
    // The limits are for the outer size; the toolkit holds the client size.
    const QSize frame = frameGeometry().size() - size();
    const QSize minClient(qMax(0, minW - frame.width()), qMax(0, minH - frame.height()));
    // The maximum is held at or above the minimum, so a monitor smaller than the minimum cannot
    // give a contradictory pair.
    const QSize maxClient(qMax(minClient.width(), maxW - frame.width()),
                          qMax(minClient.height(), maxH - frame.height()));
    // Setting a limit can resize the window and so come back here through resizeEvent; the
    // comparison ends that round once the values agree.
    if (minimumSize() != minClient) setMinimumSize(minClient);
    if (maximumSize() != maxClient) setMaximumSize(maxClient);
}

void TfmVezediri_Main::refreshGrids() {
    DBGrid1->sync();
    DBGrid2->sync();
}

// ---- Default error handling ---------------------------------------------------------------

bool TfmVezediri_Main::handleEvent(const std::function<void()>& handler) {
    // Both ways out must lower this count again. If one did not, the next failure would look
    // nested and be thrown on instead of shown.
    ++handlerDepth_;
    try {
        handler();
    } catch (...) {
        // Lowered before the test below, so zero means this was the outermost handler. With two
        // levels, the inner one goes from 2 to 1 and rethrows, and the outer one goes from 1 to 0
        // and shows the message.
        --handlerDepth_;
        refreshGrids();
        // A handler inside a handler lets the outer one report, so the message comes once.
        if (handlerDepth_ > 0) throw;
        // Has to stay inside the catch block: the exception is not passed along, only the dialogs
        // are.
        showCurrentError(dialogs_);
        return false;
    }
    --handlerDepth_;
    refreshGrids();
    return true;
}

// ---- Window events ------------------------------------------------------------------------

void TfmVezediri_Main::FormCreate() {
    // Replaces the plain title that buildLayout set.
    setWindowTitle(sup::ProgramCaption(FirstYear));
    sup::RestoreFormPosition(RegistryKey, *this);
}

void TfmVezediri_Main::FormDestroy() { sup::SaveFormPosition(RegistryKey, *this); }

void TfmVezediri_Main::FormResize() { ShowDSN(); }

// These are outer sizes, frame included; applySizeLimits converts them.
void TfmVezediri_Main::FormConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight) {
    MinWidth = lbRB->x() + lbRB->width();
    MinHeight = lbRB->y() + lbRB->height();
    MaxWidth = sup::PrimaryMonitor().Width();
    MaxHeight = sup::PrimaryMonitor().Height();
}

void TfmVezediri_Main::ShowDSN() {
    // The room runs from the label's left edge to the outer width, so a frame 833 wide with the
    // label at 111 leaves 722. Only the caption is shortened; fDSN keeps the full path for
    // connecting and for the registry.
    const int available = frameGeometry().width() - lbDSN->x();
    lbDSN->setText(shortenPath(fDSN, available, QFontMetrics(lbDSN->font())));
    lbDSN->adjustSize();
}

// ---- Opening ------------------------------------------------------------------------------

void TfmVezediri_Main::ZInitial() {
    fDSNOK = false;
    if (sup::FindADOProvider(fProvider, fExcel) == sup::NoADOProvider) {
        dialogs_.message(QStringLiteral("No ADO support"));
        closeRequested_ = true;
        close();
        return;
    }
    // The provider must be set before OpenDSN connects.
    ADOConnection1.setProvider(utf8(fProvider));
    // The read fills RegType and RegString, so the type can be tested only after it. A value that
    // is missing or not a string opens nothing.
    if (sup::ReadRegistryValue(RegistryKey, QStringLiteral("DSN")) && sup::RegType == sup::rdString)
        OpenDSN(sup::RegString);
}

void TfmVezediri_Main::bnDSNClick() {
    // A cancelled dialog gives no path and skips the opening, but still reaches the registry write
    // below.
    if (const auto path = dialogs_.openDatabaseFile()) {
        try {
            OpenDSN(*path);
        } catch (...) {
            // Clears the state first and then rethrows, so that handleEvent shows the error over a
            // window that no longer names the failed database.
            ForgetFailedOpening();
            throw;
        }
    }
    // Only a path that opened is stored, and ZInitial reads it back from the same value.
    if (fDSNOK) {
        sup::RegType = sup::rdString;
        sup::RegString = fDSN;
        sup::WriteRegistryValue(RegistryKey, QStringLiteral("DSN"));
    }
}

void TfmVezediri_Main::OpenDSN(const QString& path) {
    // A path that is not an existing file stops here, with fDSN, the connection and the grids as
    // they were.
    fDSNOK = QFileInfo(path).isFile();
    if (!fDSNOK) return;
    fDSN = path;
    ShowDSN();
    // Disconnecting closes what was open on the connection.
    ADODataSet1.setActive(false);
    ADODataSet2.setActive(false);
    ADODataSet3.setActive(false);
    // The grids are synced to the closed data sets before the connection under them goes.
    refreshGrids();
    ADOConnection1.setConnected(false);
    ADOConnection1.setConnectionString(vz::data::buildConnectionString(utf8(fDSN)));
    ADOConnection1.setConnected(true);
    // Runs before the leagues are listed, so the grids are filled from the data as the cleaning
    // left it.
    CleanOrphans();
    ShowLeaguesIfOpen();
}

void TfmVezediri_Main::ForgetFailedOpening() {
    // Nothing of a database that did not open may stay current, and its path must not be
    // remembered by a later cancelled dialog.
    fDSNOK = false;
    ADODataSet1.setActive(false);
    ADODataSet2.setActive(false);
    ADODataSet3.setActive(false);
    try {
        ADOConnection1.setConnected(false);
    } catch (const std::exception&) {
        // Already reported through the failure that brought us here.
    }
    ForgetCurrentLeague();
    refreshGrids();
}

// Clears the contest fields along with the league's, so no handler can act on an id from a list
// that is gone; lbFjorskeClick refuses an empty fLeagueID.
void TfmVezediri_Main::ForgetCurrentLeague() {
    fLeagueID.clear();
    fLeagueName.clear();
    fContestID.clear();
    fContestName.clear();
    lbFjorske->clear();
    lbFjorske->adjustSize();
    ADODataSet2.setActive(false);
    DBGrid2->sync();
}

void TfmVezediri_Main::ShowLeaguesIfOpen() {
    if (fDSNOK) ShowLeagues();
}

void TfmVezediri_Main::ShowLeagues() {
    // Closed before the command text changes and opened again after, which makes the query run
    // anew and pick up deletions.
    ADODataSet1.setActive(false);
    ADODataSet1.setCommandText(std::string(vz::data::kLeagueListQuery));
    ADODataSet1.setActive(true);
    DBGrid1->sync();
    // An empty list has no row to take a league from, so the former league's name and contests
    // must be cleared explicitly.
    if (ADODataSet1.recordCount() == 0) ForgetCurrentLeague();
    // Two resizes make the grid lay out its rows, columns and scroll bars anew.
    DBGrid1->resize(DBGrid1->width() - 1, DBGrid1->height());
    DBGrid1->resize(DBGrid1->width() + 1, DBGrid1->height());
}

// ---- Browsing -----------------------------------------------------------------------------

void TfmVezediri_Main::ADODataSet1AfterScroll(vz::data::DataSet& dataSet) {
    fLeagueID = text(dataSet, "PointLeagueID");
    fLeagueName = text(dataSet, "PointLeague");
    // Both values go in through one arg call. With two chained calls, a league id containing "%2"
    // would itself be replaced by the name.
    lbFjorske->setText(QStringLiteral("%1  %2").arg(fLeagueID, fLeagueName));
    lbFjorske->adjustSize();
    ShowContests(fLeagueID);
}

void TfmVezediri_Main::ADODataSet2AfterScroll(vz::data::DataSet& dataSet) {
    fContestID = text(dataSet, "PointLeagueContestID");
    fContestName = text(dataSet, "ContestName");
}

void TfmVezediri_Main::ShowContests(const QString& leagueId) {
    // The old rows are closed and the grid synced before loading, so if the load fails the grid
    // does not go on showing another league's contests.
    ADODataSet2.setActive(false);
    DBGrid2->sync();
    ops_.loadContests(utf8(leagueId));
    DBGrid2->sync();
}

// ---- Deleting -----------------------------------------------------------------------------

void TfmVezediri_Main::DeletePlayers(const QString& contestId) { ops_.deletePlayers(utf8(contestId)); }

// steps_ gives ops_ a way back into the window: a step it calls goes through Steps to
// DeletePlayers or DeleteContest here, and from there to ops_ again with that one id.
void TfmVezediri_Main::DeleteContest(const QString& contestId) { ops_.deleteContest(utf8(contestId), steps_); }

void TfmVezediri_Main::DeleteLeague() { ops_.deleteLeague(utf8(fLeagueID), steps_); }

void TfmVezediri_Main::Steps::deletePlayers(const std::string& contestId) {
    window.DeletePlayers(QString::fromStdString(contestId));
}

// The contest deleted this way is the one named by the argument, not the current one in
// fContestID.
void TfmVezediri_Main::Steps::deleteContest(const std::string& contestId) {
    window.DeleteContest(QString::fromStdString(contestId));
}

void TfmVezediri_Main::lbFjorskeClick() {
    // Only a point league that the league grid shows as current can be deleted.
    if (fLeagueID.isEmpty() || !ADODataSet1.active() || ADODataSet1.currentRow() < 0) return;
    if (!confirm(vz::data::kLeagueDeletionQuestion, fLeagueID, fLeagueName)) return;
    DeleteLeague();
    // Listing the leagues again also renews the current league fields, which still name the
    // deleted one until then.
    ShowLeagues();
}

void TfmVezediri_Main::DBGrid2CellClick() {
    // With no contest rows on show there is nothing the click could name.
    if (!ADODataSet2.active() || ADODataSet2.recordCount() == 0 || ADODataSet2.currentRow() < 0) return;
    // The question names the contest from the same field that the deletion uses, so what the user
    // confirms is what goes.
    if (!confirm(vz::data::kContestDeletionQuestion, fContestID, fContestName)) return;
    DeleteContest(fContestID);
    // Only the contests are read again; the league stays current, so fLeagueID is still valid.
    ShowContests(fLeagueID);
}

bool TfmVezediri_Main::confirm(std::string_view question, const QString& id, const QString& name) {
    return dialogs_.confirm(QString::fromStdString(vz::data::buildQuestion(question, utf8(id), utf8(name))));
}

// Only explains where to click; it deletes nothing.
void TfmVezediri_Main::bnDeleteClick() {
    dialogs_.message(
        QStringLiteral("Klikk på fjorskenavnet til venstre i denne linjen for å slette hele fjorsken. Eller klikk på "
                       "selve turneringsnavnet i listen nedenfor for å slette en enkelt turnering"));
}

void TfmVezediri_Main::GridDeleteRow(DataGrid& grid) {
    // The key is read from the grid's own data set, so one method serves both grids. Unlike the
    // click handlers, this path passes no steps_.
    vz::data::DataSet& dataSet = grid.dataSet();
    if (!dataSet.active() || dataSet.currentRow() < 0) return;
    if (!dialogs_.confirm(QStringLiteral("Delete record?"))) return;
    // That one row, by its key, through the command; what belongs to it stays.
    if (&dataSet == &ADODataSet1)
        ops_.deleteLeagueRowOnly(dataSet.fieldByName("PointLeagueID").asString);
    else
        ops_.deleteContestRowOnly(dataSet.fieldByName("PointLeagueContestID").asString);
    ReopenAtSameRow(dataSet);
}

void TfmVezediri_Main::ReopenAtSameRow(vz::data::DataSet& dataSet) {
    // As after a grid deletion: the row that took the deleted row's place becomes current.
    const int row = dataSet.currentRow();
    // The row number is read before closing, since the position is needed after the data set has
    // been opened again.
    dataSet.setActive(false);
    refreshGrids();
    dataSet.setActive(true);
    const int count = dataSet.recordCount();
    // Held to the last row. If row 4 of five rows (counted from 0) is deleted, count is 4 and the
    // smaller of 4 and 3 makes row 3 current; after deleting row 1, row 1 is simply the next
    // record.
    if (count > 0) dataSet.moveTo(qMin(row, count - 1));
    if (&dataSet == &ADODataSet1 && count == 0) ForgetCurrentLeague();
    refreshGrids();
}

void TfmVezediri_Main::CleanOrphans() {
    // Must outlive the cleanOrphans call, because the progress callback holds it by reference. As
    // a local it also goes away when the call throws.
    CleanupProgress progress(this);
    ops_.cleanOrphans(
        [this](const std::string& question) {
            // The grids are brought up to date before the dialog opens, since they stay visible
            // behind it while the user decides.
            refreshGrids();
            return dialogs_.confirm(QString::fromStdString(question));
        },
        [&progress](int done, int total) { progress(done, total); },
        [this](const vz::data::TournamentOps::OrphanCounts& counts) {
            // Kept only so that fields() can report them.
            fOrphanPlayers = counts.players;
            fOrphanContests = counts.contests;
        },
        steps_);
    refreshGrids();
}

// ---- For observers ------------------------------------------------------------------------

TfmVezediri_Main::Fields TfmVezediri_Main::fields() const {
    // A copy of the state at this moment; later changes in the window do not reach it.
    Fields f;
    f.contestId = fContestID;
    f.contestName = fContestName;
    f.dsn = fDSN;
    f.dsnOk = fDSNOK;
    f.excel = fExcel;
    f.leagueId = fLeagueID;
    f.leagueName = fLeagueName;
    f.provider = fProvider;
    f.orphanContests = fOrphanContests;
    f.orphanPlayers = fOrphanPlayers;
    return f;
}

void TfmVezediri_Main::setStatementObserver(std::function<void(const std::string&)> observer) {
    // Takes the place of any observer set earlier, so there is one at a time.
    ops_.onStatement = std::move(observer);
}

}  // namespace vz::app
