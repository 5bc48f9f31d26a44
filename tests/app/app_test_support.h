#pragma once
// What the window tests share: boxes answered from a script, fixture copies in a temporary folder,
// a registry emptied for each test, and reading a database back through the data layer.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/fixture_copy.h"
#include "user_dialogs.h"

namespace vz::app::test {

class ScriptedDialogs final : public UserDialogs {
public:
    struct Shown {
        QString kind;  // "confirm", "message", "error", "open"
        QString text;
    };
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::vector<Shown> shown;

    bool confirm(const QString& question) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    std::optional<QString> openDatabaseFile() override;

    QStringList texts(const QString& kind) const;
    // Boxes shown that the script had no answer for.
    int unanswered = 0;
};

// A writable copy of a tournament fixture database, e.g. ("orphans", "V2010.accdb").
class FixtureCopy {
public:
    FixtureCopy(const QString& scenario, const QString& file);
    QString path() const { return QString::fromStdString(copy_.file.string()); }
    QString fixtureDir() const { return fixtureDir_; }
    bool ok() const { return !copy_.file.empty(); }

private:
    QString fixtureDir_;
    vz::fixture::Copy copy_;
};

// The first-column ids of a table, ascending, read through the data layer.
std::set<long long> tableIds(const QString& databasePath, const QString& table, const QString& idColumn);
// The first-column ids of a table in a fixture's JSON dump.
std::set<long long> dumpIds(const QString& jsonPath, const QString& table);

// The registry's "DSN" value under the program's key: nullopt when missing, else kind and text.
struct RegistryText {
    int kind;
    QString text;
};
std::optional<RegistryText> readDsn();
void writeDsn(const QString& path, int kind);

// A registry with nothing of the program's in it. Off Windows: a new hive file named after the
// test, in folder. On Windows: the current user's real registry (in the test runs, the build's own
// Wine prefix), with HKEY_CURRENT_USER\Software\Quenvard removed.
void useFreshRegistry(const QTemporaryDir& folder, const QString& testName);
// Removes whatever the program stored, in the registry the last useFreshRegistry chose.
void clearRegistry();

}  // namespace vz::app::test
