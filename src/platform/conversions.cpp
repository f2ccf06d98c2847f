/*
 * Keeps the system locale's decimal separator in one global, which is a full stop until
 * GetFormatSettings runs and whenever the locale's separator is not exactly one character.
 */
#include "conversions.h"

#include "runtime.h"

#include <QLocale>

QChar DecimalSeparator = QLatin1Char('.');

void GetFormatSettings()
{
    const QString separator = QLocale::system().decimalPoint();
    DecimalSeparator = separator.size() == 1 ? separator.front() : QLatin1Char('.');
}

// Placeholder until the scanners land: refuses every text.
long double StrToFloat(const QString& text)
{
    throw EConvertError(rtl::messages::InvalidFloat, text);
}

int32_t StrToInt(const QString& text)
{
    throw EConvertError(rtl::messages::InvalidInteger, text);
}
