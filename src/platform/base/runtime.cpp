#include "runtime.h"

#include <cfenv>
#include <cmath>
#include <fpu_control.h>
#include <limits>

namespace {

// Extended precision, round to nearest, every exception masked: the state a
// Linux process normally starts in, set explicitly so that no library loaded
// before us can leave the geometry computing at another precision.
const bool floatingPointReady = [] {
    fpu_control_t word = _FPU_EXTENDED | _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM
                         | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    _FPU_SETCW(word);
    std::fesetround(FE_TONEAREST);
    return true;
}();

constexpr long double twoTo63 = 9223372036854775808.0L;

int64_t ToInt64(long double whole)
{
    // The negated comparison also refuses NaN.
    if (!(whole >= -twoTo63 && whole < twoTo63))
        throw EInvalidOp();
    return static_cast<int64_t>(whole);
}

} // namespace

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8())
{
}

Exception::Exception(const QString& format, const QString& argument)
    : Exception(QString(format).replace(QStringLiteral("%s"), argument))
{
    argumentAt_ = format.indexOf(QStringLiteral("%s"));
    argumentLength_ = argumentAt_ < 0 ? 0 : argument.size();
}

// What does not fit (NaN and the infinities too) the unit stores as
// 0x8000000000000000, which is -2^63 itself: a true result only for what
// rounds to -2^63, the values in [-2^63, -2^63 + 1) (-2^63 + 1/2 is a tie
// that goes to it).
void CheckRoundedToInt64Min(long double value)
{
    (void)floatingPointReady;
    if (!(value >= -twoTo63 && value < -twoTo63 + 1))
        throw EInvalidOp();
}

int64_t Trunc(long double value)
{
    return ToInt64(std::truncl(value));
}

long double FloatDivide(long double dividend, long double divisor)
{
    if (divisor == 0.0L) {
        if (dividend == 0.0L || std::isnan(dividend))
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return dividend / divisor;
}

double StoreAsDouble(long double value)
{
    const double stored = static_cast<double>(value);
    if (std::isinf(stored) && !std::isinf(value))
        throw EOverflow();
    return stored;
}
