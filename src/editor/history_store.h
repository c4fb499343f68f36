#pragma once
// The SQL history: every statement run, kept in "ZQV\History". A writer thread stores entries as
// they come, a few at a time in one transaction, so a killed program keeps its history and a script
// of many statements is not held up by the store.

#include "editor/history_sink.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace editor {

struct HistoryRow {
    QString caption;    // start, end and duration
    QStringList sub;    // SQL text, type, result, connection
    QString sql() const { return sub.value(0); }
    QString type() const { return sub.value(1); }
    QString result() const { return sub.value(2); }
    QString connection() const { return sub.value(3); }
};

class HistoryStore : public QObject, public IHistorySink
{
    Q_OBJECT
public:
    static constexpr const char *kKey = "ZQV\\History";

    explicit HistoryStore(QObject *parent = nullptr);
    ~HistoryStore() override;
    // Waits until every added entry is in the store.
    void flush();

    // From any thread; the row is stored before this returns.
    void AddToHistory(const HistoryEntry &entry) override;
    void AddToHistory(const QString &cmd, const QDateTime &dt, qint64 len, const QString &err,
                      const QString &connection);
    HistoryRow add(const HistoryRow &row);

    QList<HistoryRow> rows() const;
    int count() const;
    // One row (an empty one past the end); a list's model reads these instead of keeping a copy
    // of its own, so that a delete does not copy the whole history.
    HistoryRow row(int i) const;
    // Replaces the rows by the stored history.
    void LoadHistory();
    // Empties the history and the store.
    void clear();
    // Removes rows (indexes into rows()) at once; the store is rewritten in the background. Only
    // from the thread the store's lists live on.
    void removeRows(QList<int> indexes);
    // What the last LoadHistory set aside (damaged entries, absurd counts); empty when all was sound.
    QString loadWarning() const;
    // Rows from this one on are not in the store: its last write failed (a full disk, say). They are
    // written with the next entry if the store takes them then. count() while all is stored.
    int unsavedFrom() const;
    // Why the last write failed; empty after a write that succeeded.
    QString writeError() const;

    static QString caption(const QDateTime &start, const QDateTime &end);
    static HistoryRow makeRow(const QString &cmd, const QDateTime &start, const QDateTime &end, qint64 len,
                              const QString &err, const QString &connection);
    // "EXEC : 3 " … one line per type.
    QString analyze() const;
    static const QStringList &analyzedTypes();

signals:
    // Queued to the receivers' threads.
    void appended(const editor::HistoryRow &row);
    void reloaded();
    // Around each range of rows that removeRows takes out, highest first (on the caller's thread).
    void aboutToRemove(int first, int last);
    void removed(int first, int last);
    // LoadHistory found damaged entries and skipped them.
    void damaged(const QString &warning);
    // A write failed, or succeeded after failing: unsavedFrom() changed (queued, from the writer).
    void savedChanged();

private:
    bool appendPending(const QList<HistoryRow> &rows);
    bool rewrite(const QList<HistoryRow> &rows, QList<HistoryRow> &foreign);
    void writerLoop();
    bool hasWork() const;

    mutable std::recursive_mutex m_mutex;
    QList<HistoryRow> m_rows;
    // Entries not yet stored: rows m_stored … m_rows.size() - 1.
    int m_stored = 0;
    std::mutex m_writeMutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    bool m_stop = false;
    bool m_writing = false;
    // The whole list must be written again (after a delete or clear); bumped by each request.
    bool m_rewrite = false;
    int m_generation = 0;
    // A write failed: wait for the next entry before trying again (the store told the user).
    bool m_failedIdle = false;
    // Places in the store this program has seen or written (all below m_storeSeen), except those
    // another program appended at in between: entries there are kept when this one rewrites.
    int m_storeSeen = 0;
    QSet<int> m_foreignPlaces;
    QList<HistoryRow> m_foreign;
    QString m_loadWarning;
    QString m_writeError;
    std::thread m_writer;
};

} // namespace editor

Q_DECLARE_METATYPE(editor::HistoryRow)
