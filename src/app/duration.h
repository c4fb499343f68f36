#pragma once
#include <QDateTime>
#include <QString>

namespace app {

// " 1s 250ms", "1y 2m", "" for no time at all: whole units between two moments.
QString DurationText(const QDateTime &start, const QDateTime &end);
QString DurationText(qint64 milliseconds);

} // namespace app
