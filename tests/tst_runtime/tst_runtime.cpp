// Round, which stores through the x87 unit, against the rule it must keep
// (the nearest integer, halves to the even one, EInvalidOp where the result
// leaves the signed 64-bit range): edge cases by hand, and ten million
// inputs compared with the routine it replaced, nearbyintl and a range check.
// Trunc at the ends of the same range.

#include "platform/base/runtime.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

namespace {

using Result = std::optional<int64_t>;

Result Rounded(long double value)
{
    try {
        return Round(value);
    } catch (const EInvalidOp&) {
        return std::nullopt;
    }
}

Result Truncated(long double value)
{
    try {
        return Trunc(value);
    } catch (const EInvalidOp&) {
        return std::nullopt;
    }
}

// The routine Round replaced.
Result RoundedBefore(long double value)
{
    const long double whole = std::nearbyintl(value);
    if (!(whole >= -0x1p63L && whole < 0x1p63L))
        return std::nullopt;
    return static_cast<int64_t>(whole);
}

QByteArray Text(long double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%La", value);
    return buffer;
}

QByteArray Text(Result result)
{
    return result ? QByteArray::number(qlonglong(*result)) : QByteArray("EInvalidOp");
}

// An 80-bit pattern as the unit reads it: 64 bits of significand, then sign
// and exponent; unnormals and pseudo-NaNs included.
long double FromBits(uint64_t significand, uint16_t signAndExponent)
{
    long double value = 0;
    std::memcpy(&value, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<char*>(&value) + sizeof significand, &signAndExponent, sizeof signAndExponent);
    return value;
}

} // namespace

Q_DECLARE_METATYPE(long double)
Q_DECLARE_METATYPE(Result)

class tst_runtime : public QObject {
    Q_OBJECT

private slots:
    void round_data();
    void round();
    void roundAsBeforeOnTenMillionInputs();
    void trunc_data();
    void trunc();
};

void tst_runtime::round_data()
{
    QTest::addColumn<long double>("value");
    QTest::addColumn<Result>("expected");
    constexpr long double two63 = 0x1p63L;
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const Result invalid = std::nullopt;
    QTest::newRow("0") << 0.0L << Result(0);
    QTest::newRow("-0") << -0.0L << Result(0);
    QTest::newRow("0.5 to the even 0") << 0.5L << Result(0);
    QTest::newRow("1.5 to 2") << 1.5L << Result(2);
    QTest::newRow("2.5 to 2") << 2.5L << Result(2);
    QTest::newRow("-2.5 to -2") << -2.5L << Result(-2);
    QTest::newRow("-3.5 to -4") << -3.5L << Result(-4);
    QTest::newRow("112.5 to 112") << 112.5L << Result(112);
    QTest::newRow("-37.5 to -38") << -37.5L << Result(-38);
    QTest::newRow("just below 0.5") << std::nextafterl(0.5L, 0.0L) << Result(0);
    QTest::newRow("just above 0.5") << std::nextafterl(0.5L, 1.0L) << Result(1);
    QTest::newRow("just above -2.5") << std::nextafterl(-2.5L, 0.0L) << Result(-2);
    QTest::newRow("just below -2.5") << std::nextafterl(-2.5L, -3.0L) << Result(-3);
    QTest::newRow("smallest denormal") << LDBL_TRUE_MIN << Result(0);
    QTest::newRow("negative denormal") << -LDBL_TRUE_MIN << Result(0);
    QTest::newRow("2^62 + 1/2, a tie") << 0x1p62L + 0.5L << Result(int64_t{1} << 62);
    QTest::newRow("2^62 + 3/2, a tie") << 0x1p62L + 1.5L << Result((int64_t{1} << 62) + 2);
    QTest::newRow("2^63 - 1") << two63 - 1 << Result(most);
    QTest::newRow("2^63 - 1/2 goes to the even 2^63") << two63 - 0.5L << invalid;
    QTest::newRow("2^63") << two63 << invalid;
    QTest::newRow("2^64") << 0x1p64L << invalid;
    QTest::newRow("-2^63") << -two63 << Result(least);
    QTest::newRow("-2^63 + 1/2 goes to the even -2^63") << -two63 + 0.5L << Result(least);
    QTest::newRow("-2^63 + 1") << -two63 + 1 << Result(least + 1);
    QTest::newRow("-2^63 + 3/2 goes to the even -2^63 + 2") << -two63 + 1.5L << Result(least + 2);
    QTest::newRow("-2^63 - 1") << -two63 - 1 << invalid;
    QTest::newRow("-2^64") << -0x1p64L << invalid;
    QTest::newRow("largest") << LDBL_MAX << invalid;
    QTest::newRow("infinity") << std::numeric_limits<long double>::infinity() << invalid;
    QTest::newRow("-infinity") << -std::numeric_limits<long double>::infinity() << invalid;
    QTest::newRow("NaN") << std::numeric_limits<long double>::quiet_NaN() << invalid;
    QTest::newRow("-NaN") << -std::numeric_limits<long double>::quiet_NaN() << invalid;
}

