// Holds the error box's message text to what it promises, whatever a field
// holds: the spoken form carries no character that only steers the layout;
// the shown form adds only isolates, left-to-right marks and break
// opportunities to the message's characters, in their order, unless its
// middle is elided; neither cuts a surrogate pair. Any breach aborts.
//
// The first byte picks the error: even, a message of the rest's text; odd,
// a format and its argument, split at the first zero byte (the integer
// message as the format where there is none). The rest is UTF-8.

#include "platform/base/messagetext.h"
#include "platform/base/runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Breach(const char* what, const QString& message)
{
    std::fprintf(stderr, "%s for '%s' (%lld characters)\n", what, message.left(200).toUtf8().constData(),
                 qlonglong(message.size()));
    std::abort();
}

bool LayoutControl(char16_t u)
{
    return u == 0x200B || u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// What the shown form may add: isolates, the left-to-right mark and the
// zero-width space; removed from the message as well, where it holds them.
QString WithoutAddedMarks(QString text)
{
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200B || u == 0x200E || (u >= 0x2066 && u <= 0x2069);
    });
    return text;
}

bool PairsWhole(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
            return false;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return false;
    }
    return true;
}

// Whether `shown` is a head of `full` and a tail of it around one ellipsis.
bool HeadEllipsisTail(const QString& shown, const QString& full)
{
    const QString ellipsis = QStringLiteral(" … ");
    for (qsizetype at = shown.indexOf(ellipsis); at >= 0; at = shown.indexOf(ellipsis, at + 1)) {
        const QStringView head = QStringView(shown).left(at);
        const QStringView tail = QStringView(shown).mid(at + ellipsis.size());
        if (head.size() + tail.size() <= full.size() && full.startsWith(head) && full.endsWith(tail))
            return true;
    }
    return false;
}

void Check(const Exception& error)
{
    const QString full = MessageWithFullStop(error.Message());
    const QString shown = ShownMessage(error);
    const QString spoken = SpokenMessage(error);
    for (QChar c : spoken)
        if (LayoutControl(c.unicode()))
            Breach("a layout control spoken", full);
    if (!PairsWhole(shown) || !PairsWhole(spoken))
        Breach("a surrogate pair cut", full);
    // Elided only beyond 1 100 characters, and there not always: a quoted
    // text short enough is kept whole beside a long sentence.
    const bool mayBeElided = full.size() > 1100;
    const QString plainShown = WithoutAddedMarks(shown);
    const QString plainFull = WithoutAddedMarks(full);
    if (plainShown != plainFull && !(mayBeElided && HeadEllipsisTail(plainShown, plainFull)))
        Breach("the shown message not the message's characters", full);
    QString plainSpoken = full;
    plainSpoken.removeIf([](QChar c) { return LayoutControl(c.unicode()); });
    if (spoken != plainSpoken && !(mayBeElided && spoken.contains(QStringLiteral(" Zeichen ausgelassen) "))))
        Breach("the spoken message not the message's characters", full);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        Check(Exception(text));
        return 0;
    }
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero < 0)
        Check(EConvertError(ErrorMessages::InvalidInteger, text));
    else
        Check(Exception(text.left(zero), text.mid(zero + 1)));
    return 0;
}
