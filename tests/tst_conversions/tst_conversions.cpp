/*
 * Feeds texts to StrToFloat and StrToInt and checks either the exact value that comes back or the
 * exact message of the EConvertError thrown. Data slots supply the rows, and the matching test
 * slot runs the conversion through Refusal, which turns a throw into a value that can be compared.
 * Floats are compared bit-sharp, sign of zero included, against long double constants. The decimal
 * separator is a global, DecimalSeparator, so the float tests set it before they convert. The
 * expected values assume a long double with a 64-bit significand.
 */
#include "platform/base/conversions.h"
#include "platform/base/runtime.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Starts with the closing quote, so a test builds the full message as "'" + text + this tail: for
// the text 1.5 that gives '1.5' followed by the words.
const QString floatMessage = QStringLiteral("' ist kein gültiger Gleitkommawert");
const QString integerMessage = QStringLiteral("' ist kein gültiger Integerwert");

// The message an EConvertError carries, or nothing when the text passed.
template <typename Convert>
std::optional<QString> Refusal(Convert convert)
{
    // Only EConvertError counts as a refusal. Another exception type passes through here and ends
    // the test as an unexpected exception.
    try {
        convert();
    } catch (const EConvertError& error) {
        return error.Message();
    }
    return std::nullopt;
}

// %La prints a long double in hexadecimal without rounding, so two values that differ only in
// their last bit look different in a failure message.
QByteArray Hex(long double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%La", value);
    return buffer;
}

// Equal values with equal signs, so that -0 and 0 count as different.
bool Same(long double a, long double b)
{
    // The comparison alone holds 0 and -0 equal, which is why the sign bits are compared too. A
    // NaN equals nothing, so it can't pass here.
    return a == b && std::signbit(a) == std::signbit(b);
}

// Exactly 1 + 2^-64, the midpoint between 1 and the next long double, 1 + 2^-63. With all 64
// decimal places given it is a true tie; changing the last digit decides the rounding.
const QString halfwayAboveOne =
    QStringLiteral("1,0000000000000000000542101086242752217003726400434970855712890625");
constexpr long double nextAboveOne = 0x1.0000000000000002p0L;

QString Repeat(char c, qsizetype count)
{
    return QString(count, QLatin1Char(c));
}

// 2^-exponent written out exactly: the digits of 5^exponent, exponent places
// after the separator.
QString ExactPowerOfHalf(int exponent, QChar separator)
{
    // The number is kept in limbs of nine decimal digits, the lowest first, so that it can be
    // printed without a division of the whole.
    constexpr uint32_t base = 1000000000;
    std::vector<uint32_t> limbs{1};
    // Thirteen fives at a time, because 5^13 = 1220703125 still fits in 32 bits: a limb below 10^9
    // times that, plus the carry, stays well inside 64 bits. For the exponent 16446 this makes
    // 1265 rounds of 13 and a last one of a single five.
    for (int left = exponent; left > 0; left -= 13) {
        uint64_t factor = 1;
        for (int i = 0; i < std::min(left, 13); ++i)
            factor *= 5;
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t product = limb * factor + carry;
            limb = uint32_t(product % base);
            carry = product / base;
        }
        // The carry left over is below the factor, but 5^13 is larger than the base, so it may
        // need two new limbs rather than one.
        for (; carry > 0; carry /= base)
            limbs.push_back(uint32_t(carry % base));
    }
    // The highest limb is printed as it is, the lower ones padded to nine digits; without the
    // padding, the zeros inside the number would be lost and its digits would move up.
    QString digits = QString::number(limbs.back());
    for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb)
        digits += QString::number(*limb).rightJustified(9, u'0');
    // For the exponent 4 the digits are 625, one short of four places, so one zero goes in front:
    // 0,0625. The exponent must be at least 1; 5^n then has at most n digits, and the count of
    // zeros can't be negative.
    return "0" + QString(separator) + Repeat('0', exponent - digits.size()) + digits;
}

} // namespace

// Qt Test finds a slot's rows by its name with _data added and runs the slot once for each row, so
// the two names must be changed together.
class tst_conversions : public QObject {
    Q_OBJECT

private slots:
    void floatAccepted_data();
    void floatAccepted();
    void floatRefused_data();
    void floatRefused();
    void integerAccepted_data();
    void integerAccepted();
    void integerRefused_data();
    void integerRefused();
    void exactMessages_data();
    void exactMessages();
    void separatorFromTheEnvironment();
};

