/*
 * Keeps a tree of keys with typed values in one SQLite file, with the keys in reg_keys and the
 * values in reg_values. Rows are found by lower-case copies (lpath, lname), while path and name
 * keep the spelling that was written. A write locks m_mutex, opens a Batch, changes its rows and
 * commits; nested batches join the outermost transaction, and one failure makes that whole
 * transaction roll back. The same thread locks m_mutex repeatedly on these paths, so it has to be
 * recursive. Failures go through fail() to tell(), which queues notices until a handler is set.
 */
#include "platform/registry.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QHash>
#include <QPair>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDateTime>
#include <QStandardPaths>
#include <QUrl>
#include <sqlite3.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Guarded, like the file name below, by g_instanceMutex.
std::unique_ptr<Registry> g_instance;
QString g_defaultFile;
std::mutex g_instanceMutex;

// Guards both handlers and the pending notices; handlers are called after it is released.
std::mutex g_noticeMutex;
std::atomic<int> g_failureNoticeMs{60000};

// Counts on the steady clock, so setting the system time neither hides nor repeats a failure
// notice.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
Registry::NoticeHandler g_noticeHandler;
QStringList g_pendingNotices;
Registry::FailureHandler g_failureHandler;
// Counts over the whole process, while m_failuresSinceNotice belongs to one store.
std::atomic<qint64> g_failedWrites{0};

QString lower(const QString &s) { return s.toLower(); }

// Every key below `lpath` lies in [lpath + '\', lpath + ']') since ']' follows '\' in code order.
QString rangeLow(const QString &lpath) { return lpath.isEmpty() ? QString() : lpath + '\\'; }
// For "a\b" the range runs from "a\b\" to "a\b]": "a\b\x" lies inside, the key itself and its
// sibling "a\bc" outside. An empty path gives a range that starts at the empty string and so
// covers the keys from the root down.
QString rangeHigh(const QString &lpath) { return lpath.isEmpty() ? QString(QChar(0xFFFF)) : lpath + ']'; }

// Borrows the store's prepared statement for an SQL text and resets it when done.
class Stmt
{
public:
    // The statement is shared through the cache: two live objects on the same SQL literal would
    // drive one sqlite3_stmt and disturb each other, so loops build theirs inside the body and let
    // it go before the next round.
    Stmt(sqlite3 *db, const char *sql) : m_s(Registry::prepared(db, sql)) {}
    ~Stmt()
    {
        if (m_s) {
            // A SELECT left before its last row keeps its read open until the reset; clearing the
            // bindings keeps old values from reaching the next user of the statement.
            sqlite3_reset(m_s);
            sqlite3_clear_bindings(m_s);
        }
    }
    bool ok() const { return m_s != nullptr; }
    sqlite3_stmt *handle() const { return m_s; }
    Stmt &bind(int i, const QString &v)
    {
        // The UTF-8 copy dies when this method returns, so SQLite is told to take its own copy
        // (SQLITE_TRANSIENT).
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(m_s, i, u.constData(), u.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt &bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_s, i, v);
        return *this;
    }
    // A statement that could not be prepared reports an error here, so callers that only look at
    // run() or step() need no check of their own.
    int step() { return m_s ? sqlite3_step(m_s) : SQLITE_ERROR; }
    bool run()
    {
        const int rc = step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    QString text(int col) const
    {
        // The text is asked for before its length: sqlite3_column_text may convert the column to
        // UTF-8, and the byte count must be that of the converted form.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_s, col));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_s, col)) : QString();
    }
    qint64 int64(int col) const { return sqlite3_column_int64(m_s, col); }
    // Valid until the next step.
    QByteArrayView bytes(int col) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_s, col));
        return p ? QByteArrayView(p, sqlite3_column_bytes(m_s, col)) : QByteArrayView();
    }

private:
    sqlite3_stmt *m_s = nullptr;
};

// Replaces %NAME% by the variable's value: with HOME set to /home/u, "%HOME%/x" gives "/home/u/x".
// An unknown name stays as written with its percent signs, a variable set to nothing gives
// nothing, and inserted text is not searched again.
QString expandEnvironment(const QString &text)
{
    static const QRegularExpression ref(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QByteArray name = m.captured(1).toLocal8Bit();
        out += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData())
                                                           : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

} // namespace

QString RegValue::asText(bool expand) const
{
    switch (type) {
    case RegType::Integer:
        return QString::number(number);
    case RegType::ExpandString:
        return expand ? expandEnvironment(text) : text;
    case RegType::String:
        break;
    }
    return text;
}

