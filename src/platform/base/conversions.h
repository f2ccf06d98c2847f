#pragma once

// The runtime's text-to-number conversions, with exactly the grammar that the
// program's fields accept; the C and Qt parsers each accept other texts
// (tabs, grouping, "inf", hexadecimal floats), so the scanners here decide
// acceptance themselves.
//
// They never show anything: an invalid text raises EConvertError with the
// text, exactly as given, in the message.

#include <QChar>
#include <QString>

#include <cstdint>

// The decimal separator of the user's regional settings. Read from the
// system locale at start; the application object reads it again whenever
// the locale changes.
extern QChar DecimalSeparator;
void GetFormatSettings();

// Leading and trailing spaces, an optional sign, digits with at most one
// DecimalSeparator (a lone separator reads as 0), an optional exponent whose
// digits may be missing and are read only while it is below 500. The value
// correctly rounded to the extended format, underflowing quietly to zero;
// EConvertError for any other text or a value beyond the extended range.
long double StrToFloat(const QString& text);

// Leading spaces, then a signed decimal number or a $, x, X, 0x, 0X
// hexadecimal 32-bit pattern, and nothing after it. EConvertError otherwise.
int32_t StrToInt(const QString& text);