// Run by ctest under several locales: the separator is the one the user's
// settings give, read when the settings are read.
void tst_conversions::separatorFromTheEnvironment()
{
    const QString locale = qEnvironmentVariable("LC_ALL");
    // Without the variable there is nothing to compare the separator with, so a plain run skips
    // this slot instead of failing.
    if (locale.isEmpty())
        QSKIP("run with LC_ALL set");
    // Must come before both comparisons: it is what sets DecimalSeparator from the environment,
    // replacing whatever an earlier row left there.
    GetFormatSettings();
    QCOMPARE(DecimalSeparator, locale.startsWith(QLatin1String("de")) ? QLatin1Char(',') : QLatin1Char('.'));
    QCOMPARE(StrToFloat(QStringLiteral("1") + DecimalSeparator + QStringLiteral("5")), 1.5L);
}

void tst_conversions::floatAccepted_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<long double>("expected");
    const QChar comma = u',';
    const QChar point = u'.';

    QTest::newRow("plain") << comma << "2" << 2.0L;
    QTest::newRow("exponent zero") << comma << "2e0" << 2.0L;
    QTest::newRow("plus") << comma << "+2" << 2.0L;
    QTest::newRow("spaces around") << comma << "  2  " << 2.0L;
    // An e with no digits after it, signed or not, counts as an exponent of zero.
    QTest::newRow("exponent without digits") << comma << "2e" << 2.0L;
    QTest::newRow("exponent sign only") << comma << "1e+" << 1.0L;
    QTest::newRow("negative exponent sign only") << comma << "2E-" << 2.0L;
    // A separator is enough to make a number, even with no digit on either side. Without it, as in
    // "e5" among the refused rows, the text fails.
    QTest::newRow("lone separator") << comma << "," << 0.0L;
    QTest::newRow("signed lone separator") << comma << "-," << -0.0L;
    QTest::newRow("lone separator with exponent") << comma << ",e7" << 0.0L;
    QTest::newRow("leading separator") << comma << ",5" << 0.5L;
    QTest::newRow("trailing separator") << comma << "5," << 5.0L;
    QTest::newRow("negative fraction") << comma << "-1,5" << -1.5L;
    QTest::newRow("point separator") << point << "-1.5" << -1.5L;
    QTest::newRow("lone point") << point << "." << 0.0L;
    QTest::newRow("negative zero") << comma << "-0" << -0.0L;
    // The digits give -12.34, and the exponent -2 moves that to -0.1234.
    QTest::newRow("zeros and spaces") << comma << "  -0012,3400e-2  " << -0.1234L;
    QTest::newRow("zero with large exponent") << comma << "0,000e499" << 0.0L;

    // The compiler rounds these literals correctly, so they are the reference.
    QTest::newRow("one tenth") << comma << "0,1" << 0.1L;
    QTest::newRow("one tenth with point") << point << "0.1" << 0.1L;
    QTest::newRow("thirty digits") << comma << "123456789012345678901234567890"
                                   << 123456789012345678901234567890.0L;
    QTest::newRow("pi") << point << "3.14159265358979323846264338327950288"
                        << 3.14159265358979323846264338327950288L;
    // Of the two neighbours of the tie, 1 is the one whose last significand bit is 0, so it wins.
    // The next row raises the 64th decimal place by one and must go up.
    QTest::newRow("halfway rounds to even") << comma << halfwayAboveOne << 1.0L;
    QTest::newRow("just above halfway")
        << comma << "1,0000000000000000000542101086242752217003726400434970855712890626"
        << nextAboveOne;

    // Digits are read while the exponent is below 500.
    QTest::newRow("exponent 499") << comma << "1e499" << 1e499L;
    QTest::newRow("exponent 500") << comma << "1e500" << 1e500L;
    QTest::newRow("exponent 600") << comma << "1e600" << 1e600L;
    // After 400 the exponent is still below 500, so one more digit is taken and gives 4000. In the
    // same way 499 becomes 4999, the largest exponent that can be written.
    QTest::newRow("exponent 4000") << comma << "1e4000" << 1e4000L;
    // The 1 stands at decimal place 4999, so the exponent cancels it exactly. Neither part may be
    // judged for range on its own.
    QTest::newRow("exponent 4999 scaled") << comma << "0," + Repeat('0', 4998) + "1e4999" << 1.0L;
    QTest::newRow("exponent with leading zeros") << comma << "1e0004932" << 1e4932L;
    QTest::newRow("largest power of ten") << comma << "1e4932" << 1e4932L;
    // Lies less than half a step above LDBL_MAX and so rounds down to it. The refused row "just
    // above overflow" differs by one in the last digit and rounds out of range.
    QTest::newRow("just below overflow")
        << comma << "1,1897314953572317650535e4932" << LDBL_MAX;
    QTest::newRow("subnormal") << comma << "1e-4950" << 1e-4950L;
    // 2^-16445 is the smallest positive value of the 80-bit format.
    QTest::newRow("smallest subnormal") << comma << "3,6451995318824746025e-4951"
                                        << 0x1p-16445L;
    // Over 11000 significant digits, all of which decide the rounding.
    QTest::newRow("halfway below the smallest subnormal")
        << comma << ExactPowerOfHalf(16446, comma) << 0.0L;
    // 2^-16446 is half the smallest subnormal and ties to the even neighbour, zero. One more digit
    // after its last place breaks the tie upwards.
    QTest::newRow("just above halfway below the smallest subnormal")
        << comma << ExactPowerOfHalf(16446, comma) + "1" << 0x1p-16445L;
    // Too small a value is accepted as zero, keeping its sign, whereas too large a value is
    // refused.
    QTest::newRow("underflow to zero") << comma << "1e-4999" << 0.0L;
    QTest::newRow("negative underflow") << comma << "-1e-4999" << -0.0L;

    // The rows from here on are long enough to show up a fixed buffer or a limit on the digits
    // considered.
    QTest::newRow("100000 leading spaces") << comma << Repeat(' ', 100000) + "7" << 7.0L;
    QTest::newRow("100000 leading zeros") << comma << Repeat('0', 100000) + "7" << 7.0L;
    QTest::newRow("100000 trailing spaces") << comma << "7" + Repeat(' ', 100000) << 7.0L;
    QTest::newRow("100000 fraction digits to zero")
        << comma << "0," + Repeat('0', 100000) + "1" << 0.0L;
    QTest::newRow("100000 nines round up") << comma << "0," + Repeat('9', 100000) << 1.0L;
    QTest::newRow("halfway and 100000 zeros")
        << comma << halfwayAboveOne + Repeat('0', 100000) << 1.0L;
    // A single 1 after 100000 zeros must still break the tie, so dropped digits have to be
    // remembered at least as being non-zero.
    QTest::newRow("halfway and a far digit")
        << comma << halfwayAboveOne + Repeat('0', 100000) + "1" << nextAboveOne;
    // The digits alone make 10^4999, far above LDBL_MAX, and only the exponent brings them back to
    // 1. Overflow may be decided only after scaling.
    QTest::newRow("100000 integer digits scaled down")
        << point << "1" + Repeat('0', 4999) + "." + Repeat('0', 95000) + "e-4999" << 1.0L;
}

