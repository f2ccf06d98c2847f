// Holds StrToFloat and StrToInt against a second, deliberately different
// statement of what they accept: regular expressions for the grammar, digit
// strings compared as text for the ranges. Any disagreement aborts.
//
// The first byte picks the decimal separator (itself when it is ',' or '.',
// otherwise one of ',', '.' and the Arabic decimal separator); the rest is
// the field's text in UTF-8.

#include "platform/base/conversions.h"
#include "platform/base/runtime.h"

#include <QRegularExpression>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// Prints the disputed text, cut to 200 characters, with its full length and the separator in
// force, as the same text can be valid under one separator and not under another.
[[noreturn]] void Disagree(const char* what, const QString& text)
{
    std::fprintf(stderr, "disagreement (%s) on '%s' (%lld characters) with separator U+%04X\n",
                 what, text.left(200).toUtf8().constData(), qlonglong(text.size()),
                 unsigned(DecimalSeparator.unicode()));
    std::abort();
}

// The exponent's digits are read while the value is below 500: after the
// leading zeros at most three digits, or four when the first is 1 to 4.
QRegularExpression FloatGrammar(QChar separator)
{
    // Escaped because an unescaped '.' would match any character, not just the separator.
    const QString s = QRegularExpression::escape(QString(separator));
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QStringLiteral(" *([+-]?)([0-9]*)(?:%1([0-9]*))?"
                       "(?:[eE]([+-]?)(0*(?:[1-4][0-9]{3}|[0-9]{0,3})))? *")
            .arg(s)));
}

// A sign belongs to the decimal form only, so "-$1" does not match; unlike a float, an integer may
// have blanks before it but none after it.
const QRegularExpression integerGrammar(QRegularExpression::anchoredPattern(
    QStringLiteral(" *(?:([+-]?)([0-9]+)|(?:\\$|[xX]|0[xX])([0-9A-Fa-f]+))")));

// The decimal digits of the smallest value that rounds to infinity: halfway
// between the largest extended value and 2^16384, i.e. (2^65 - 1) * 2^16319.
std::string OverflowDigits()
{
    // Little-endian limbs of nine decimal digits each. A doubled limb is at most 1999999999, so
    // the carry is 0 or 1.
    constexpr uint32_t base = 1000000000;
    // 2^65 - 1 = 36893488147419103231
    std::vector<uint32_t> limbs{419103231, 893488147, 36};
    for (int i = 0; i < 16319; ++i) {
        uint32_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t doubled = uint64_t(limb) * 2 + carry;
            limb = uint32_t(doubled % base);
            carry = uint32_t(doubled / base);
        }
        // The number grows only after the loop over the limbs, since push_back there would
        // invalidate its iterators.
        if (carry)
            limbs.push_back(carry);
    }
    // The top limb is printed bare, the others padded to nine digits: without the padding, limbs
    // {5, 1} would read 15 instead of 1000000005.
    std::string digits = std::to_string(limbs.back());
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb) {
        char chunk[16];
        std::snprintf(chunk, sizeof chunk, "%09u", unsigned(*limb));
        digits += chunk;
    }
    return digits;
}

