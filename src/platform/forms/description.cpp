/*
 * Parses the text of a window description into a tree of StoredObject by recursive descent, line
 * by line. ParseDescription reads the one root object, which reads its nested objects by the same
 * method, and then insists that nothing follows. Lines are consumed in NextLine alone, which also
 * notes the position that parse errors report. Once the tree exists, the typed accessors at the
 * end take a value out of its variant or throw.
 */
#include "description.h"

#include "platform/base/runtime.h"

#include <QRegularExpression>

namespace {

class Reader {
public:
    explicit Reader(const QString& text) : lines_(text.split(QLatin1Char('\n'))) {}

    // Reads from the header to the matching `end`, calling itself for nested objects. Properties
    // and children go to separate lists, each in the order of the text.
    StoredObject ReadObject()
    {
        static const QRegularExpression header(QStringLiteral(R"(^object\s+(\w+)\s*:\s*(\w+)$)"));
        const QRegularExpressionMatch match = header.match(NextLine());
        if (!match.hasMatch())
            Fail(QStringLiteral("'object Name: Class' erwartet"));
        StoredObject object{match.captured(1), match.captured(2), {}, {}};
        while (true) {
            // At the end of the text this is a null string, which matches neither `end` nor
            // `object `, so a missing `end` reaches NextLine below and fails there instead of
            // looping.
            const QString line = PeekLine();
            if (line == QLatin1String("end")) {
                NextLine();
                return object;
            }
            if (line.startsWith(QLatin1String("object ")))
                object.children.append(ReadObject());
            else
                object.properties.append(ReadProperty(NextLine()));
        }
    }

    void ExpectEnd()
    {
        if (!PeekLine().isNull()) {
            // PeekLine has not consumed the surplus line, so the error would otherwise name the
            // final `end`.
            current_ = next_;
            Fail(QStringLiteral("Text nach dem Ende der Beschreibung"));
        }
    }

private:
    StoredProperty ReadProperty(const QString& line)
    {
        // The first equals sign divides the line, so a value may hold more of them: Caption =
        // 'a=b' gives the name Caption and the value 'a=b'.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            Fail(QStringLiteral("'Name = Wert' erwartet"));
        return {line.left(equals).trimmed(), ReadValue(line.mid(equals + 1).trimmed())};
    }

    // The form of the text alone decides the kind: 12 is an integer, clWindow an identifier,
    // [fsBold] a set, and what is left must be a string.
    StoredValue ReadValue(const QString& text)
    {
        static const QRegularExpression integer(QStringLiteral(R"(^[-+]?\d+$)"));
        static const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
        if (integer.match(text).hasMatch())
            return ReadInteger(text);
        if (identifier.match(text).hasMatch())
            return StoredIdentifier{text};
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            QStringList members;
            // Blank members are dropped, so [] gives an empty list and not one with an empty name.
            for (const QString& member : text.mid(1, text.size() - 2).split(QLatin1Char(',')))
                if (!member.trimmed().isEmpty())
                    members.append(member.trimmed());
            return members;
        }
        return ReadString(text);
    }

    // A number beyond the range fails here, with its line, rather than
    // arriving as 0 or cut to other bits.
    int32_t ReadInteger(const QString& text)
    {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok)
            Fail(QStringLiteral("%1 liegt außerhalb von -2147483648 bis 2147483647").arg(text));
        return value;
    }

    // 'text', '' inside for a quote, #nnn between parts for a character code.
    QString ReadString(const QString& text)
    {
        // Parts follow each other without a space. 'It''s'#33 gives It's!: the doubled quote adds
        // one quote, the next single one closes the part, and 33 is the exclamation mark.
        QString result;
        qsizetype i = 0;
        while (i < text.size()) {
            if (text[i] == QLatin1Char('\'')) {
                for (++i;; ++i) {
                    if (i >= text.size())
                        Fail(QStringLiteral("nicht beendete Zeichenkette"));
                    if (text[i] == QLatin1Char('\'')) {
                        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\''))
                            result += text[++i];
                        else
                            break;
                    } else {
                        result += text[i];
                    }
                }
                ++i;
            } else if (text[i] == QLatin1Char('#')) {
                qsizetype end = ++i;
                while (end < text.size() && text[end].isDigit())
                    ++end;
                // A # without digits leaves nothing to convert, so `ok` stays false.
                bool ok = false;
                const uint code = text.mid(i, end - i).toUInt(&ok);
                if (!ok || code > 0x10FFFF)
                    Fail(QStringLiteral("ungültiger Zeichencode"));
                // A code above 0xFFFF becomes two QChars, a surrogate pair.
                result += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                i = end;
            } else {
                Fail(QStringLiteral("ungültiger Wert"));
            }
        }
        return result;
    }

    // Skips blank lines but leaves the line found unread. Null means the end of the text, never a
    // blank line; trimming also removes the carriage return of a CRLF text.
    QString PeekLine()
    {
        while (next_ < lines_.size() && lines_[next_].trimmed().isEmpty())
            ++next_;
        return next_ < lines_.size() ? lines_[next_].trimmed() : QString();
    }

    QString NextLine()
    {
        const QString line = PeekLine();
        if (line.isNull())
            Fail(QStringLiteral("unerwartetes Ende der Beschreibung"));
        // Set only after the check above, so an unexpected end is reported at the last line read.
        current_ = next_++;
        return line;
    }

    [[noreturn]] void Fail(const QString& what) const
    {
        throw EReadError(QStringLiteral("Fensterbeschreibung, Zeile %1: %2").arg(current_ + 1).arg(what));
    }

    QStringList lines_;
    qsizetype next_ = 0;
    qsizetype current_ = 0;
};

// Names the property and no line, as a StoredProperty does not keep its line.
[[noreturn]] void WrongKind(const StoredProperty& property, const char* expected)
{
    throw EReadError(QStringLiteral("Fensterbeschreibung: %1 ist kein %2").arg(property.name, QLatin1String(expected)));
}

} // namespace

StoredObject ParseDescription(const QString& text)
{
    Reader reader(text);
    StoredObject root = reader.ReadObject();
    reader.ExpectEnd();
    return root;
}

int32_t StoredInteger(const StoredProperty& property)
{
    if (const int32_t* value = std::get_if<int32_t>(&property.value))
        return *value;
    WrongKind(property, "Ganzzahlwert");
}

QString StoredString(const StoredProperty& property)
{
    if (const QString* value = std::get_if<QString>(&property.value))
        return *value;
    WrongKind(property, "Zeichenkettenwert");
}

// Identifiers have a type of their own in the variant, so a quoted 'clWindow' is refused here, as
// an unquoted caption is in StoredString.
QString StoredName(const StoredProperty& property)
{
    if (const StoredIdentifier* value = std::get_if<StoredIdentifier>(&property.value))
        return value->name;
    WrongKind(property, "Bezeichner");
}