void tst_conversions::floatAccepted()
{
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    QFETCH(long double, expected);
    // Set for every row, since the previous row may have left the other separator behind.
    DecimalSeparator = separator;
    long double actual = 0;
    const auto refusal = Refusal([&] { actual = StrToFloat(text); });
    QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
    QVERIFY2(Same(actual, expected), Hex(actual) + " instead of " + Hex(expected));
}

// Texts that must throw, whether from their form or from their range. The expected message is
// built from the text, so the rows carry none.
void tst_conversions::floatRefused_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("text");
    const QChar comma = u',';
    const QChar point = u'.';

    QTest::newRow("empty") << comma << "";
    QTest::newRow("spaces only") << comma << "   ";
    QTest::newRow("sign only") << comma << "-";
    QTest::newRow("exponent only") << comma << "e5";
    QTest::newRow("two signs") << comma << "+-1";
    QTest::newRow("two exponent signs") << comma << "1e+-1";
    QTest::newRow("space inside") << comma << "1 5";
    QTest::newRow("space before exponent") << comma << "1 e5";
    QTest::newRow("space after sign") << comma << "- 1";
    QTest::newRow("two separators") << comma << "1,,5";
    QTest::newRow("separator in exponent") << comma << "1e1,5";
    QTest::newRow("point when comma") << comma << "1.5";
    QTest::newRow("comma when point") << point << "1,5";
    QTest::newRow("grouping") << point << "1,000.5";
    // Reading stops once the exponent has reached 500, and the 0 left over is trailing text, which
    // makes the whole refused. With -5000 it is the same, although the value would only underflow
    // to zero.
    QTest::newRow("exponent 5000 stops at 500") << comma << "1e5000";
    QTest::newRow("exponent 6000 stops at 600") << comma << "1e6000";
    QTest::newRow("exponent -5000 stops at -500") << comma << "1e-5000";
    QTest::newRow("exponent 49999") << comma << "1e49999";
    QTest::newRow("overflow") << comma << "1e4933";
    QTest::newRow("just above overflow") << comma << "1,1897314953572317650536e4932";
    QTest::newRow("negative overflow") << comma << "-2e4932";
    // The C library's strtold takes inf, nan and hexadecimal floats, so these rows fail if a text
    // is handed to it unchecked.
    QTest::newRow("inf") << point << "inf";
    QTest::newRow("nan") << point << "NAN";
    QTest::newRow("hex float") << point << "0x1p3";
    QTest::newRow("dollar") << point << "$10";
    QTest::newRow("tab before") << comma << "\t1";
    QTest::newRow("newline after") << comma << "1\n";
    QTest::newRow("carriage return") << comma << "\r1";
    // The literal holds three characters, 1, NUL and 5. The conversion must not stop at the NUL
    // and accept the 1, and the message must contain all three.
    QTest::newRow("nul inside") << comma << QStringLiteral("1\u00005");
    QTest::newRow("no-break space") << comma << QStringLiteral("\u00a01");
    QTest::newRow("ideographic space") << comma << QStringLiteral("1\u3000");
    // Unicode counts these as decimal digits, and QChar::isDigit says yes to them; only 0 to 9 are
    // accepted.
    QTest::newRow("arabic-indic digit") << comma << QStringLiteral("\u0661");
    QTest::newRow("fullwidth digit") << comma << QStringLiteral("1\uff12");
    QTest::newRow("arabic-indic exponent") << comma << QStringLiteral("1e\u0665");
    QTest::newRow("cyrillic e") << comma << QStringLiteral("1\u04355");
    QTest::newRow("letter") << comma << QStringLiteral("\u00df");
    QTest::newRow("emoji") << comma << QStringLiteral("1\U0001F600");
    QTest::newRow("lone surrogate") << comma << QString(QChar(0xd800)) + "1";

    QTest::newRow("100000 digits overflow") << comma << "1" + Repeat('0', 99999);
    QTest::newRow("100000 digits then letter") << comma << Repeat('1', 100000) + "x";
    QTest::newRow("100000 spaces") << comma << Repeat(' ', 100000);
}

