#pragma once
// Text and number functions in the forms the program's files and lists use.
#include <QString>
#include <QtGlobal>
#include <string_view>

namespace platform {

// The decimal number at the start of the text ("." as separator, optional sign and
// exponent; leading blanks and tabs skipped), 0 when none starts it. A magnitude
// too large for a double gives +/-infinity.
double Val(std::string_view text);

// Plain decimal: "-" when negative, then digits.
QString Str(qint64 value);
// The shortest digits that read back to the same double, "." as separator: plain
// decimals for magnitudes from 1e-5 up to below 1e15 ("100000", "0.0001"), the
// exponent form outside ("1e+21", "1e-07"); 0 and -0 as "0" and "-0".
QString Str(double value);
std::string_view StrTo(char* buffer, std::size_t size, double value);
std::string_view StrTo(char* buffer, std::size_t size, qint64 value);

// The n-th piece (from 1) of text split at every occurrence of separator; "" beyond the last.
std::string_view NthField(std::string_view text, char separator, qint64 n);

// 1-based position of the first occurrence of find, letter case ignored; 0 when absent.
qint64 InStr(const QString& text, const QString& find);

}  // namespace platform
