#pragma once

// Reading a stored window description: the text form in which a window's
// properties, its controls and their event bindings are kept with the
// program, as in
//
//   object ftalvek: Tftalvek
//     Caption = 'Talvek'
//     object bzeichnen: TButton
//       Left = 576
//       OnClick = bzeichnenClick
//     end
//   end
//
// Values are integers of 32 bits (every number a window stores is one),
// 'quoted' strings (with '' for a quote and #nnn for a character by its
// code), identifiers, and sets in brackets. The parser only parses; reading
// the values into a window is TFormReader's business.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>

struct StoredIdentifier {
    QString name;
};
using StoredValue = std::variant<int32_t, QString, StoredIdentifier, QStringList>;

struct StoredProperty {
    QString name;
    StoredValue value;
};

struct StoredObject {
    QString name;
    QString className;
    QList<StoredProperty> properties;
    QList<StoredObject> children;
};

// The description in `text`; EReadError with the line for a malformed one.
StoredObject ParseDescription(const QString& text);

// Typed access for the classes that take the values; EReadError when the
// value has another kind.
int32_t StoredInteger(const StoredProperty& property);
QString StoredString(const StoredProperty& property);
QString StoredName(const StoredProperty& property);
