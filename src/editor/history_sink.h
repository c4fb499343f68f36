#pragma once
// Where run statements are recorded. The history pane is one sink; tests and the command-line
// runner may install others.

#include <QDateTime>
#include <QString>

namespace editor {

struct HistoryEntry {
    QString sql;
    QDateTime start; // in UTC when a run stamps it
    QDateTime end;
    qint64 rows = -1;
    bool moreRows = false; // a result with rows still unfetched: "1000+ rows"
    QString profile;
    QString result;  // "Success." or the error message
    QString kind;    // the statement kind, or "ERROR" for a failed statement
    bool failed = false;
};

class IHistorySink
{
public:
    virtual ~IHistorySink() = default;
    virtual void AddToHistory(const HistoryEntry &entry) = 0;
};

// The process-wide sink (none at start).
void setHistorySink(IHistorySink *sink);
IHistorySink *historySink();

} // namespace editor
