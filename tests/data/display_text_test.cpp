// Values shown the way Access shows them under Norwegian regional settings.
#include <gtest/gtest.h>

#include "data/display_text.h"

namespace vz::data {
namespace {

// These four helpers set the kind together with the one member that kind uses; the other members
// keep their defaults.
sql::Cell integer(std::int64_t i) {
    sql::Cell c;
    c.kind = sql::Cell::Kind::Integer;
    c.i = i;
    return c;
}
sql::Cell real(double d) {
    sql::Cell c;
    c.kind = sql::Cell::Kind::Real;
    c.d = d;
    return c;
}
sql::Cell text(std::string s) {
    sql::Cell c;
    c.kind = sql::Cell::Kind::Text;
    c.s = std::move(s);
    return c;
}
sql::Cell blob(std::string s) {
    sql::Cell c;
    c.kind = sql::Cell::Kind::Blob;
    c.s = std::move(s);
    return c;
}

TEST(DisplayText, ValuesByType) {
    // The no-break space in UTF-8, which separates the thousands in currency amounts.
    const std::string nbsp = "\xC2\xA0";
    struct Case {
        sql::Cell cell;
        // The column type decides the form: the integer 1 is Ja as Boolean but 1 when the type is
        // empty.
        const char* type;
        std::string shown;
    };
    // Dates count days from 30.12.1899, with the time as the fraction. For -1.25 the day is -1 and
    // the time is 0.25 of a day forward, so 29.12.1899 06:00:00. Seconds are rounded: 86399.4
    // stays at 23:59:59, while 86399.6 becomes midnight of the next day and shows no time. 3.0e6
    // lies past 31.12.9999 and is shown as a number. A Single shows the digits of the float, 0,1,
    // not those of the widened double.
    const Case cases[] = {
        {integer(7), "Long", "7"},
        {integer(-3), "Integer", "-3"},
        {integer(0), "Byte", "0"},
        {integer(9007199254740993), "BigInt", "9007199254740993"},
        {integer(1), "", "1"},
        {integer(1), "Boolean", "Ja"},
        {integer(0), "Boolean", "Nei"},
        {real(45081.75), "DateTime", "04.06.2023 18:00:00"},
        {real(45081.0), "DateTime", "04.06.2023"},
        {real(0.75), "DateTime", "18:00:00"},
        {real(0.0), "DateTime", "30.12.1899"},
        {real(-1.25), "DateTime", "29.12.1899 06:00:00"},
        {real(45081.0 + 86399.4 / 86400.0), "DateTime", "04.06.2023 23:59:59"},
        {real(45081.0 + 86399.6 / 86400.0), "DateTime", "05.06.2023"},
        {real(2.0), "DateTime", "01.01.1900"},
        {real(-657434.0), "DateTime", "01.01.100"},
        {real(2958465.0), "DateTime", "31.12.9999"},
        {real(3.0e6), "DateTime", "3000000"},
        {real(3.5), "Currency", "kr 3,50"},
        {real(0.0), "Currency", "kr 0,00"},
        {real(-0.5), "Currency", "kr -0,50"},
        {real(1234567.891), "Currency", "kr 1" + nbsp + "234" + nbsp + "567,89"},
        {real(999.995), "Currency", "kr 1" + nbsp + "000,00"},
        {real(12.5), "Double", "12,5"},
        {real(12.0), "Double", "12"},
        {real(-6.3), "Double", "-6,3"},
        {real(0.1), "Double", "0,1"},
        {real(1e20), "Double", "1E+20"},
        {real(1e-5), "Double", "1E-05"},
        {real(0.1 + 0.2), "Double", "0,30000000000000004"},
        {real(static_cast<double>(1.27413E-10f)), "Single", "1,27413E-10"},
        {real(static_cast<double>(0.1f)), "Single", "0,1"},
        {real(2.5), "", "2,5"},
        {text("-12.3400"), "Decimal", "-12,3400"},
        {text("Sommer-cup ÆØÅ"), "Text", "Sommer-cup ÆØÅ"},
        {text("a.b"), "Memo", "a.b"},
        {text(""), "Memo", ""},
        {blob(std::string("\x00\xab", 2)), "Binary", "00ab"},
        {blob(std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)), "GUID",
         "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
    };
    for (const auto& c : cases) {
        Field f = displayField(c.cell, c.type);
        EXPECT_EQ(f.asString, c.shown) << c.type;
        EXPECT_FALSE(f.isNull);
    }
}

TEST(DisplayText, MissingValueIsEmpty) {
    for (const char* type : {"Long", "Text", "DateTime", "Currency", "Boolean", ""}) {
        // A cell left at its defaults stands for null. The type makes no difference then: a
        // Boolean gives empty text, not Nei, and a Currency no kr.
        Field f = displayField(sql::Cell{}, type);
        EXPECT_EQ(f.asString, "");
        EXPECT_TRUE(f.isNull);
    }
}

}  // namespace
}  // namespace vz::data
