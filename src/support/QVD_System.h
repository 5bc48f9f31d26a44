#pragma once
// Provider detection (which data provider opens Access files, and whether data access works at
// all) and the program caption built from the program file's name, its own version resource and
// a year range.
//
// Invariant: detection keeps nothing between calls and assigns an output only when it has a value
// for it; the version lookups never throw and fall back on "Unknown".
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace vz::support {

// ---- Provider detection -------------------------------------------------------------------

// Result codes of the detection.
enum ADOProviderResult : int { NoADOProvider = 0, JetProvider = 1, ACEProvider = 2 };

// The probe: creates the automation object of that class name and returns its Version as text;
// throws (anything) when that fails.
using AutomationVersionProbe = std::function<QString(const QString& className)>;
// The enumeration: the installed data-source provider names in the enumerator's order, duplicates
// kept; may throw.
using ProviderEnumeration = std::function<QStringList()>;

// Until the entry installs the data layer's functions, the probe fails (no data access at all).
// An empty function restores that default.
void SetAutomationVersionProbe(AutomationVersionProbe probe);
void SetProviderEnumeration(ProviderEnumeration enumeration);

// Outputs: provider name, Excel clause, data access version. Returns 0, 1 or 2.
int FindADOProviderEx(QString& Provider, QString& Excel, QString& Version);
int FindADOProvider(QString& Provider, QString& Excel);

// ---- Program caption ----------------------------------------------------------------------

// A module: any address inside a loaded module; nullptr names the running program itself.
using ModuleHandle = const void*;

QString ModuleFileName(ModuleHandle module);
QString ProgramFileName();
// Sets both outputs, each to its value or to "Unknown". FileName: a Windows PE file or one of our
// own program files carrying the embedded version resource.
void FileVersionStrings(QString& FileVersion, QString& ProductVersion, const QString& FileName);
void ProgramVersion(QString& FileVersion, QString& ProductVersion);
// "<program name> <version>  <year text>", e.g. "Vezediri 1.3.5.10  2015 - 2026".
QString ProgramCaptionEx(std::uint16_t FirstYear, bool UseProductVersion);
QString ProgramCaption(std::uint16_t FirstYear);

// Tests replace the clock's current local year; an empty function restores the clock.
void SetLocalYearSource(std::function<std::uint16_t()> source);

}  // namespace vz::support
