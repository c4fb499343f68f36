#pragma once
// A hierarchical key/value store with the semantics of the current user's registry: keys are
// backslash paths, values are named text, expandable text or integers, and key and value names
// compare without regard to letter case. Kept in one SQLite file so that it is crash-safe and
// shared by every running program of the family.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

enum class RegType { String = 1, ExpandString = 2, Integer = 4 };

struct RegValue {
    RegType type = RegType::String;
    QString text;      // String / ExpandString
    qint64 number = 0; // Integer

    // The value as text: integers in decimal, expandable text with %VAR% references expanded.
    QString asText(bool expand = true) const;
};

class Registry
{
public:
    explicit Registry(const QString &file);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // The store every part of the program uses. Opened on first use at the default file.
    static Registry &instance();
    // Tests and tools point the process at another file (closes the current one).
    static void setDefaultFile(const QString &file);
    static QString defaultFile();

    QString file() const { return m_file; }
    // False when the file could not be opened at all (every read gives defaults, every write fails).
    bool isOpen() const { return m_db != nullptr; }
    // The last failure, naming the file and the reason; empty while all went well.
    QString lastError() const;

    // Told, on the thread that wrote, of what must reach the user: the first failed write of a store
    // and any damaged store set aside at open. Notices from before the handler was set are handed
    // to it at once. The handler must not call back into the store (it may be called while it is
    // busy); a window layer queues the text to its own thread.
    using NoticeHandler = std::function<void(const QString &)>;
    static void setNoticeHandler(NoticeHandler handler);
    // Failed writes are told again at most this often, with how many failed since (tests shorten it).
    static void setFailureNoticeInterval(int ms);
    // Texts told so far and not yet taken by a handler.
    static QStringList pendingNotices();
    // Told of every failed write, on the thread that wrote: the failure's text and how many writes
    // have failed in this process so far (a status mark counts them). The same rules as above.
    using FailureHandler = std::function<void(const QString &error, qint64 failedWrites)>;
    static void setFailureHandler(FailureHandler handler);

    // "a\b\", "\a\b" and "A\B" name the same key.
    static QString normalize(const QString &key);

    bool keyExists(const QString &key) const;
    bool createKey(const QString &key);
    bool deleteKey(const QString &key); // with everything below it
    QStringList subKeys(const QString &key) const;
    QStringList valueNames(const QString &key) const;
    bool copyKey(const QString &from, const QString &to);
    bool moveKey(const QString &from, const QString &to);

    std::optional<RegValue> value(const QString &key, const QString &name) const;
    bool valueExists(const QString &key, const QString &name) const;
    bool setValue(const QString &key, const QString &name, const RegValue &value);
    bool setString(const QString &key, const QString &name, const QString &text);
    bool setExpandString(const QString &key, const QString &name, const QString &text);
    bool setInt(const QString &key, const QString &name, qint64 number);
    bool deleteValue(const QString &key, const QString &name);
    // Many values of one key in one transaction, written in the order of their lower-case names:
    // the store then fills its pages one after another, and reads them back as fast (a key of
    // millions of values). Kept all or none.
    using NamedValue = std::pair<QString, RegValue>;
    bool setValues(const QString &key, const QList<NamedValue> &values);
    // Replaces every value of a key by those `next` hands out (it returns false after the last),
    // in strictly ascending order of their lower-case UTF-8 names. Values the key had and is not
    // given again go; values given again unchanged are not written. All or none.
    struct ValueOut {
        QByteArrayView lname, name, text;
        RegType type = RegType::String;
        qint64 number = 0;
    };
    bool replaceValues(const QString &key, const std::function<bool(ValueOut &)> &next);
    // Every value of a key, in no particular order.
    QList<QPair<QString, RegValue>> values(const QString &key) const;
    // Every value of a key in one read, handed over as it is read and in the order of the lower-case
    // names, without building a list (a key of millions of values): the name in lower case and the
    // text, both UTF-8, or the number of an integer. The views live only for the call; `visit` must
    // not use the store.
    using ValueVisitor = std::function<void(QByteArrayView lname, RegType type, QByteArrayView text,
                                            qint64 number)>;
    void visitValues(const QString &key, const ValueVisitor &visit) const;

    // Many writes in one transaction (a whole record at once): either every write of it is kept
    // or none. A batch left without commit() rolls back, and so does its outer batch.
    class Batch
    {
    public:
        // `what` names the record in failure texts ("The open tabs record"); else "The settings".
        explicit Batch(Registry &r, const QString &what = {});
        ~Batch();
        // False when a write of the batch failed or the store refused the commit; nothing is
        // kept then. Inside an outer batch, true only says that nothing failed so far.
        bool commit();

    private:
        Registry &m_r;
        bool m_done = false;
    };

    // The store's prepared statement for an SQL text (kept for the connection's life).
    static sqlite3_stmt *prepared(sqlite3 *db, const char *sql);

private:
    static QHash<sqlite3 *, QHash<const char *, sqlite3_stmt *>> &statements();
    enum class OpenResult { Ok, Damaged, Failed };
    OpenResult openFile();
    bool openReadOnly();
    void closeFile();
    void setAside();
    // Records a failed write (and the transaction it belongs to as failed); always false.
    bool fail(const QString &what);
    bool failSql(const char *what);
    static void tell(const QString &text);
    bool exec(const char *sql) const;
    bool ensureKeyLocked(const QString &norm);
    // Values in ascending order of lower-case name; with `replace`, the key's other values go.
    bool writeValues(const QString &key, bool replace, const std::function<bool(ValueOut &)> &next);
    bool copyLocked(const QString &from, const QString &to);

    QString m_file;
    sqlite3 *m_db = nullptr;
    mutable std::recursive_mutex m_mutex;
    int m_batchDepth = 0;
    bool m_txFailed = false;
    bool m_toldFailure = false;
    qint64 m_lastFailureNotice = 0; // ms since the epoch of the steady clock
    int m_failuresSinceNotice = 0;
    QString m_lastError;
    QString m_batchWhat; // what the outermost running batch writes, for failure texts
    // Keys known to exist inside the running transaction, so its writes skip re-creating them.
    // Forgotten when the transaction ends: another program may delete a key between two.
    QSet<QString> m_knownKeys;
};

} // namespace platform
