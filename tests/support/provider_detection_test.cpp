// Provider detection over a supplied enumeration: the outcome table, prefix rules and what a
// failing probe or enumeration leaves in the caller's texts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "QVD_System.h"

namespace vz::support::test {
namespace {

// Runs the detection with lambdas in place of the version probe and the provider enumeration, so
// no installed provider is needed. The tests pin down the order of work: the probe comes first and
// its failure ends the search with 0, then the version is handed out, then the names are
// enumerated and matched. The result is 0 for no match, 1 for Jet 4.0 and 2 for ACE, which wins
// wherever it stands in the list. The fixture empties both hooks after each test.
const QString kAce = QStringLiteral("Extended Properties=Excel 12.0;");
const QString kJet = QStringLiteral("Extended Properties=Excel 8.0;");
// These texts match no detection result, so an output that was left alone can be told from one
// that was cleared or overwritten.
const QString kKeepProvider = QStringLiteral("caller's provider");
const QString kKeepExcel = QStringLiteral("caller's clause");

class Detection : public ::testing::Test {
protected:
    void TearDown() override {
        // The hooks outlive the test and may hold a pointer to this fixture, so they must go
        // before it is destroyed.
        SetAutomationVersionProbe({});
        SetProviderEnumeration({});
    }
    void provide(QStringList names) {
        SetAutomationVersionProbe([this](const QString& className) {
            probedClass_ = className;
            return QStringLiteral("6.1");
        });
        // The list is copied into the lambda, because the enumeration runs after provide() has
        // returned.
        SetProviderEnumeration([this, names] {
            ++enumerations_;
            return names;
        });
    }
    // Both members are written from inside the hooks: the class name last asked for, and how often
    // the enumeration ran.
    QString probedClass_;
    int enumerations_ = 0;
};

// Names are matched by case-sensitive prefix. ACE needs "Microsoft.ACE.OLEDB." with its final dot
// and accepts whatever follows; Jet needs "Microsoft.Jet.OLEDB.4.0", so 4.0a counts and 3.51 does
// not. Within one kind the first name wins, not the highest version: ACE 12.0 before 16.0 gives
// 12.0.
struct OutcomeCase {
    const char* what;
    QStringList names;
    int result;
    QString provider;  // expected; kKeepProvider when untouched
    QString excel;
};

class Outcome : public Detection, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, MatchesTheTable) {
    const OutcomeCase& c = GetParam();
    provide(c.names);
    QString provider = kKeepProvider, excel = kKeepExcel, version = QStringLiteral("none");
    EXPECT_EQ(FindADOProviderEx(provider, excel, version), c.result) << c.what;
    EXPECT_EQ(provider, c.provider) << c.what;
    EXPECT_EQ(excel, c.excel) << c.what;
    // The version comes from the probe alone, so it is filled in even for rows whose result is 0.
    EXPECT_EQ(version, QStringLiteral("6.1"));
    EXPECT_EQ(probedClass_, QStringLiteral("adodb.connection"));

