// Shared test helpers; see app_test_support.h.
#include "app_test_support.h"

#include <QDir>
#include <QFile>

#include "Registry_Access.h"
#include "Vezediri_Main.h"
#include "common/json.h"
#include "data/ado.h"
#ifdef _WIN32
#include "registry_win32_key.h"
#else
#include "registry_hive_file.h"
#endif

namespace vz::app::test {

// Gives the window tests scripted answers, fixture copies, id sets read from databases, and a
// registry they may empty. The dialog class records a box before it looks for an answer, takes
// answers from the front of its queues, and on an empty queue counts the box as unanswered and
// replies as if the user had refused. Ids from a database and from a JSON dump come back as the
// same set type, so a test can compare them directly. The registry helpers pass values through the
// shared RegType and RegString variables.
bool ScriptedDialogs::confirm(const QString& question) {
    shown.push_back({QStringLiteral("confirm"), question});
    if (confirmAnswers.empty()) {
        ++unanswered;
        return false;
    }
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::message(const QString& text) { shown.push_back({QStringLiteral("message"), text}); }

void ScriptedDialogs::error(const QString& text) { shown.push_back({QStringLiteral("error"), text}); }

std::optional<QString> ScriptedDialogs::openDatabaseFile() {
    shown.push_back({QStringLiteral("open"), QString()});
    if (openAnswers.empty()) {
        ++unanswered;
        return std::nullopt;
    }
    auto answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

QStringList ScriptedDialogs::texts(const QString& kind) const {
    QStringList out;
    for (const auto& s : shown)
        if (s.kind == kind) out << s.text;
    return out;
}

FixtureCopy::FixtureCopy(const QString& scenario, const QString& file)
    : fixtureDir_(QStringLiteral(VEZEDIRI_FIXTURES "/zkt/") + scenario),
      copy_((fixtureDir_ + QLatin1Char('/') + file).toStdString()) {}

std::set<long long> tableIds(const QString& databasePath, const QString& table, const QString& idColumn) {
    vz::data::Connection connection;
    connection.setConnectionString("Data Source=" + databasePath.toStdString());
    connection.setConnected(true);
    vz::data::DataSet rows(connection);
    rows.setCommandText("SELECT  " + idColumn.toStdString() + " FROM  " + table.toStdString());
    rows.setActive(true);
    std::set<long long> ids;
    // The set drops repeated ids, so its size equals the row count only while the ids are unique.
    // std::stoll throws on text that does not start with a number.
    for (int r = 0; r < rows.recordCount(); ++r) ids.insert(std::stoll(rows.cell(r, 0).asString));
    rows.setActive(false);
    connection.setConnected(false);
    return ids;
}

std::set<long long> dumpIds(const QString& jsonPath, const QString& table) {
    const vz::testing::Json root = vz::testing::parseJson(vz::fixture::readBytes(jsonPath.toStdString()));
    std::set<long long> ids;
    for (const vz::testing::Json& t : root.get("tables")->items) {
        if (t.get("name")->text != table.toStdString()) continue;
        // The id is taken by position, so it must be the first value of a dumped row.
        for (const vz::testing::Json& row : t.get("rows")->items) ids.insert(std::stoll(row.items.at(0).text));
    }
    return ids;
}

std::optional<RegistryText> readDsn() {
    namespace sup = vz::support;
    if (!sup::ReadRegistryValue(TfmVezediri_Main::RegistryKey, QStringLiteral("DSN"))) return std::nullopt;
    return RegistryText{sup::RegType, sup::RegString};
}

void writeDsn(const QString& path, int kind) {
    namespace sup = vz::support;
    // The write call receives just the key and the name, so type and text must be in the shared
    // variables before it.
    sup::RegType = static_cast<std::uint8_t>(kind);
    sup::RegString = path;
    sup::WriteRegistryValue(TfmVezediri_Main::RegistryKey, QStringLiteral("DSN"));
}

void useFreshRegistry(const QTemporaryDir& folder, const QString& testName) {
#ifdef _WIN32
    Q_UNUSED(folder);
    Q_UNUSED(testName);
#else
    vz::support::registry::setHiveFilePath(folder.filePath(testName + QStringLiteral(".reg")));
#endif
    // Off Windows this must follow setHiveFilePath, because clearRegistry removes the file at the
    // path set last.
    clearRegistry();
}

void clearRegistry() {
#ifdef _WIN32
    vz::support::registry::win32::deleteTree(L"Software\\Quenvard");
#else
    // The result is ignored: a hive file that does not exist is already the wanted empty state.
    QFile::remove(vz::support::registry::hiveFilePath());
#endif
}

}  // namespace vz::app::test