void tst_conversions::floatRefused()
{
    QFETCH(QChar, separator);
    QFETCH(QString, text);
    DecimalSeparator = separator;
    // The result is dropped, as only the throw matters here.
    const auto message = Refusal([&] { StrToFloat(text); });
    QVERIFY2(message, "accepted");
    QCOMPARE(*message, "'" + text + floatMessage);
}

void tst_conversions::integerAccepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int32_t>("expected");

    QTest::newRow("plain") << "30" << 30;
    QTest::newRow("leading spaces") << "   30" << 30;
    QTest::newRow("plus") << "+30" << 30;
    QTest::newRow("minus") << " -30" << -30;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative zero") << "-0" << 0;
    QTest::newRow("leading zeros") << "0030" << 30;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit in an int, and the minus sign would
    // be applied only after the literal.
    QTest::newRow("smallest") << "-2147483648" << int32_t(-2147483647 - 1);
    QTest::newRow("largest with zeros") << "000000000002147483647" << 2147483647;
    QTest::newRow("dollar") << "$1E" << 30;
    QTest::newRow("x") << "x1E" << 30;
    QTest::newRow("X") << "X1e" << 30;
    QTest::newRow("0x") << "0x1E" << 30;
    QTest::newRow("0X") << " 0X1e" << 30;
    QTest::newRow("hex zero") << "$0" << 0;
    // Eight hexadecimal digits are taken as the 32 bits of the result, so the top bit makes it
    // negative: $FFFFFFFF is -1, while the same value in decimal would be too large.
    QTest::newRow("hex all ones") << "$FFFFFFFF" << -1;
    QTest::newRow("hex sign bit") << "$80000000" << int32_t(-2147483647 - 1);
    QTest::newRow("hex largest") << "0x7fffffff" << 2147483647;
    // Leading zeros don't count towards the eight digits. $100000000, with nine significant ones,
    // is among the refused rows.
    QTest::newRow("hex nine digits with zero") << "$000000001" << 1;
    QTest::newRow("100000 leading zeros") << Repeat('0', 100000) + "7" << 7;
    QTest::newRow("hex 100000 leading zeros") << "$" + Repeat('0', 100000) + "1F" << 31;
    QTest::newRow("100000 leading spaces") << Repeat(' ', 100000) + "-7" << -7;
}