    // The short form answers the same and hides the version.
    QString provider2 = kKeepProvider, excel2 = kKeepExcel;
    EXPECT_EQ(FindADOProvider(provider2, excel2), c.result);
    EXPECT_EQ(provider2, provider);
    EXPECT_EQ(excel2, excel);
}

const QString ace12 = QStringLiteral("Microsoft.ACE.OLEDB.12.0");
const QString ace16 = QStringLiteral("Microsoft.ACE.OLEDB.16.0");
const QString jet4 = QStringLiteral("Microsoft.Jet.OLEDB.4.0");

// Test names may not contain spaces, so the cases are named by index and the readable text is
// printed on a failure. A row inserted in the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcome,
    ::testing::Values(
        OutcomeCase{"empty list", {}, 0, kKeepProvider, kKeepExcel},
        OutcomeCase{"only other providers",
                    {QStringLiteral("SQLOLEDB"), QStringLiteral("MSDASQL")},
                    0,
                    kKeepProvider,
                    kKeepExcel},
        OutcomeCase{"Jet 3.51 and others",
                    {QStringLiteral("Microsoft.Jet.OLEDB.3.51"), QStringLiteral("MSDAOSP")},
                    0,
                    kKeepProvider,
                    kKeepExcel},
        OutcomeCase{"other letter case",
                    {QStringLiteral("microsoft.ace.oledb.12.0"), QStringLiteral("MICROSOFT.JET.OLEDB.4.0")},
                    0,
                    kKeepProvider,
                    kKeepExcel},
        OutcomeCase{"ACE prefix one short", {QStringLiteral("Microsoft.ACE.OLEDB")}, 0, kKeepProvider, kKeepExcel},
        OutcomeCase{"Jet name one short", {QStringLiteral("Microsoft.Jet.OLEDB.4.")}, 0, kKeepProvider, kKeepExcel},
        OutcomeCase{"Jet 4.0 alone", {jet4}, 1, jet4, kJet},
        OutcomeCase{
            "Jet 4.0 among others", {QStringLiteral("SQLOLEDB"), jet4, QStringLiteral("MSDASQL")}, 1, jet4, kJet},
        OutcomeCase{"two Jet 4.0 names: the first",
                    {QStringLiteral("Microsoft.Jet.OLEDB.4.0a"), QStringLiteral("Microsoft.Jet.OLEDB.4.0b")},
                    1,
                    QStringLiteral("Microsoft.Jet.OLEDB.4.0a"),
                    kJet},
        OutcomeCase{"Jet then ACE", {jet4, ace12}, 2, ace12, kAce},
        OutcomeCase{"ACE then Jet", {ace12, jet4}, 2, ace12, kAce},
        OutcomeCase{"two ACE: the first", {ace12, ace16}, 2, ace12, kAce},
        OutcomeCase{"two ACE the other way", {ace16, ace12}, 2, ace16, kAce},
        OutcomeCase{
            "Jets around an ACE", {jet4, QStringLiteral("Microsoft.Jet.OLEDB.4.0x"), ace16, jet4}, 2, ace16, kAce},
        OutcomeCase{"bare ACE prefix is a whole name",
                    {QStringLiteral("Microsoft.ACE.OLEDB.")},
                    2,
                    QStringLiteral("Microsoft.ACE.OLEDB."),
                    kAce},
        OutcomeCase{"duplicates kept", {jet4, jet4}, 1, jet4, kJet}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

TEST_F(Detection, FailedProbeLeavesEverythingAndEnumeratesNothing) {
    // This list would give a result of 2, so the 0 expected below can come only from the failed
    // probe.
    SetProviderEnumeration([this] {
        ++enumerations_;
        return QStringList{ace12};
    });
    // The first round throws a standard exception and the second a plain int, so catching
    // std::exception alone would not pass.
    for (int kind = 0; kind < 2; ++kind) {
        if (kind == 0)
            SetAutomationVersionProbe(
                [](const QString&) -> QString { throw std::runtime_error("class not registered"); });
        else
            SetAutomationVersionProbe([](const QString&) -> QString { throw 42; });
        QString provider = kKeepProvider, excel = kKeepExcel, version = QStringLiteral("caller's version");
        EXPECT_EQ(FindADOProviderEx(provider, excel, version), 0);
        EXPECT_EQ(provider, kKeepProvider);
        EXPECT_EQ(excel, kKeepExcel);
        EXPECT_EQ(version, QStringLiteral("caller's version"));
    }
    EXPECT_EQ(enumerations_, 0);
}

// Relies on both hooks being empty at the start. A missing probe counts as a failed one: the
// answer is 0, without an exception.
TEST_F(Detection, WithoutAnInstalledProbeThereIsNoDataAccess) {
    QString provider, excel;
    EXPECT_EQ(FindADOProvider(provider, excel), 0);
    EXPECT_TRUE(provider.isEmpty());
    EXPECT_TRUE(excel.isEmpty());
}

// Unlike a failing probe, a failing enumeration is not turned into 0; its exception passes through
// the detection.
TEST_F(Detection, FailedEnumerationReachesTheCallerAfterTheVersion) {
    SetAutomationVersionProbe([](const QString&) { return QStringLiteral("2.8"); });
    SetProviderEnumeration([]() -> QStringList { throw std::runtime_error("enumerator failed"); });
    QString provider = kKeepProvider, excel = kKeepExcel, version;
    EXPECT_THROW(FindADOProviderEx(provider, excel, version), std::runtime_error);
    EXPECT_EQ(provider, kKeepProvider);
    EXPECT_EQ(excel, kKeepExcel);
    // The version was assigned before the enumeration threw, so it keeps the new text while the
    // other two outputs keep the old ones.
    EXPECT_EQ(version, QStringLiteral("2.8"));
}

}  // namespace
}  // namespace vz::support::test
