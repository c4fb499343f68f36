#pragma once
// Expansion of the placeholders that generated and inserted texts may hold ("%table%" …).

#include "connections/profile_store.h"

#include <QDateTime>
#include <QString>

namespace connections {

// The last connection opened, as the connection pane records it.
SecStruct &lastConnection();

QString PrepareScript(const QString &s);
// The same with every input given (tests).
QString PrepareScript(const QString &s, const SecStruct &last, const QDateTime &now);

} // namespace connections