void tst_conversions::integerAccepted()
{
    QFETCH(QString, text);
    QFETCH(int32_t, expected);
    int32_t actual = 0;
    const auto refusal = Refusal([&] { actual = StrToInt(text); });
    QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
    QCOMPARE(actual, expected);
}

void tst_conversions::integerRefused_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("spaces only") << "  ";
    // Unlike a float, an integer may have spaces in front but none behind.
    QTest::newRow("trailing space") << "30 ";
    QTest::newRow("plus only") << "+";
    QTest::newRow("two minus") << "--1";
    QTest::newRow("space after sign") << "- 1";
    QTest::newRow("too large") << "2147483648";
    QTest::newRow("too small") << "-2147483649";
    // Beyond 64 bits as well, so an accumulator that wraps round could not hide the overflow.
    QTest::newRow("twenty digits") << "99999999999999999999";
    QTest::newRow("fraction") << "1.0";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("prefix only") << "0x";
    QTest::newRow("dollar only") << "$";
    QTest::newRow("x only") << "x";
    // A sign and a hexadecimal prefix exclude each other, for plus as for minus.
    QTest::newRow("signed dollar") << "-$1F";
    QTest::newRow("signed 0x") << "-0x1F";
    QTest::newRow("plus 0x") << "+0x1F";
    QTest::newRow("two prefixes") << "$0x1";
    QTest::newRow("two dollars") << "$$1";
    QTest::newRow("space after prefix") << "$ 1";
    QTest::newRow("not a hex digit") << "$1G";
    QTest::newRow("nine significant hex digits") << "$100000000";
    QTest::newRow("prefix inside") << "01x1";
    QTest::newRow("tab before") << "\t1";
    QTest::newRow("no-break space") << QStringLiteral("\u00a01");
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663");
    QTest::newRow("fullwidth hex digit") << QStringLiteral("$\uff21");
    // A string of one NUL character, not an empty one.
    QTest::newRow("nul") << QString(QChar(0));
    QTest::newRow("100000 digits") << Repeat('1', 100000);
    QTest::newRow("100000 trailing spaces") << "7" + Repeat(' ', 100000);
}

void tst_conversions::integerRefused()
{
    QFETCH(QString, text);
    const auto message = Refusal([&] { StrToInt(text); });
    QVERIFY2(message, "accepted");
    QCOMPARE(*message, "'" + text + integerMessage);
}

// The whole message spelt out, with the field's text exactly as given.
void tst_conversions::exactMessages_data()
{
    QTest::addColumn<bool>("asFloat");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty float") << true << "" << "'' ist kein gültiger Gleitkommawert";
    QTest::newRow("float with spaces")
        << true << "  1 2 " << "'  1 2 ' ist kein gültiger Gleitkommawert";
    // The text must go into the message as data: used as a format, %s would be replaced or read an
    // argument that isn't there.
    QTest::newRow("float with placeholder")
        << true << "%s" << "'%s' ist kein gültiger Gleitkommawert";
    QTest::newRow("empty integer") << false << "" << "'' ist kein gültiger Integerwert";
    QTest::newRow("integer with space") << false << "30 " << "'30 ' ist kein gültiger Integerwert";
    QTest::newRow("integer with umlaut") << false << "ä" << "'ä' ist kein gültiger Integerwert";
}

void tst_conversions::exactMessages()
{
    QFETCH(bool, asFloat);
    QFETCH(QString, text);
    QFETCH(QString, message);
    DecimalSeparator = u',';
    // The two lambdas have different types, but both calls give an optional QString, so the
    // conditional can choose between them.
    const auto refusal =
        asFloat ? Refusal([&] { StrToFloat(text); }) : Refusal([&] { StrToInt(text); });
    QVERIFY2(refusal, "accepted");
    QCOMPARE(*refusal, message);
}

QTEST_APPLESS_MAIN(tst_conversions)
#include "tst_conversions.moc"