// Opens the store, and tries once more with a new file when the old one is damaged. If that fails
// too, it falls back to reading only; if even this is impossible, m_db stays null and the object
// still works, with reads finding nothing and writes failing.
Registry::Registry(const QString &file) : m_file(file)
{
    const QString folder = QFileInfo(file).absolutePath();
    // Has to be asked before mkpath, which would make the folder exist in either case.
    const bool made = !QFileInfo::exists(folder);
    QDir().mkpath(folder);
    // The store holds connection strings and history: only its owner may look into its folder. That is
    // the program's own folder or one made for the store here; a shared folder the store was put in
    // (a store given as /tmp/x.sqlite) keeps its mode, or everyone else would lose it.
    const QString ownFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/fennic";
    if (made || QFileInfo(folder).canonicalFilePath() == QFileInfo(ownFolder).canonicalFilePath())
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OpenResult r = openFile();
    if (r == OpenResult::Damaged) {
        closeFile();
        setAside();
        r = openFile();
    }
    if (r != OpenResult::Ok) {
        // The message belongs to the connection, so it is fetched before closeFile() drops it.
        // SQLite leaves no connection at all when it cannot allocate one.
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        closeFile();
        // Settings on a read-only medium can still be read; only changes are lost, and the user is told.
        m_toldFailure = true;
        // The message below counts as the first failure notice, so writes that fail right after
        // opening stay quiet until the interval has passed.
        m_lastFailureNotice = steadyMs();
        if (openReadOnly())
            m_lastError = QStringLiteral("The settings store %1 is read-only (%2): changes will not be kept.")
                              .arg(QDir::toNativeSeparators(m_file), why);
        else
            m_lastError = QStringLiteral("The settings store %1 cannot be opened: %2")
                              .arg(QDir::toNativeSeparators(m_file), why);
        tell(m_lastError);
    }
}

bool Registry::openReadOnly()
{
    if (!QFileInfo(m_file).isFile())
        return false;
    // Encoded as a URL, so that a "?", "#" or "%" in the path is not taken for the start of the
    // query or an escape.
    const QByteArray path = QUrl::fromLocalFile(m_file).toEncoded();
    // Without a writable folder SQLite cannot make its shared-memory file; an immutable open needs none.
    for (const char *query : {"?mode=ro", "?mode=ro&immutable=1"}) {
        // Opening alone proves little, since SQLite reads the file on first use. The two queries
        // force that read and also check that the expected tables and columns are there.
        if (sqlite3_open_v2((path + query).constData(), &m_db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
            exec("SELECT lpath, path FROM reg_keys LIMIT 1") &&
            exec("SELECT lpath, lname, name, type, data FROM reg_values LIMIT 1"))
            return true;
        // A failed open can still leave a connection object behind, which must be closed before
        // the next attempt overwrites m_db.
        closeFile();
    }
    return false;
}

Registry::OpenResult Registry::openFile()
{
    // Every use of the connection holds m_mutex, so SQLite's own locking per call would only cost
    // time (a tenth of reading a large key).
    // SQLite makes the -wal and -shm files itself on first use: they must never exist readable by
    // others, not even for a moment.
    const mode_t oldMask = ::umask(077);
    const int rc = sqlite3_open_v2(m_file.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    OpenResult result = OpenResult::Ok;
    // Looks at the error of the latest SQLite call on this connection, so it must be asked before
    // another call is made.
    auto damaged = [this] {
        const int e = sqlite3_errcode(m_db);
        return e == SQLITE_NOTADB || e == SQLITE_CORRUPT;
    };
    if (rc != SQLITE_OK || !m_db) {
        // A file that cannot be opened is not called damaged: it may be a matter of access rights,
        // and the constructor moves only damaged files out of the way.
        result = OpenResult::Failed;
    } else {
        // Another process holding the write lock is waited for up to 10 seconds before a statement
        // fails as busy.
        sqlite3_busy_timeout(m_db, 10000);
        // The first statement that reads the file, so a file that is no database at all shows up
        // here.
        if (!exec("PRAGMA journal_mode=WAL")) {
            result = damaged() ? OpenResult::Damaged : OpenResult::Failed;
        } else {
            // With a write-ahead log this level spares a sync at each commit. A power cut may lose
            // the latest commits but does not break the file.
            exec("PRAGMA synchronous=NORMAL");
            // WITHOUT ROWID stores the rows in primary key order, so a key's values and the range
            // below a key are read in one sweep. The data column has no declared type and keeps
            // integers and texts as they were bound.
            const bool made =
                exec("CREATE TABLE IF NOT EXISTS reg_keys(lpath TEXT PRIMARY KEY, path TEXT NOT NULL)"
                     " WITHOUT ROWID") &&
                exec("CREATE TABLE IF NOT EXISTS reg_values(lpath TEXT NOT NULL, lname TEXT NOT NULL,"
                     " name TEXT NOT NULL, type INTEGER NOT NULL, data, PRIMARY KEY(lpath, lname)) WITHOUT ROWID");
            if (!made)
                result = damaged() ? OpenResult::Damaged : OpenResult::Failed;
        }
        if (result == OpenResult::Ok) {
            // A file of another kind, or with pages that no longer fit together, is no store of ours.
            sqlite3_stmt *check = nullptr;
            // The check stops at the first problem and gives the single row "ok" when it finds
            // none. If it cannot run for a reason other than damage, such as a lock, the store is
            // still accepted.
            if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
                sqlite3_step(check) == SQLITE_ROW) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
                if (!t || qstrcmp(t, "ok") != 0)
                    result = OpenResult::Damaged;
            } else if (damaged()) {
                result = OpenResult::Damaged;
            }
            sqlite3_finalize(check);
            // CREATE TABLE IF NOT EXISTS accepts an existing table with other columns. These
            // queries read no rows but fail to prepare when a column is missing.
            if (result == OpenResult::Ok &&
                (!exec("SELECT lpath, path FROM reg_keys LIMIT 0") ||
                 !exec("SELECT lpath, lname, name, type, data FROM reg_values LIMIT 0")))
                result = OpenResult::Damaged;
        }
    }
    ::umask(oldMask);
    // Files left by earlier versions may have been made with wider modes.
    for (const char *suffix : {"", "-wal", "-shm"})
        if (QFileInfo::exists(m_file + suffix))
            QFile::setPermissions(m_file + suffix, QFile::ReadOwner | QFile::WriteOwner);
    return result;
}

