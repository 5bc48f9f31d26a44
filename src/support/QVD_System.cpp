// Provider detection and the program caption.
#include "QVD_System.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "program_version.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace vz::support {

namespace {

// Detects which OLE DB provider can open Access files and builds the program's caption text.
// Detection runs the installed probe first and asks the installed enumeration for names only after
// the probe has succeeded, so both hooks must be set before the first detection. The caption takes
// the running program's path, cuts it down to the bare name, and adds a version string and a year
// text. The hooks and the year source are plain process-wide function objects without a lock,
// consulted afresh at each call.
AutomationVersionProbe g_probe;
ProviderEnumeration g_enumeration;
std::function<std::uint16_t()> g_yearSource;

const QString kAceprefix = QStringLiteral("Microsoft.ACE.OLEDB.");
const QString kJetName = QStringLiteral("Microsoft.Jet.OLEDB.4.0");

// Code unit for code unit; a name shorter than the prefix never matches.
bool beginsWith(const QString& name, const QString& prefix) {
    // The comparison is case-sensitive, and the size test comes first because left() on a shorter
    // name would simply return the whole name.
    return name.size() >= prefix.size() && QStringView(name).left(prefix.size()) == prefix;
}

QString unknownText() { return QCoreApplication::translate("QVD_System", "Unknown"); }

constexpr int kModulePathUnits = 1023;  // the last of 1024 stays a terminator

}  // namespace

void SetAutomationVersionProbe(AutomationVersionProbe probe) { g_probe = std::move(probe); }
void SetProviderEnumeration(ProviderEnumeration enumeration) { g_enumeration = std::move(enumeration); }

// An ACE provider wins over Jet wherever it stands in the list, and within one family the first
// name listed wins. For the names Jet 4.0, ACE 12.0, ACE 16.0 the loop first notes Jet, then
// overwrites it with ACE 12.0, stops there and returns 2. Version is filled as soon as the probe
// answers, so it can hold a value even when the result is 0; Provider and Excel are touched only
// on a match.
int FindADOProviderEx(QString& Provider, QString& Excel, QString& Version) {
    try {
        if (!g_probe) throw std::runtime_error("no data access layer installed");
        Version = g_probe(QStringLiteral("adodb.connection"));
    } catch (...) {
        return NoADOProvider;
    }
    // A failing enumeration travels to the caller; the list goes with the stack.
    const QStringList names = g_enumeration ? g_enumeration() : QStringList();
    int result = NoADOProvider;
    for (const QString& name : names) {
        if (beginsWith(name, kAceprefix)) {
            Provider = name;
            Excel = QStringLiteral("Extended Properties=Excel 12.0;");
            result = ACEProvider;
            break;
        }
        // The walk goes on after a Jet match because an ACE name may still follow; the test on
        // result keeps a later Jet name from replacing the first.
        if (result != JetProvider && beginsWith(name, kJetName)) {
            Provider = name;
            Excel = QStringLiteral("Extended Properties=Excel 8.0;");
            result = JetProvider;
        }
    }
    return result;
}

int FindADOProvider(QString& Provider, QString& Excel) {
    QString version;
    return FindADOProviderEx(Provider, Excel, version);
}

QString ModuleFileName(ModuleHandle module) {
#ifdef _WIN32
    wchar_t buffer[kModulePathUnits + 1] = {};
    // Stays null for a null module or an address in no loaded module, and GetModuleFileNameW takes
    // a null handle as the running program.
    HMODULE handle = nullptr;
    if (module)
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(module), &handle);
    GetModuleFileNameW(handle, buffer, kModulePathUnits);
    return QString::fromWCharArray(buffer);
#else
    QString path;
    Dl_info info{};
    if (module && dladdr(module, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/') {
        // The main program may be reported by the name it was started with; only a full path is
        // taken from here.
        path = QFile::decodeName(info.dli_fname);
    } else {
        char buffer[4096];
        // readlink writes no terminator, so the text is built from the returned length; on failure
        // the path stays empty.
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0) path = QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
    }
    return path.left(kModulePathUnits);
#endif
}

QString ProgramFileName() { return ModuleFileName(nullptr); }

void FileVersionStrings(QString& FileVersion, QString& ProductVersion, const QString& FileName) {
    const QString unknown = unknownText();
    // The name runs to its first NUL, as a terminated string would.
    const QString name = FileName.left(FileName.indexOf(QChar(0)) < 0 ? FileName.size() : FileName.indexOf(QChar(0)));
#ifdef _WIN32
    const std::filesystem::path file(name.toStdWString());
#else
    const std::filesystem::path file(QFile::encodeName(name).toStdString());
#endif
    const version::VersionStrings found = version::versionStringsOf(file);
    // Each string falls back on its own, so a file with only a FileVersion gives that value and
    // "Unknown" for the product version.
    auto textOf = [&](const std::optional<std::u16string>& value) {
        return value ? QString::fromUtf16(value->data(), static_cast<qsizetype>(value->size())) : unknown;
    };
    FileVersion = textOf(found.fileVersion);
    ProductVersion = textOf(found.productVersion);
}

void ProgramVersion(QString& FileVersion, QString& ProductVersion) {
    FileVersionStrings(FileVersion, ProductVersion, ProgramFileName());
}

void SetLocalYearSource(std::function<std::uint16_t()> source) { g_yearSource = std::move(source); }

QString ProgramCaptionEx(std::uint16_t FirstYear, bool UseProductVersion) {
    QString name = ProgramFileName();
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':')));
    // Outside Windows a path also separates its folders with slashes.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // lastIndexOf gives -1 for a separator that is absent, so a path without separators is cut at
    // 0 and kept whole.
    name = name.mid(std::max(cut, slash) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name = name.left(dot);

    QString fileVersion, productVersion;
    ProgramVersion(fileVersion, productVersion);

    const std::uint16_t year = g_yearSource ? g_yearSource() : static_cast<std::uint16_t>(QDate::currentDate().year());
    const QString years =
        year == FirstYear ? QString::number(year) : QStringLiteral("%1 - %2").arg(FirstYear).arg(year);
    return name + QLatin1Char(' ') + (UseProductVersion ? productVersion : fileVersion) + QStringLiteral("  ") + years;
}

QString ProgramCaption(std::uint16_t FirstYear) { return ProgramCaptionEx(FirstYear, false); }

}  // namespace vz::support
