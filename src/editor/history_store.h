#pragma once
// The SQL history: every statement run, kept in "ZQV\History". A writer thread stores entries as
// they come, a few at a time in one transaction, so a killed program keeps its history and a script
// of many statements is not held up by the store.

#include "editor/history_sink.h"

#include <QObject>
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
    // Replaces the rows by the stored history.
    void LoadHistory();
    // Empties the history and the store.
    void clear();
    // Removes rows (indexes into rows()) and rewrites the store.
    void removeRows(QList<int> indexes);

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

private:
    void writeAll();
    void writerLoop();

    mutable std::recursive_mutex m_mutex;
    QList<HistoryRow> m_rows;
    // Entries not yet stored: rows m_stored … m_rows.size() - 1.
    int m_stored = 0;
    std::mutex m_writeMutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    bool m_stop = false;
    bool m_writing = false;
    std::thread m_writer;
};

} // namespace editor

Q_DECLARE_METATYPE(editor::HistoryRow)