void Registry::closeFile()
{
    if (!m_db)
        return;
    // Statements go first: sqlite3_close refuses to close a connection that still has some.
    for (sqlite3_stmt *st : std::as_const(statements()[m_db]))
        sqlite3_finalize(st);
    // A later connection may get the same address and would otherwise find the finalized
    // statements in the cache.
    statements().remove(m_db);
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Renames the damaged store and its side files so that a new one can be made under the same name.
// The connection must be closed before.
void Registry::setAside()
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString aside = m_file + ".damaged-" + stamp;
    // A second damaged file within the same second gets "-2" after the time stamp, the next one
    // "-3", so an earlier one is not overwritten.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_file + ".damaged-" + stamp + "-" + QString::number(n);
    const bool moved = QFile::rename(m_file, aside);
    // The log moves along with its database. One that cannot be moved is removed, since it would
    // otherwise lie beside the new store under the name SQLite expects for that store's own log.
    for (const char *suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(m_file + suffix) && !QFile::rename(m_file + suffix, aside + suffix))
            QFile::remove(m_file + suffix);
    // When the rename failed, nothing is told here: the second openFile() meets the same file
    // again and the constructor reports the outcome.
    if (moved)
        tell(QStringLiteral("The settings store %1 was damaged. It was set aside as %2 and default "
                            "settings are used.")
                 .arg(QDir::toNativeSeparators(m_file), QDir::toNativeSeparators(aside)));
}

Registry::~Registry()
{
    closeFile();
}

// Prepared statements by connection, then by the address of the SQL text.
QHash<sqlite3 *, QHash<const char *, sqlite3_stmt *>> &Registry::statements()
{
    // Lives as long as the program: stores may be destroyed during static destruction.
    static auto *all = new QHash<sqlite3 *, QHash<const char *, sqlite3_stmt *>>;
    return *all;
}

// The text is looked up by its pointer and not by its characters, so callers must pass literals or
// other text that lasts as long as the program. A buffer reused for another statement would bring
// back the old one.
sqlite3_stmt *Registry::prepared(sqlite3 *db, const char *sql)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // A reference to the cache entry: a statement that fails to prepare leaves null there and is
    // tried again on the next call.
    sqlite3_stmt *&st = statements()[db][sql];
    if (!st && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        st = nullptr;
    return st;
}

QString Registry::defaultFile()
{
    if (!g_defaultFile.isEmpty())
        return g_defaultFile;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/fennic/registry.sqlite";
}

// Opens the store on first use. The constructor may call tell() while g_instanceMutex is held, so
// a notice handler must not call instance().
Registry &Registry::instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::make_unique<Registry>(defaultFile());
    return *g_instance;
}

// Closes the present store; the next instance() opens the new file, and an empty name brings back
// the standard one. References from earlier instance() calls end here, so no thread may still be
// using one.
void Registry::setDefaultFile(const QString &file)
{
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
    g_defaultFile = file;
}

// Brings a key to one form: "/Soft//App\x/" becomes "Soft\App\x". A key of nothing but separators
// becomes empty, which stands for the root.
QString Registry::normalize(const QString &key)
{
    QString k = key;
    k.replace('/', '\\');
    const QStringList parts = k.split('\\', Qt::SkipEmptyParts);
    return parts.join('\\');
}

void Registry::tell(const QString &text)
{
    NoticeHandler handler;
    {
        std::lock_guard lock(g_noticeMutex);
        if (!g_noticeHandler) {
            g_pendingNotices << text;
            return;
        }
        // Copied so that the call happens outside the lock; a handler that sets another handler or
        // asks for the pending notices would otherwise block itself.
        handler = g_noticeHandler;
    }
    handler(text);
}

void Registry::setFailureNoticeInterval(int ms) { g_failureNoticeMs = ms; }

void Registry::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(g_noticeMutex);
    g_failureHandler = std::move(handler);
}

void Registry::setNoticeHandler(NoticeHandler handler)
{
    QStringList pending;
    {
        std::lock_guard lock(g_noticeMutex);
        g_noticeHandler = handler;
        // Taken out under the lock, so a waiting notice is delivered once. Clearing the handler
        // leaves the queue as it is.
        if (handler)
            pending.swap(g_pendingNotices);
    }
    for (const QString &t : std::as_const(pending))
        handler(t);
}

QStringList Registry::pendingNotices()
{
    std::lock_guard lock(g_noticeMutex);
    return g_pendingNotices;
}

// Keeps the text of the last failure; a later write that succeeds does not clear it.
QString Registry::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

