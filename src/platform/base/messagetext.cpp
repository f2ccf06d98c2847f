#include "messagetext.h"

#include <QList>

#include <algorithm>

QString MessageWithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// What stands for the elided middle of a text: the ellipsis the box shows,
// or the words a screen reader says, from the characters left out.
using Elision = QString (*)(QStringView omitted);

QString ShownElision(QStringView)
{
    return QStringLiteral(" … ");
}

QString SpokenElision(QStringView omitted)
{
    return QStringLiteral(" (%1 Zeichen ausgelassen) ").arg(omitted.toUcs4().size());
}

// Both ends of a very long text, its middle elided; no surrogate pair cut.
QString ElidedMiddle(const QString& text, qsizetype head, qsizetype tail, Elision elision)
{
    if (head + tail >= text.size())
        return text;
    if (head > 0 && text[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && text[text.size() - tail].isLowSurrogate())
        --tail;
    return text.left(head) + elision(QStringView(text).mid(head, text.size() - head - tail)) + text.right(tail);
}

constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar rightToLeftIsolate(0x2067);
constexpr QChar firstStrongIsolate(0x2068);
constexpr QChar popDirectionalIsolate(0x2069);

// One paragraph of a text from outside in an isolate of its own: a pop it
// brings without its isolate closes one of ours, an isolate it leaves open
// is closed by one of ours, and the closing pop ends whatever embedding or
// override it opened.
QString IsolatedParagraph(const QString& text)
{
    qsizetype open = 0;
    qsizetype unmatchedPops = 0;
    for (QChar c : text) {
        if (c == leftToRightIsolate || c == rightToLeftIsolate || c == firstStrongIsolate)
            ++open;
        else if (c == popDirectionalIsolate && open > 0)
            --open;
        else if (c == popDirectionalIsolate)
            ++unmatchedPops;
    }
    return QString(unmatchedPops + 1, firstStrongIsolate) + text + QString(open + 1, popDirectionalIsolate);
}

// A paragraph separator ends every isolate: each paragraph gets its own.
QString Isolated(const QString& text)
{
    QString isolated;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].direction() != QChar::DirB)
            continue;
        isolated += IsolatedParagraph(text.mid(start, i - start));
        if (i < text.size())
            isolated += text[i];
        start = i + 1;
    }
    return isolated;
}

// Break opportunities in long runs without a space, so the box can wrap
// them instead of growing past the screen.
QString Wrappable(const QString& text)
{
    constexpr qsizetype longestRun = 60;
    QString shown;
    qsizetype run = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > longestRun && !c.isLowSurrogate()) {
            shown += QChar(0x200B);
            run = 1;
        }
        shown += c;
    }
    return shown;
}

// The box takes a paragraph's direction from the first letter in it, and
// looks into isolates for it: a paragraph whose first letter is not a
// left-to-right one begins with a left-to-right mark, so that the German
// sentence reads from left to right whatever the field holds.
QString LeftToRight(const QString& text)
{
    constexpr QChar leftToRightMark(0x200E);
    QString shown;
    bool looking = true;
    for (QChar c : text) {
        if (looking && (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)) {
            shown += leftToRightMark;
            looking = false;
        } else if (looking && c.direction() == QChar::DirL) {
            looking = false;
        }
        shown += c;
        if (c.direction() == QChar::DirB)
            looking = true;
    }
    return shown;
}

// The characters that only steer the layout: direction marks, embeddings,
// overrides and isolates, and the zero-width space. Spoken, they are
// nothing at best; espeak-ng drops the minus sign of "-5" after an isolate.
QString WithoutLayoutControls(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u == 0x200B || u == 0x200E || u == 0x200F || u == 0x061C
            || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (!control)
            plain += c;
    }
    return plain;
}

// A message split about the text from outside it quotes, if it quotes one
// (else all of it is `before`).
struct MessageParts {
    QString before;
    QString argument;
    QString after;
    bool quoted = false;
};

// With its full stop; a field may hold any text, a hundred thousand
// characters among them, and of such a message both ends are kept, its
// middle elided.
MessageParts PartsOf(const Exception& error, Elision elision)
{
    const QString full = MessageWithFullStop(error.Message());
    MessageParts parts;
    parts.quoted = error.ArgumentAt() >= 0 && error.ArgumentAt() + error.ArgumentLength() <= full.size();
    const qsizetype at = parts.quoted ? error.ArgumentAt() : full.size();
    const qsizetype length = parts.quoted ? error.ArgumentLength() : 0;
    parts.before = full.left(at);
    parts.argument = full.mid(at, length);
    parts.after = full.mid(at + length);
    constexpr qsizetype kept = 500;
    if (full.size() > 2 * kept + 100) {
        if (parts.quoted)
            parts.argument = ElidedMiddle(parts.argument, std::max<qsizetype>(0, kept - parts.before.size()),
                                          std::max<qsizetype>(0, kept - parts.after.size()), elision);
        else
            parts.before = ElidedMiddle(parts.before, kept, kept, elision);
    }
    return parts;
}

} // namespace

QString ShownMessage(const Exception& error)
{
    MessageParts parts = PartsOf(error, ShownElision);
    // What the user typed cannot turn the sentence around it: direction
    // controls in it act only inside its isolate.
    if (parts.quoted)
        parts.argument = Isolated(parts.argument);
    return LeftToRight(Wrappable(parts.before + parts.argument + parts.after));
}

QString SpokenMessage(const Exception& error)
{
    const MessageParts parts = PartsOf(error, SpokenElision);
    return WithoutLayoutControls(parts.before + parts.argument + parts.after);
}
