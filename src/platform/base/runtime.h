#pragma once

// The runtime library the program is written against: its exceptions with
// their German messages, and the arithmetic that an x87 unit with invalid
// operation, division by zero and overflow unmasked would give. We never
// unmask real traps (a SIGFPE cannot be turned into an exception safely);
// the few places that can fault check by hand and throw what the trap would.
//
// Nothing here shows anything: a message reaches the user only through the
// application object, which catches what escapes an event handler.

#include <QString>

#include <cstdint>
#include <exception>
#include <limits>

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the geometry needs the 80-bit extended format as long double");

// The German texts of the runtime's errors, as its string table holds them.
namespace ErrorMessages {
inline const QString InvalidOp = QStringLiteral("Ungültige Gleitkommaoperation");
inline const QString ZeroDivide = QStringLiteral("Gleitkommadivision durch Null");
inline const QString Overflow = QStringLiteral("Gleitkommaüberlauf");
inline const QString InvalidFloat = QStringLiteral("'%s' ist kein gültiger Gleitkommawert");
inline const QString InvalidInteger = QStringLiteral("'%s' ist kein gültiger Integerwert");
inline const QString OutOfMemory = QStringLiteral("Zu wenig Arbeitsspeicher");
inline const QString WindowDeviceContext =
    QStringLiteral("Fehler beim Erstellen des Fenster-Gerätekontexts");
} // namespace ErrorMessages

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    // The message with every "%s" replaced by the argument, as the runtime's
    // formatted constructors do.
    Exception(const QString& format, const QString& argument);

    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // Where the argument, a text from outside, stands in the message (its
    // first occurrence there); -1 without one.
    qsizetype ArgumentAt() const { return argumentAt_; }
    qsizetype ArgumentLength() const { return argumentLength_; }

private:
    QString message_;
    QByteArray utf8_;
    qsizetype argumentAt_ = -1;
    qsizetype argumentLength_ = 0;
};

class EConvertError : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
// What a failed allocation (std::bad_alloc) is shown as.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception(ErrorMessages::OutOfMemory) {}
};

class EMathError : public Exception { using Exception::Exception; };
class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError(ErrorMessages::InvalidOp) {}
};
class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError(ErrorMessages::ZeroDivide) {}
};
class EOverflow : public EMathError {
public:
    EOverflow() : EMathError(ErrorMessages::Overflow) {}
};

// EInvalidOp unless the value lies where the x87 integer store's answer
// for what does not fit, -2^63, is the true result. Out of line, in the unit
// that sets the rounding mode: every caller of Round links it in.
void CheckRoundedToInt64Min(long double value);

// To the nearest integer, halves to the even one; EInvalidOp when the result
// does not fit a signed 64-bit integer, as the x87 integer store faults.
// Inline, so that the geometry's loops keep their operands in the unit's
// registers: a call would spill them all to memory at every coordinate.
inline int64_t Round(long double value)
{
    // One x87 integer store, which rounds in the mode the runtime sets (to
    // nearest, ties to even), without saving and restoring the
    // floating-point environment as nearbyintl does at every call.
    int64_t result;
    asm("fistpll %0" : "=m"(result) : "t"(value) : "st");
    if (result == std::numeric_limits<int64_t>::min()) [[unlikely]]
        CheckRoundedToInt64Min(value);
    return result;
}

// Toward zero; EInvalidOp outside the signed 64-bit range.
int64_t Trunc(long double value);

// Division as the unmasked unit does it: EZeroDivide for a finite dividend
// over zero, EInvalidOp for 0/0.
long double FloatDivide(long double dividend, long double divisor);

// Storing an extended value into a double: rounded to nearest, and
// EOverflow where the double range ends.
double StoreAsDouble(long double value);

// A stored window description that cannot be read.
class EReadError : public Exception { using Exception::Exception; };
