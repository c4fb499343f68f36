/*
 * Groups history rows by exact statement text in one pass, using a hash from the text to its
 * position in the result, then sorts by count and cuts to the limit. A group's date and index come
 * from its last row, its connection and type from its first.
 */
#include "editor/top_ten.h"

#include <QHash>
#include <algorithm>

namespace editor {

QList<TopTenRow> mostUsed(const QList<HistoryRow> &rows, int limit)
{
    QList<TopTenRow> out;
    QHash<QString, qsizetype> at;
    at.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const HistoryRow &r = rows[i];
        const QString sql = r.sql();
        // The caption is "start - end …": the date is what stands before its separator (dates may
        // hold "-" themselves).
        const qsizetype cut = r.caption.indexOf(QLatin1String(" -"));
        const QString date = cut < 0 ? r.caption : r.caption.left(cut);
        auto it = at.find(sql);
        if (it == at.end()) {
            at.insert(sql, out.size());
            out.append({date, 1, sql, r.connection(), r.type(), i});
        } else {
            TopTenRow &row = out[*it];
            ++row.count;
            row.lastUsed = date;
            row.lastIndex = i;
        }
    }
    // Must follow the grouping, because sorting invalidates the positions held in the hash.
    std::sort(out.begin(), out.end(), [](const TopTenRow &a, const TopTenRow &b) {
        return a.count != b.count ? a.count > b.count : a.lastIndex > b.lastIndex;
    });
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

} // namespace editor
