#pragma once
// The field list file of "Show or hide fields": one line per field, "NAME=Y" (visible) or "NAME=N".

#include <QList>
#include <QPair>
#include <QString>

namespace editor {

using FieldState = QPair<QString, bool>; // field name, visible

void saveFieldList(const QString &file, const QList<FieldState> &fields);
// Sets each field from the last line that contains its name: the character after the name and
// "=" decides ("Y" visible). Fields no line names keep their state; a missing file changes nothing.
void loadFieldList(const QString &file, QList<FieldState> &fields);

// The blob viewer's "Filter": every character whose code modulo 256 is 9 or less goes.
QString filterBlobText(const QString &text);

} // namespace editor