// A text of zeros alone gives an empty string, which the callers take as the value zero.
std::string StripLeadingZeros(const std::string& digits)
{
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

void CheckFloat(const QString& text)
{
    static const QRegularExpression grammars[] = {
        FloatGrammar(u','), FloatGrammar(u'.'), FloatGrammar(QChar(0x066b))};
    static const std::string overflow = OverflowDigits();
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));

    // DecimalSeparator must already be one of the three separators; anything but ',' and '.' is
    // held against the Arabic one's grammar.
    const QRegularExpression& grammar = DecimalSeparator == u',' ? grammars[0]
                                        : DecimalSeparator == u'.' ? grammars[1]
                                                                   : grammars[2];
    const QRegularExpressionMatch match = grammar.match(text);
    // The regular expression lets the mantissa be empty; the grammar does not.
    const bool separatorPresent =
        match.hasMatch() && match.capturedStart(3) >= 0;
    // The start of group 3 tells a separator with no digits after it from no separator: "," is
    // accepted as zero, "e5" is refused.
    bool expected = match.hasMatch() && (!match.captured(2).isEmpty() || separatorPresent);

    std::string reference;
    if (expected) {
        const std::string whole = match.captured(2).toStdString();
        const std::string fraction = match.captured(3).toStdString();
        const std::string exponentSign = match.captured(4).toStdString();
        const std::string exponentDigits = match.captured(5).toStdString();
        const int exponent = exponentDigits.empty() ? 0 : std::atoi(exponentDigits.c_str());

        // Compare the digits as text with the overflow threshold, aligned on
        // the position of the leading digit.
        const std::string all = whole + fraction;
        // Zero has no leading digit and cannot overflow, whatever its exponent.
        const std::string significant = StripLeadingZeros(all);
        if (!significant.empty()) {
            // The power of ten of the first significant digit: "0012,5e3" gives 4 - (5 - 3) - 1 +
            // 3 = 4, as 12500 is 1.25e4; "0,05" gives 1 - 2 - 1 = -2.
            const long leading = long(whole.size()) - long(all.size() - significant.size()) - 1
                                 + (exponentSign == "-" ? -exponent : exponent);
            const long threshold = long(overflow.size()) - 1;
            // With the leading digits aligned, text order is numeric order, even at different
            // lengths. The threshold's last digit is not 0, so a shorter prefix of it is truly
            // smaller. Equality counts as overflow because the halfway value rounds to infinity.
            if (leading > threshold || (leading == threshold && significant >= overflow))
                expected = false;
        }

        // Rebuilt with a point and with "0" for missing parts, so that strtold_l reads all of it:
        // ",5E" becomes "0.5e0". The C locale keeps the point the separator whatever locale the
        // process has.
        reference = match.captured(1).toStdString() + (whole.empty() ? "0" : whole) + "."
                    + fraction + "e" + exponentSign
                    + (exponentDigits.empty() ? "0" : exponentDigits);
    }

    try {
        const long double value = StrToFloat(text);
        if (!expected)
            Disagree("float accepted", text);
        const long double wanted = strtold_l(reference.c_str(), nullptr, cLocale);
        // Here the digit comparison found the value finite, so an infinity means that the two
        // halves of this check contradict each other.
        if (std::isinf(wanted))
            Disagree("overflow threshold", text);
        // Equality is exact, without a tolerance; the sign bit is compared apart because -0 == 0
        // holds.
        if (!(value == wanted && std::signbit(value) == std::signbit(wanted)))
            Disagree("float value", text);
    } catch (const EConvertError& error) {
        if (expected)
            Disagree("float refused", text);
        if (error.Message() != "'" + text + QStringLiteral("' ist kein gültiger Gleitkommawert"))
            Disagree("float message", text);
    }
}

void CheckInteger(const QString& text)
{
    const QRegularExpressionMatch match = integerGrammar.match(text);
    bool expected = match.hasMatch();
    int64_t wanted = 0;
    if (expected) {
        const bool hex = match.capturedStart(3) >= 0;
        const std::string significant =
            StripLeadingZeros(match.captured(hex ? 3 : 2).toStdString());
        if (hex) {
            // Eight significant digits fill 32 bits, and the upper half wraps to negative values:
            // "$FFFFFFFF" is -1. Leading zeros do not count towards the eight.
            expected = significant.size() <= 8;
            if (expected)
                wanted = int32_t(uint32_t(std::strtoul(significant.c_str(), nullptr, 16)));
        } else {
            const bool negative = match.captured(1) == "-";
            const std::string limit = negative ? "2147483648" : "2147483647";
            // At equal length, text order is numeric order, so the range is decided before any
            // conversion could overflow. The negative limit is one larger: "-2147483648" passes,
            // "2147483648" does not.
            expected = significant.size() < limit.size()
                       || (significant.size() == limit.size() && significant <= limit);
            if (expected) {
                wanted = std::strtoll(significant.c_str(), nullptr, 10);
                if (negative)
                    wanted = -wanted;
            }
        }
    }

    // Only EConvertError counts as a refusal; any other exception leaves the target uncaught.
    try {
        const int32_t value = StrToInt(text);
        if (!expected)
            Disagree("integer accepted", text);
        if (value != wanted)
            Disagree("integer value", text);
    } catch (const EConvertError& error) {
        if (expected)
            Disagree("integer refused", text);
        if (error.Message() != "'" + text + QStringLiteral("' ist kein gültiger Integerwert"))
            Disagree("integer message", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char first = char(data[0]);
    static const QChar separators[] = {u',', u'.', QChar(0x066b)};
    // Set anew for each input, before CheckFloat reads it, so no result depends on an earlier
    // input. The index uses the unsigned byte, as a plain char may be negative; 'A' is 65, and 65
    // % 3 = 2 picks the Arabic separator.
    DecimalSeparator = first == ',' || first == '.' ? QChar(QLatin1Char(first))
                                                    : separators[data[0] % 3];
    // The explicit length keeps zero bytes within the text; an input of one byte tests the empty
    // text.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    CheckFloat(text);
    CheckInteger(text);
    return 0;
}
