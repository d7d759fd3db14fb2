/*
 * Converts between numbers and text in the forms the program's files and lists use. Val works out
 * the extent of a leading decimal by scanning it itself and then hands that span to
 * std::from_chars. Results too large or too small for a double become infinity or zero, depending
 * on the decimal magnitude. StrTo takes the shortest round-trip digits from std::to_chars and
 * rewrites the scientific form as a plain decimal inside a middle range; Str wraps StrTo into a
 * QString. NthField and InStr count from 1 and answer "" or 0 when nothing is found.
 */
#include "text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace platform {

namespace {

// Only ASCII 0 to 9 count, whatever the locale.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The sign is consumed here and left out of the span passed to from_chars, then reapplied at the
// end. As an example, "  -12.5e3xyz" parses the span "12.5e3" and returns -12500; anything after
// the number is ignored.
double Val(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t intDigits = 0;  // significant digits before the point
    bool anyDigit = false;
    while (i < n && isDigit(text[i])) {
        // Leading zeros are not significant, so "00120" gives intDigits = 3.
        if (intDigits > 0 || text[i] != '0') ++intDigits;
        anyDigit = true;
        ++i;
    }
    std::size_t leadingFractionZeros = 0;
    bool fractionNonZero = false;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            // This counts only the zeros before the first nonzero fraction digit, so ".0045" gives
            // 2.
            if (!fractionNonZero) {
                if (text[i] == '0')
                    ++leadingFractionZeros;
                else
                    fractionNonZero = true;
            }
            anyDigit = true;
            ++i;
        }
    }
    // Text such as "", "-", "." or "e5" has no mantissa digit and yields 0.
    if (!anyDigit) return 0.0;
    const std::size_t mantissaEnd = i;
    std::size_t end = mantissaEnd;
    long long exponent = 0;  // saturated, only used to tell overflow from underflow
    // The exponent is taken only when a digit follows. "3e" and "3e+" therefore leave end at the
    // mantissa and read as 3.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) {
            expNegative = text[j] == '-';
            ++j;
        }
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) {
                // Once the exponent reaches 100000000 it stops growing, though its remaining
                // digits are still consumed. This keeps the value far from long long overflow
                // while still telling huge from tiny.
                if (exponent < 100000000) exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            if (expNegative) exponent = -exponent;
            end = j;
        }
    }
    double value = 0.0;
    const auto [ptr, ec] =
        std::from_chars(text.data() + mantissaStart, text.data() + end, value, std::chars_format::general);
    (void)ptr;
    // For "123e400", intDigits = 3 gives magnitude 2 + 400 = 402, so the result is infinity. For
    // "0.00012e-400", three leading fraction zeros give -3 - 1 - 400 = -404, so the result is 0.
    if (ec == std::errc::result_out_of_range) {
        // Decimal magnitude of the first significant digit decides the direction.
        long long magnitude = 0;
        if (intDigits > 0)
            magnitude = static_cast<long long>(intDigits) - 1 + exponent;
        else if (fractionNonZero)
            magnitude = -static_cast<long long>(leadingFractionZeros) - 1 + exponent;
        else
            magnitude = -1;  // all zeros
        value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    // Applying the sign afterwards keeps "-0" as -0.0 and turns "-1e999" into minus infinity.
    return negative ? -value : value;
}

// At most size characters are written; a shorter buffer silently cuts the text. The returned view
// points into buffer.
std::string_view StrTo(char* buffer, std::size_t size, double value) {
    const auto copy = [&](const char* from, const char* to) {
        const auto n = std::min(static_cast<std::size_t>(to - from), size);
        std::copy_n(from, n, buffer);
        return std::string_view(buffer, n);
    };
    // The shortest digits that read back to the same double, as d.ddde+x; "inf" and
    // "nan" as they are, 0 and -0 as "0" and "-0" (the sign must survive a round trip).
    std::array<char, 32> sci{};
    // Zero uses the general form so that it prints "0" or "-0" rather than an exponent form.
    const auto format = value == 0.0 ? std::chars_format::general : std::chars_format::scientific;
    const char* sciEnd = std::to_chars(sci.data(), sci.data() + sci.size(), value, format).ptr;
    const double magnitude = std::abs(value);
    // Because this is written as a negated range test, NaN also takes the early exit, since every
    // comparison with NaN is false. Infinity is outside the range and takes it too.
    if (value == 0.0 || !(magnitude >= 1e-5 && magnitude < 1e15)) return copy(sci.data(), sciEnd);

    // Inside that range the same digits are written out around the decimal point.
    const char* p = sci.data();
    std::array<char, 48> plain{};
    char* out = plain.data();
    if (*p == '-') *out++ = *p++;
    std::array<char, 24> digits{};
    std::size_t count = 0;
    // This gathers the significant digits of d.ddd and skips the point. A shortest double needs at
    // most 17 digits, so 24 places suffice.
    for (; *p != 'e'; ++p)
        if (isDigit(*p)) digits[count++] = *p;
    ++p;
    if (*p == '+') ++p;
    int exponent = 0;
    std::from_chars(p, sciEnd, exponent);
    // For 1.5e-3, digits "15" and exponent -3 give "0." followed by two zeros and then "15", that
    // is "0.0015".
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        out = std::copy_n(digits.data(), count, out);
    } else {
        // For 1.25e+2 this writes "125". For 1e+5 it writes "1" padded with zeros to "100000". For
        // 1.2345e+1 it writes "12", then ".345".
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        for (std::size_t i = 0; i < integerDigits; ++i) *out++ = i < count ? digits[i] : '0';
        if (count > integerDigits) {
            *out++ = '.';
            out = std::copy(digits.data() + integerDigits, digits.data() + count, out);
        }
    }
    return copy(plain.data(), out);
}

// Str gives 32 bytes, which is more than the 20 characters of the longest qint64, sign included.
std::string_view StrTo(char* buffer, std::size_t size, qint64 value) {
    const auto result = std::to_chars(buffer, buffer + size, value);
    return std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

QString Str(qint64 value) {
    std::array<char, 32> buffer{};
    const auto s = StrTo(buffer.data(), buffer.size(), value);
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QString Str(double value) {
    std::array<char, 64> buffer{};
    const auto s = StrTo(buffer.data(), buffer.size(), value);
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Every separator starts a new field, so in "a,,b" field 2 is "" and field 3 is "b". An empty
// field cannot be told apart from a field beyond the last one, and n below 1 also gives "".
std::string_view NthField(std::string_view text, char separator, qint64 n) {
    if (n < 1) return {};
    std::size_t start = 0;
    for (qint64 field = 1;; ++field) {
        const std::size_t stop = text.find(separator, start);
        if (field == n)
            return text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (stop == std::string_view::npos) return {};
        start = stop + 1;
    }
}

// Qt's 0-based index is shifted by one, so a match at the start gives 1 and no match gives 0.
qint64 InStr(const QString& text, const QString& find) {
    const qsizetype pos = text.indexOf(find, 0, Qt::CaseInsensitive);
    return pos < 0 ? 0 : pos + 1;
}

}  // namespace platform
