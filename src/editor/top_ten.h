#pragma once
// The history condensed into one row per distinct statement text, most used first.

#include "editor/history_store.h"

namespace editor {

struct TopTenRow {
    QString lastUsed;   // the latest entry's caption, cut before its " -"
    qint64 count = 0;
    QString sql;
    QString connection; // of the first entry
    QString type;       // of the first entry (its icon)
    qsizetype lastIndex = -1;
};

// Rows in history order (oldest first) in; at most `limit` rows out, by count, ties latest first.
QList<TopTenRow> mostUsed(const QList<HistoryRow> &rows, int limit = 1000);

} // namespace editor
