#pragma once
// How a value of a result is turned into the text a grid shows and AsString gives, following the
// Access column type kept as the declared type. The window's texts are Norwegian, so values are shown
// the way Access shows them under Norwegian regional settings:
//   whole numbers        decimal digits, '-' before a negative value ("-3")
//   Single, Double       shortest text that reads back as the value, decimal comma ("12,5")
//   DateTime             "dd.MM.yyyy HH:mm:ss"; only "dd.MM.yyyy" at midnight; only "HH:mm:ss" on
//                        day zero (30.12.1899), as Access's general date format does
//   Currency             "kr 1 234,50": two decimals, no-break space between thousands
//   Boolean              "Ja" / "Nei"
//   Decimal              the exact number with the column's scale, decimal comma ("-12,3400")
//   GUID                 "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//   Binary, OLE          lower-case hex
//   Text, Memo           the text itself
// A missing value is the empty text.
#include <string>

#include "ado.h"
#include "sql/statement_runner.h"

namespace vz::data {

Field displayField(const sql::Cell& cell, const std::string& declaredType);

std::string formatDateTime(double days);
std::string formatCurrency(double amount);
std::string formatReal(double value, bool single);

}  // namespace vz::data
