#include "conversions.h"

#include "runtime.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

QChar DecimalSeparator = QLatin1Char('.');

void GetFormatSettings()
{
    const QString separator = QLocale::system().decimalPoint();
    DecimalSeparator = separator.size() == 1 ? separator.front() : QLatin1Char('.');
}

namespace {

// No halfway point between two extended values has more than 11515
// significant digits, so cutting the digits after this many and standing in
// a single 1 for the dropped ones rounds exactly as the whole text would,
// while a field of a million digits costs no more than one of twelve thousand.
constexpr qsizetype keptDigits = 12000;

// An exponent beyond this already overflows or underflows for every mantissa
// we pass on, and keeps the text we hand to strtold short.
constexpr qint64 exponentClamp = 100000;

bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

qsizetype SkipSpaces(const QString& text, qsizetype i)
{
    while (i < text.size() && text[i] == u' ')
        ++i;
    return i;
}

[[noreturn]] void InvalidFloat(const QString& text)
{
    throw EConvertError(ErrorMessages::InvalidFloat, text);
}

[[noreturn]] void InvalidInteger(const QString& text)
{
    throw EConvertError(ErrorMessages::InvalidInteger, text);
}

// Takes a '+' or '-' at `i`, if there is one; whether it was '-'.
bool TakeSign(const QString& text, qsizetype& i)
{
    if (i >= text.size() || (text[i] != u'+' && text[i] != u'-'))
        return false;
    return text[i++] == u'-';
}

// A decimal number as read: its significant digits without leading zeros,
// the value being digits * 10^scale; `sticky` when digits beyond those
// kept were not all zeros.
struct Decimal {
    std::string digits;
    qint64 scale = 0;
    bool sticky = false;
};

// The digits and the separator from `i` on; false when there is neither.
bool ReadMantissa(const QString& text, qsizetype& i, Decimal& number)
{
    bool anyMantissa = false;
    bool separatorSeen = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (IsDigit(c)) {
            anyMantissa = true;
            if (separatorSeen)
                --number.scale;
            if (number.digits.empty() && c == u'0')
                continue;
            if (qsizetype(number.digits.size()) < keptDigits) {
                number.digits.push_back(char(c.unicode()));
            } else {
                ++number.scale;
                number.sticky = number.sticky || c != u'0';
            }
        } else if (c == DecimalSeparator && !separatorSeen) {
            anyMantissa = true;
            separatorSeen = true;
        } else {
            break;
        }
    }
    return anyMantissa;
}

// An exponent from `i` on, if one starts there: 'e' or 'E', a sign, digits.
// Digits are taken only while the exponent is below 500; whatever digit
// follows then is left for the caller to refuse.
int ReadExponent(const QString& text, qsizetype& i)
{
    if (i >= text.size() || (text[i] != u'e' && text[i] != u'E'))
        return 0;
    ++i;
    const bool negative = TakeSign(text, i);
    int exponent = 0;
    while (i < text.size() && exponent < 500 && IsDigit(text[i])) {
        exponent = exponent * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    return negative ? -exponent : exponent;
}

// The value of a number of at least one significant digit, through
// strtold; infinite where it overflows.
long double ValueOf(bool negative, Decimal number)
{
    if (number.sticky) {
        number.digits.push_back('1');
        --number.scale;
    }
    // Without a decimal point the text reads the same in every C locale,
    // so strtold's locale dependence cannot change the value.
    std::string normal;
    normal.reserve(number.digits.size() + 10);
    if (negative)
        normal.push_back('-');
    normal += number.digits;
    normal.push_back('e');
    normal += std::to_string(std::clamp(number.scale, -exponentClamp, exponentClamp));
    return std::strtold(normal.c_str(), nullptr);
}

} // namespace

long double StrToFloat(const QString& text)
{
    qsizetype i = SkipSpaces(text, 0);
    const bool negative = TakeSign(text, i);
    Decimal number;
    if (!ReadMantissa(text, i, number))
        InvalidFloat(text);
    number.scale += ReadExponent(text, i);
    if (SkipSpaces(text, i) != text.size())
        InvalidFloat(text);

    if (number.digits.empty())
        return negative ? -0.0L : 0.0L;
    const long double value = ValueOf(negative, std::move(number));
    if (std::isinf(value))
        InvalidFloat(text);
    return value;
}

int32_t StrToInt(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = SkipSpaces(text, 0);

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (hex) {
        if (i == n)
            InvalidInteger(text);
        uint32_t pattern = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0)
                InvalidInteger(text);
            if (significant > 0 || digit != 0) {
                if (++significant > 8)
                    InvalidInteger(text);
                pattern = pattern << 4 | uint32_t(digit);
            }
        }
        return int32_t(pattern);
    }

    const bool negative = TakeSign(text, i);
    if (i == n)
        InvalidInteger(text);
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            InvalidInteger(text);
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit)
            InvalidInteger(text);
    }
    return int32_t(negative ? -magnitude : magnitude);
}