void tst_runtime::round()
{
    QFETCH(long double, value);
    QFETCH(Result, expected);
    QCOMPARE(Text(Rounded(value)), Text(expected));
    QCOMPARE(Text(RoundedBefore(value)), Text(expected));
}

// Values of every magnitude from 2^-3 to 2^67; ties k + 1/2 of every
// magnitude up to 2^63 and their neighbours; all of it with both signs;
// and, more seldom (most of them fail, and a failure costs an exception),
// random 80-bit patterns and unnormals.
void tst_runtime::roundAsBeforeOnTenMillionInputs()
{
    std::mt19937_64 random(20261218);
    int64_t inputs = 0;
    int differences = 0;
    QByteArray first;
    const auto check = [&](long double value) {
        ++inputs;
        const Result now = Rounded(value), before = RoundedBefore(value);
        if (now != before && ++differences == 1)
            first = Text(value) + ": " + Text(now) + " where it was " + Text(before);
    };
    while (inputs < 10'000'000) {
        const uint64_t bits = random();
        const uint16_t top = uint16_t(random());
        const int exponent = int(random() % 71) - 3;
        const long double value = std::ldexp(static_cast<long double>(bits | (uint64_t{1} << 63)), exponent - 63);
        check(top & 1 ? value : -value);
        // k + 1/2 for a k below 2^(magnitude), and its neighbours.
        const int magnitude = int(random() % 63) + 1;
        const long double tie = static_cast<long double>(bits >> (64 - magnitude)) + 0.5L;
        for (const long double near : {tie, std::nextafterl(tie, 0.0L), std::nextafterl(tie, 0x1p64L)}) {
            check(near);
            check(-near);
        }
        if ((top & 0x70) == 0) {
            check(FromBits(bits, top));
            // The significand's leading bit clear, at an exponent near the
            // integers' range.
            check(FromBits(bits & ~(uint64_t{1} << 63), uint16_t(0x3fff + exponent) | (top & 0x8000)));
        }
    }
    QVERIFY2(differences == 0, qPrintable(QStringLiteral("%1 differences, the first %2")
                                              .arg(differences)
                                              .arg(QString::fromLatin1(first))));
}

void tst_runtime::trunc_data()
{
    QTest::addColumn<long double>("value");
    QTest::addColumn<Result>("expected");
    constexpr long double two63 = 0x1p63L;
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const Result invalid = std::nullopt;
    QTest::newRow("2.75 to 2") << 2.75L << Result(2);
    QTest::newRow("-2.75 to -2") << -2.75L << Result(-2);
    QTest::newRow("2^63 - 1/2 to 2^63 - 1") << two63 - 0.5L << Result(most);
    QTest::newRow("2^63") << two63 << invalid;
    QTest::newRow("-2^63 - 1/2 to -2^63") << -two63 - 0.5L << Result(least);
    QTest::newRow("-2^63 - 1") << -two63 - 1 << invalid;
    QTest::newRow("infinity") << std::numeric_limits<long double>::infinity() << invalid;
    QTest::newRow("NaN") << std::numeric_limits<long double>::quiet_NaN() << invalid;
}

// Toward zero, and EInvalidOp where the result leaves the signed 64-bit
// range, 2^63 itself among it.
void tst_runtime::trunc()
{
    QFETCH(long double, value);
    QFETCH(Result, expected);
    QCOMPARE(Text(Truncated(value)), Text(expected));
}

QTEST_APPLESS_MAIN(tst_runtime)

#include "tst_runtime.moc"