// Marks the running transaction as failed, so that the outermost batch rolls back, and returns
// false for the caller to pass on. Callers hold m_mutex, so both handlers run with the store
// locked and must not wait for another thread that uses it.
bool Registry::fail(const QString &why)
{
    m_txFailed = true;
    m_lastError = QStringLiteral("%1 could not be saved to %2: %3")
                      .arg(m_batchWhat.isEmpty() ? QStringLiteral("The settings") : m_batchWhat,
                           QDir::toNativeSeparators(m_file), why);
    const qint64 failedWrites = ++g_failedWrites;
    {
        FailureHandler handler;
        {
            std::lock_guard lock(g_noticeMutex);
            handler = g_failureHandler;
        }
        if (handler)
            handler(m_lastError, failedWrites);
    }
    // Every failed write counts, but the news comes at most once a minute: a full disk would
    // otherwise repeat it for every write.
    ++m_failuresSinceNotice;
    const qint64 now = steadyMs();
    // With an interval of 60000, a first failure is told at once. Failures 10 and 20 seconds later
    // are only counted, and one at 61 seconds is told with "3 changes were lost", itself included.
    if (!m_toldFailure || now - m_lastFailureNotice >= g_failureNoticeMs) {
        tell(m_toldFailure && m_failuresSinceNotice > 1
                 ? m_lastError + QStringLiteral(" (%1 changes were lost since the last notice.)").arg(m_failuresSinceNotice)
                 : m_lastError);
        m_toldFailure = true;
        m_lastFailureNotice = now;
        m_failuresSinceNotice = 0;
    }
    return false;
}

// Reads the message of the latest SQLite call, so it has to come directly after the failed one.
bool Registry::failSql(const char *what)
{
    Q_UNUSED(what);
    return fail(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the store is not open"));
}

bool Registry::exec(const char *sql) const
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Needs a normalized key and an open batch. The root has no row of its own and counts as present.
bool Registry::ensureKeyLocked(const QString &norm)
{
    if (norm.isEmpty())
        return true;
    // Creating a key creates its missing parents, as the registry does.
    if (m_knownKeys.contains(lower(norm)))
        return true;
    const QStringList parts = norm.split('\\');
    QString path;
    // For "a\b\c" this adds "a", "a\b" and "a\b\c". A key that exists is left alone and keeps the
    // spelling it was first created with.
    for (const QString &p : parts) {
        path = path.isEmpty() ? p : path + '\\' + p;
        Stmt s(m_db, "INSERT OR IGNORE INTO reg_keys(lpath, path) VALUES(?1, ?2)");
        if (!s.bind(1, lower(path)).bind(2, path).run())
            return failSql("key");
    }
    // Spares the inserts for further values in the same key. The set holds for one transaction,
    // and deleteKey() empties it because its entries may be among those removed.
    m_knownKeys.insert(lower(norm));
    return true;
}

bool Registry::keyExists(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const QString n = normalize(key);
    // The root exists as soon as the store is open.
    if (n.isEmpty())
        return m_db != nullptr;
    if (!m_db)
        return false;
    Stmt s(m_db, "SELECT 1 FROM reg_keys WHERE lpath = ?1");
    return s.bind(1, lower(n)).step() == SQLITE_ROW;
}

bool Registry::createKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    Batch b(*this);
    if (!m_db || m_txFailed || !ensureKeyLocked(normalize(key)))
        return false;
    return b.commit();
}

bool Registry::deleteKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    Batch b(*this);
    // After a failed write the transaction may already be gone: nothing more may land outside it.
    if (!m_db || m_txFailed)
        return false;
    // An empty key stands for the root and removes the whole content. A key that does not exist is
    // no failure: the statements match nothing and the commit succeeds.
    const QString l = lower(normalize(key));
    m_knownKeys.clear();
    for (const char *sql : {"DELETE FROM reg_keys WHERE lpath = ?1 OR (lpath >= ?2 AND lpath < ?3)",
                            "DELETE FROM reg_values WHERE lpath = ?1 OR (lpath >= ?2 AND lpath < ?3)"}) {
        Stmt s(m_db, sql);
        if (!s.bind(1, l).bind(2, rangeLow(l)).bind(3, rangeHigh(l)).run())
            return failSql("delete key");
    }
    return b.commit();
}

QStringList Registry::subKeys(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    if (!m_db)
        return out;
    const QString l = lower(normalize(key));
    Stmt s(m_db, "SELECT path FROM reg_keys WHERE lpath >= ?1 AND lpath < ?2 ORDER BY lpath");
    s.bind(1, rangeLow(l)).bind(2, rangeHigh(l));
    // Length of the prefix to cut: for "a" it is 2, so "a\b" leaves "b", and "a\b\c" leaves "b\c",
    // which is dropped as no direct child. The query runs through the whole subtree, so the cost
    // grows with it and not with the number of children.
    const qsizetype skip = l.isEmpty() ? 0 : l.size() + 1;
    while (s.step() == SQLITE_ROW) {
        const QString rest = s.text(0).mid(skip);
        if (!rest.isEmpty() && !rest.contains('\\'))
            out << rest;
    }
    return out;
}

// Sorted by the lower-case names but given in their stored spelling.
QStringList Registry::valueNames(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    if (!m_db)
        return out;
    Stmt s(m_db, "SELECT name FROM reg_values WHERE lpath = ?1 ORDER BY lname");
    s.bind(1, lower(normalize(key)));
    while (s.step() == SQLITE_ROW)
        out << s.text(0);
    return out;
}

