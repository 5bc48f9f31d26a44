#pragma once
// The main window: two grids over the tournament database (point leagues above, the contests of
// the current point league below), the database path, and the deletions that keep the database
// clean.
//
// Invariant: every user action runs as one handler under handleEvent(): an error ends the handler,
// is shown in the error box and leaves what was done in place. The window's idea of the current
// point league and contest (fLeagueID, fLeagueName, fContestID, fContestName) changes only in
// the two after-scroll steps and when there is no point league to name.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/ado.h"
#include "data/tournament/tournament_ops.h"

class QPushButton;

namespace vz::app {

class DataGrid;
class UserDialogs;

// A label that reports a click of the left button.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfmVezediri_Main final : public QWidget {
    Q_OBJECT
public:
    // The registry key of the program's own values.
    static const QString RegistryKey;

    explicit TfmVezediri_Main(UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TfmVezediri_Main() override;

    // The initial step: provider choice and reopening the remembered database. Errors leave it.
    void ZInitial();
    // Whether the initial step asked the window to close.
    bool closeRequested() const { return closeRequested_; }

    // The window's own state, for whoever needs to look (tests, diagnostics).
    struct Fields {
        QString contestId, contestName, dsn;
        bool dsnOk = false;
        QString excel, leagueId, leagueName, provider;
        std::int32_t orphanContests = 0, orphanPlayers = 0;
    };
    Fields fields() const;
    // Told each deletion statement just before it runs.
    void setStatementObserver(std::function<void(const std::string&)> observer);

    // Runs one event handler under the default error handling; false when an error ended it.
    bool handleEvent(const std::function<void()>& handler);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Layout
    void buildLayout();
    enum class Horizontal { Left, LeftRight, Right };
    void place(QWidget* w, int left, int top, int width, int height, Horizontal horizontal, bool anchorBottom);
    void applyAnchors();
    void applySizeLimits();
    void refreshGrids();

    // Event handlers
    void FormCreate();
    void FormDestroy();
    void FormResize();
    void FormConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight);
    void bnDSNClick();
    void bnDeleteClick();
    void lbFjorskeClick();
    void DBGrid2CellClick();
    void ADODataSet1AfterScroll(vz::data::DataSet& dataSet);
    void ADODataSet2AfterScroll(vz::data::DataSet& dataSet);
    void GridDeleteRow(DataGrid& grid);

    // Steps
    void OpenDSN(const QString& path);
    void CleanOrphans();
    void ShowLeaguesIfOpen();
    void ShowLeagues();
    void ShowContests(const QString& leagueId);
    void DeletePlayers(const QString& contestId);
    void DeleteContest(const QString& contestId);
    void DeleteLeague();
    void ShowDSN();
    void ForgetCurrentLeague();
    void ForgetFailedOpening();
    void ReopenAtSameRow(vz::data::DataSet& dataSet);
    // A deletion question with the id and the name in place of its markers, in the confirmation box.
    bool confirm(std::string_view question, const QString& id, const QString& name);

    UserDialogs& dialogs_;
    double scale_ = 1.0;

    // Components, owned by the window for its whole life.
    vz::data::Connection ADOConnection1;
    vz::data::DataSet ADODataSet1{ADOConnection1};
    vz::data::DataSet ADODataSet2{ADOConnection1};
    vz::data::DataSet ADODataSet3{ADOConnection1};
    vz::data::Command ADOCommand1{ADOConnection1};
    vz::data::TournamentOps ops_{ADODataSet1, ADODataSet2, ADODataSet3, ADOCommand1};
    // The shared sequences' steps are this window's own DeletePlayers and DeleteContest.
    struct Steps final : vz::data::DeletionSteps {
        explicit Steps(TfmVezediri_Main& owner) : window(owner) {}
        void deletePlayers(const std::string& contestId) override;
        void deleteContest(const std::string& contestId) override;
        TfmVezediri_Main& window;
    } steps_{*this};
    QPushButton* bnDelete = nullptr;
    QPushButton* bnDSN = nullptr;
    DataGrid* DBGrid1 = nullptr;
    DataGrid* DBGrid2 = nullptr;
    QLabel* lbDSN = nullptr;
    ClickLabel* lbFjorske = nullptr;
    QLabel* lbRB = nullptr;
    QLabel* lbTL = nullptr;

    // Private fields
    QString fContestID;
    QString fContestName;
    QString fDSN;
    bool fDSNOK = false;
    QString fExcel;
    QString fLeagueID;
    QString fLeagueName;
    QString fProvider;
    std::int32_t fOrphanContests = 0;
    std::int32_t fOrphanPlayers = 0;

    struct Anchored {
        QWidget* widget;
        QRect designed;  // scaled to this screen
        Horizontal horizontal;
        bool bottom;
    };
    std::vector<Anchored> anchored_;
    QSize designedClient_;
    bool closeRequested_ = false;
    bool shownOnce_ = false;
    int handlerDepth_ = 0;
};

}  // namespace vz::app