// Gives nothing both for a missing value and for a store that is not open.
std::optional<RegValue> Registry::value(const QString &key, const QString &name) const
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    Stmt s(m_db, "SELECT type, data FROM reg_values WHERE lpath = ?1 AND lname = ?2");
    s.bind(1, lower(normalize(key))).bind(2, lower(name));
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    RegValue v;
    v.type = static_cast<RegType>(s.int64(0));
    if (v.type == RegType::Integer)
        v.number = s.int64(1);
    else
        v.text = s.text(1);
    return v;
}

bool Registry::valueExists(const QString &key, const QString &name) const
{
    return value(key, name).has_value();
}

bool Registry::setValue(const QString &key, const QString &name, const RegValue &v)
{
    std::lock_guard lock(m_mutex);
    // Declared before the statement below, so on an early return the statement is reset first and
    // the batch rolls back after it.
    Batch b(*this);
    // After a failed write the transaction may already be gone: nothing more may land outside it.
    if (!m_db || m_txFailed)
        return false;
    const QString n = normalize(key);
    if (!ensureKeyLocked(n))
        return false;
    // Writing an existing name in another letter case updates the same row, and the new spelling
    // replaces the old.
    Stmt s(m_db, "INSERT INTO reg_values(lpath, lname, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                 " ON CONFLICT(lpath, lname) DO UPDATE SET name = ?3, type = ?4, data = ?5");
    s.bind(1, lower(n)).bind(2, lower(name)).bind(3, name).bind(4, static_cast<qint64>(v.type));
    if (v.type == RegType::Integer)
        s.bind(5, v.number);
    else
        s.bind(5, v.text);
    if (!s.run())
        return failSql("value");
    return b.commit();
}

bool Registry::setString(const QString &key, const QString &name, const QString &text)
{
    return setValue(key, name, RegValue{RegType::String, text, 0});
}

bool Registry::setExpandString(const QString &key, const QString &name, const QString &text)
{
    return setValue(key, name, RegValue{RegType::ExpandString, text, 0});
}

bool Registry::setInt(const QString &key, const QString &name, qint64 number)
{
    return setValue(key, name, RegValue{RegType::Integer, QString(), number});
}

namespace {
// Only a value that changed is written: after one entry of a long list goes, most stay.
constexpr const char *kPutValue =
    "INSERT INTO reg_values(lpath, lname, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(lpath, lname) DO UPDATE SET name = ?3, type = ?4, data = ?5"
    " WHERE name IS NOT ?3 OR type IS NOT ?4 OR data IS NOT ?5";

// One value through the statement above; the statement is reset (and cleared on failure).
bool putValue(sqlite3_stmt *s, QByteArrayView lpath, const Registry::ValueOut &v)
{
    // SQLITE_STATIC makes SQLite keep the pointers without copying, so the caller's bytes must
    // last until the step is done. The reset does not drop these pointers; they have to be bound
    // anew or cleared before the buffers go.
    sqlite3_bind_text(s, 1, lpath.data(), int(lpath.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 2, v.lname.data(), int(v.lname.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 3, v.name.data(), int(v.name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 4, static_cast<qint64>(v.type));
    // An empty view may carry a null pointer, which SQLite would store as NULL; the "" makes it an
    // empty text.
    if (v.type == RegType::Integer)
        sqlite3_bind_int64(s, 5, v.number);
    else
        sqlite3_bind_text(s, 5, v.text.data() ? v.text.data() : "", int(v.text.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        sqlite3_clear_bindings(s);
    return rc == SQLITE_DONE;
}
} // namespace

// Adds or changes the given values and leaves the key's other values alone. They are sorted first
// because writeValues() wants ascending names.
bool Registry::setValues(const QString &key, const QList<NamedValue> &values)
{
    // Lower case and UTF-8 at once; value names are nearly always plain ASCII.
    auto lowerUtf8 = [](const QString &name) {
        // One byte per character is enough as long as the name is ASCII; the first other character
        // abandons this buffer for the full conversion.
        QByteArray out(name.size(), Qt::Uninitialized);
        char *p = out.data();
        for (const QChar c : name) {
            const char16_t u = c.unicode();
            if (u >= 0x80)
                return name.toLower().toUtf8();
            *p++ = char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
        }
        return out;
    };
    std::vector<std::pair<QByteArray, const NamedValue *>> sorted;
    sorted.reserve(size_t(values.size()));
    for (const NamedValue &v : values)
        sorted.emplace_back(lowerUtf8(v.first), &v);
    // Being stable, the sort keeps names that differ only in letter case in the order given, so
    // the last of them wins.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    size_t i = 0;
    // Outside the lambda because v holds views into them, which must stay valid until the next
    // value is asked for.
    QByteArray name, text;
    return writeValues(key, false, [&](ValueOut &v) {
        if (i == sorted.size())
            return false;
        const auto &[lname, value] = sorted[i++];
        name = value->first.toUtf8();
        text = value->second.type == RegType::Integer ? QByteArray() : value->second.text.toUtf8();
        v = {lname, name, text, value->second.type, value->second.number};
        return true;
    });
}

// Makes the key hold exactly the values that `next` supplies, whose names must come in strictly
// ascending byte order. Subkeys are not touched.
bool Registry::replaceValues(const QString &key, const std::function<bool(ValueOut &)> &next)
{
    return writeValues(key, true, next);
}

// Writes the values as they are supplied, in one transaction. `next` fills in one value and
// returns true, or returns false at the end; it runs with the store locked, and its views must
// last until it is called again.
bool Registry::writeValues(const QString &key, bool replace, const std::function<bool(ValueOut &)> &next)
{
    std::lock_guard lock(m_mutex);
    Batch b(*this);
    // After a failed write the transaction may already be gone: nothing more may land outside it.
    if (!m_db || m_txFailed)
        return false;
    const QString n = normalize(key);
    if (!ensureKeyLocked(n))
        return false;
    const QByteArray lpath = lower(n).toUtf8();
    // The names there are now, in order, in one block: millions of them cost no allocation each.
    QByteArray had;
    // End offsets into `had`: the names "ab" and "c" give "abc" with ends 2 and 3, so name 1
    // starts at 2 and has length 1.
    std::vector<qsizetype> ends;
    if (replace) {
        Stmt names(m_db, "SELECT lname FROM reg_values WHERE lpath = ?1 ORDER BY lname");
        names.bind(1, QString::fromUtf8(lpath));
        while (names.step() == SQLITE_ROW) {
            had.append(names.bytes(0));
            ends.push_back(had.size());
        }
    }
    auto hadName = [&](size_t i) {
        const qsizetype from = i == 0 ? 0 : ends[i - 1];
        return QByteArrayView(had.constData() + from, ends[i] - from);
    };
    std::vector<size_t> gone;
    size_t h = 0;
    // Taken from the cache without a Stmt around it, so the bindings must be cleared by hand on
    // the ways out of the loop.
    sqlite3_stmt *s = prepared(m_db, kPutValue);
    if (!s)
        return failSql("values");
    QByteArray previous;
    bool first = true;
    ValueOut v;
    while (next(v)) {
        // The merge below relies on this order. When replacing, a repeated name is refused too;
        // otherwise equal neighbours pass and the later one overwrites the earlier.
        if (!first && (replace ? !(previous < v.lname) : v.lname < previous)) {
            sqlite3_clear_bindings(s);
            return fail(QStringLiteral("values out of order: %1").arg(QString::fromUtf8(v.lname)));
        }
        first = false;
        // A real copy, since the view may point into a buffer that the next call overwrites.
        previous = v.lname.toByteArray();
        // Walks the old and the new names side by side, both in byte order. With a, c, d stored
        // and b, c coming in, b passes over a, c matches c, and d is left at the end, so a and d
        // are deleted.
        while (h < ends.size() && hadName(h) < v.lname)
            gone.push_back(h++);
        if (h < ends.size() && hadName(h) == v.lname)
            ++h;
        if (!putValue(s, lpath, v))
            return failSql("values");
    }
    sqlite3_clear_bindings(s);
    while (h < ends.size())
        gone.push_back(h++);
    for (size_t i : gone) {
        Stmt del(m_db, "DELETE FROM reg_values WHERE lpath = ?1 AND lname = ?2");
        const QByteArrayView name = hadName(i);
        sqlite3_bind_text(del.handle(), 1, lpath.constData(), int(lpath.size()), SQLITE_STATIC);
        sqlite3_bind_text(del.handle(), 2, name.data(), int(name.size()), SQLITE_STATIC);
        if (!del.run())
            return failSql("delete value");
    }
    return b.commit();
}

// True only when a value was there and its removal went through.
bool Registry::deleteValue(const QString &key, const QString &name)
{
    std::lock_guard lock(m_mutex);
    Batch b(*this);
    // After a failed write the transaction may already be gone: nothing more may land outside it.
    if (!m_db || m_txFailed)
        return false;
    Stmt s(m_db, "DELETE FROM reg_values WHERE lpath = ?1 AND lname = ?2");
    if (!s.bind(1, lower(normalize(key))).bind(2, lower(name)).run())
        return failSql("delete value");
    // Read before the commit, while the count is still that of the DELETE.
    const bool removed = sqlite3_changes(m_db) > 0;
    // The commit stands first so that it runs even when nothing was removed. Skipping it would
    // leave the batch undone and mark an enclosing one as failed.
    return b.commit() && removed;
}

// Needs normalized keys and an open batch. What already lies under `to` stays, except that values
// of the same name are replaced.
bool Registry::copyLocked(const QString &from, const QString &to)
{
    const QString lf = lower(from);
    if (!ensureKeyLocked(to))
        return false;
    // Keys below `from`, renamed under `to` (the text after the prefix keeps its spelling).
    Stmt keys(m_db, "SELECT path FROM reg_keys WHERE lpath >= ?1 AND lpath < ?2");
    keys.bind(1, rangeLow(lf)).bind(2, rangeHigh(lf));
    // Collected in full before the first insert, so that reg_keys is not changed while it is being
    // read.
    QStringList sub;
    while (keys.step() == SQLITE_ROW)
        sub << keys.text(0).mid(from.size() + 1);
    for (const QString &s : sub)
        if (!ensureKeyLocked(to + '\\' + s))
            return false;
    Stmt vals(m_db, "SELECT lpath, name, type, data FROM reg_values"
                    " WHERE lpath = ?1 OR (lpath >= ?2 AND lpath < ?3)");
    vals.bind(1, lf).bind(2, rangeLow(lf)).bind(3, rangeHigh(lf));
    const QString lt = lower(to);
    while (vals.step() == SQLITE_ROW) {
        // With "a" copied to "x\y", a value of "a\b" goes to "x\y" + "\b". The values of the key
        // itself leave an empty rest and go to "x\y".
        const QString target = lt + vals.text(0).mid(lf.size());
        Stmt ins(m_db, "INSERT OR REPLACE INTO reg_values(lpath, lname, name, type, data)"
                       " VALUES(?1, ?2, ?3, ?4, ?5)");
        ins.bind(1, target).bind(2, lower(vals.text(1))).bind(3, vals.text(1)).bind(4, vals.int64(2));
        if (vals.int64(2) == static_cast<qint64>(RegType::Integer))
            ins.bind(5, vals.int64(3));
        else
            ins.bind(5, vals.text(3));
        if (!ins.run())
            return failSql("copy");
    }
    return true;
}

bool Registry::copyKey(const QString &from, const QString &to)
{
    std::lock_guard lock(m_mutex);
    const QString f = normalize(from), t = normalize(to);
    // Refused before a batch is opened, so a missing source or the root leaves an enclosing batch
    // usable.
    if (!m_db || f.isEmpty() || t.isEmpty() || !keyExists(f))
        return false;
    // The backslash makes the test hit real subkeys only: "a" into "a\b" is refused, "a" into "ab"
    // is not.
    const QString lf = lower(f), lt = lower(t);
    if (lt == lf || lt.startsWith(lf + '\\'))
        return false; // into itself
    Batch b(*this);
    if (m_txFailed || !copyLocked(f, t))
        return false;
    return b.commit();
}

bool Registry::moveKey(const QString &from, const QString &to)
{
    std::lock_guard lock(m_mutex);
    const QString f = normalize(from), t = normalize(to);
    if (!m_db || !keyExists(f))
        return false;
    if (lower(f) == lower(t)) {
        // A change of letter case only: rewrite the stored spelling of the key and those below it.
        const QString l = lower(f);
        Batch b(*this);
        if (m_txFailed)
            return false;
        // SQL counts characters from 1: for "abc" renamed to "ABC", the stored "abc\x" becomes
        // "ABC" and the text from character 4, "\x". Values need no change, since they refer to
        // the key by its lower-case path.
        Stmt s(m_db, "UPDATE reg_keys SET path = ?4 || substr(path, ?5)"
                     " WHERE lpath = ?1 OR (lpath >= ?2 AND lpath < ?3)");
        if (!s.bind(1, l).bind(2, rangeLow(l)).bind(3, rangeHigh(l)).bind(4, t)
                 .bind(5, static_cast<qint64>(f.size() + 1)).run())
            return failSql("rename key");
        return b.commit();
    }
    // copyKey() and deleteKey() open batches inside this one, so the copy and the removal are
    // stored together or not at all. If either refuses, an enclosing batch fails with it.
    Batch b(*this);
    if (m_txFailed || !copyKey(f, t) || !deleteKey(f))
        return false;
    return b.commit();
}

Registry::Batch::Batch(Registry &r, const QString &what) : m_r(r)
{
    // Held until the destructor and not just until commit(), so other threads wait while the batch
    // object exists.
    m_r.m_mutex.lock();
    // Only the outermost batch begins a transaction; inner ones count the depth and share its
    // state. IMMEDIATE takes the write lock now, so a busy store is noticed before any change is
    // made. A constructor cannot return the failure, so writers test m_txFailed before they go on.
    if (m_r.m_batchDepth++ == 0) {
        m_r.m_batchWhat = what;
        m_r.m_txFailed = false;
        m_r.m_knownKeys.clear();
        if (!m_r.m_db)
            m_r.fail(QStringLiteral("the store is not open"));
        else if (!m_r.exec("BEGIN IMMEDIATE"))
            m_r.failSql("begin");
    }
}

Registry::Batch::~Batch()
{
    if (!m_done) {
        // Left without commit (a failed write or an exception): the outer batch keeps nothing either.
        m_r.m_txFailed = true;
        if (--m_r.m_batchDepth == 0) {
            // Some errors make SQLite roll back by itself. It is then in autocommit mode again,
            // and another ROLLBACK would only fail.
            if (m_r.m_db && !sqlite3_get_autocommit(m_r.m_db))
                m_r.exec("ROLLBACK");
            m_r.m_knownKeys.clear();
            m_r.m_batchWhat.clear();
        }
    }
    m_r.m_mutex.unlock();
}

// Names come in their stored spelling and, unlike in valueNames(), no order is asked for.
QList<QPair<QString, RegValue>> Registry::values(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    QList<QPair<QString, RegValue>> out;
    if (!m_db)
        return out;
    Stmt s(m_db, "SELECT name, type, data FROM reg_values WHERE lpath = ?1");
    s.bind(1, lower(normalize(key)));
    while (s.step() == SQLITE_ROW) {
        RegValue v;
        v.type = static_cast<RegType>(s.int64(1));
        if (v.type == RegType::Integer)
            v.number = s.int64(2);
        else
            v.text = s.text(2);
        out.append({s.text(0), v});
    }
    return out;
}

namespace {
// Rows read from the store, copied out of SQLite so that another thread can take them in.
struct ReadValue {
    // Offsets into the chunk's bytes rather than pointers, because the byte block may move while
    // it grows.
    qsizetype name = 0, nameLength = 0, text = 0, textLength = 0;
    qint64 number = 0;
    RegType type = RegType::String;
};
struct ReadChunk {
    QByteArray bytes;
    std::vector<ReadValue> values;
    bool last = false;
};
constexpr int kChunkRows = 16384;

// Fills a chunk with the next rows of (lname, type, data); marks it last at the end of the rows.
void readChunk(sqlite3_stmt *s, ReadChunk &c)
{
    // resize(0) keeps the allocated block, so a chunk that is used again rarely needs new memory.
    c.bytes.resize(0);
    c.values.clear();
    // With exactly 16384 values the first chunk is full and not marked last; a second, empty one
    // then brings the end.
    for (int i = 0; i < kChunkRows; ++i) {
        if (sqlite3_step(s) != SQLITE_ROW) {
            c.last = true;
            return;
        }
        ReadValue v;
        v.type = static_cast<RegType>(sqlite3_column_int64(s, 1));
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        v.nameLength = name ? sqlite3_column_bytes(s, 0) : 0;
        v.name = c.bytes.size();
        c.bytes.append(name, v.nameLength);
        if (v.type == RegType::Integer) {
            v.number = sqlite3_column_int64(s, 2);
        } else {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, 2));
            v.textLength = text ? sqlite3_column_bytes(s, 2) : 0;
            v.text = c.bytes.size();
            c.bytes.append(text, v.textLength);
        }
        c.values.push_back(v);
    }
    c.last = false;
}

// The views point into the chunk, which is filled again later, so a visitor must copy what it
// wants to keep.
void deliver(const ReadChunk &c, const Registry::ValueVisitor &visit)
{
    const char *base = c.bytes.constData();
    for (const ReadValue &v : c.values)
        visit(QByteArrayView(base + v.name, v.nameLength), v.type,
              v.type == RegType::Integer ? QByteArrayView() : QByteArrayView(base + v.text, v.textLength),
              v.number);
}
} // namespace

// Hands over the values of a key in order of their lower-case names, on the calling thread. The
// visitor must not use the store: the recursive mutex would let it in while the reader thread
// works on the same connection, which was opened without locks of its own.
void Registry::visitValues(const QString &key, const ValueVisitor &visit) const
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    Stmt stmt(m_db, "SELECT lname, type, data FROM reg_values WHERE lpath = ?1 ORDER BY lname");
    if (!stmt.ok())
        return;
    stmt.bind(1, lower(normalize(key)));
    sqlite3_stmt *s = stmt.handle();
    // A small key is read here. A big one (a history of millions of values) is read on a helper
    // thread while this one takes in what was read: each half takes about as long as the other.
    std::array<ReadChunk, 3> chunks;
    readChunk(s, chunks[0]);
    if (chunks[0].last) {
        deliver(chunks[0], visit);
        return;
    }
    std::mutex m;
    std::condition_variable changed;
    // Two chunks wait for the reader while this thread delivers the first. Chunks travel between
    // the queues by pointer, and each belongs to one side at a time.
    std::deque<ReadChunk *> full, empty{&chunks[1], &chunks[2]};
    bool stop = false;
    std::thread reader([&] {
        for (;;) {
            ReadChunk *c = nullptr;
            {
                std::unique_lock l(m);
                changed.wait(l, [&] { return stop || !empty.empty(); });
                if (stop)
                    return;
                c = empty.front();
                empty.pop_front();
            }
            readChunk(s, *c);
            {
                std::lock_guard l(m);
                full.push_back(c);
            }
            changed.notify_all();
            // The chunk is already handed over, but its mark can still be read because no one but
            // this thread refills chunks.
            if (c->last)
                return;
        }
    });
    ReadChunk *c = &chunks[0];
    for (;;) {
        deliver(*c, visit);
        if (c->last)
            break;
        {
            std::unique_lock l(m);
            // Given back before waiting, so the reader has a chunk to fill. As the queue is first
            // in, first out, the order of the names is kept.
            empty.push_back(c);
            changed.notify_all();
            changed.wait(l, [&] { return !full.empty(); });
            c = full.front();
            full.pop_front();
        }
    }
    {
        std::lock_guard l(m);
        stop = true;
    }
    changed.notify_all();
    // The reader uses the statement, the chunks and the queues of this function by reference, so
    // it must have ended before they go.
    reader.join();
}

// For an inner batch, true means no failure so far; the changes are stored when the outermost
// batch commits. A second call changes nothing and gives the present state.
bool Registry::Batch::commit()
{
    if (m_done)
        return !m_r.m_txFailed;
    m_done = true;
    if (--m_r.m_batchDepth > 0)
        return !m_r.m_txFailed;
    m_r.m_knownKeys.clear();
    // A failure in an inner batch, even one whose result was ignored, is still remembered here and
    // turns the commit into a rollback.
    bool ok = !m_r.m_txFailed;
    if (ok && !m_r.exec("COMMIT"))
        ok = m_r.failSql("commit");
    if (!ok && m_r.m_db && !sqlite3_get_autocommit(m_r.m_db))
        m_r.exec("ROLLBACK");
    // Cleared last, because a failed COMMIT still names the batch in its message.
    m_r.m_batchWhat.clear();
    return ok;
}

} // namespace platform
