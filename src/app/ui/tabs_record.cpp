#include "app/ui/tabs_record.h"

#include "app/ui/form_factory.h"
#include "app/ui/page_bin.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <memory>

namespace app {

namespace {

struct TabEntry {
    DocKind kind = DocKind::SQL;
    QString body; // the SQL text, the table name or the description
    QString cs, note, file;
    bool fromFile = false; // the text is the file's, read again from it
};

// Scripts larger than this that their file holds unchanged are recorded by the file's name only.
constexpr qsizetype kFileTextInRecordLimit = 1 << 20;

// One running window's claim on the store: its record and the lock that says it is alive.
struct Instance {
    QString key;
    std::unique_ptr<QLockFile> lock;
};

std::map<const FormFactory *, Instance> &instances()
{
    static std::map<const FormFactory *, Instance> map;
    return map;
}

QString lockFolder()
{
    return QFileInfo(platform::Registry::instance().file()).absolutePath() + "/instances/";
}

bool validId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{1,16}-[0-9a-f]{8}$"));
    return re.match(id).hasMatch();
}

// The lock of a record whose copy is gone, now held by us; none while its copy runs.
std::unique_ptr<QLockFile> lockOfDead(const QString &id)
{
    auto lock = std::make_unique<QLockFile>(lockFolder() + id + ".lock");
    lock->setStaleLockTime(0); // alive is decided by the process, never by the lock's age
    if (lock->tryLock(0))
        return lock;
    return nullptr;
}

QList<TabEntry> readRecord(const QString &key)
{
    auto &reg = platform::Registry::instance();
    QList<TabEntry> out;
    const auto countValue = reg.value(key, "Count");
    const qint64 count = countValue ? countValue->asText().toLongLong() : 0;
    // The tabs are the numbered entries the record holds; a count too small for them (damage, an
    // old writer) is told, and every entry present is still opened.
    QList<qint64> numbers;
    for (const QString &name : reg.valueNames(key)) {
        for (const char *kind : {"SQL", "TABLE", "DESC"}) {
            const qsizetype k = qsizetype(qstrlen(kind));
            bool ok = false;
            const qint64 n = name.size() > k && name.startsWith(QLatin1String(kind), Qt::CaseInsensitive)
                                 ? name.mid(k).toLongLong(&ok)
                                 : -1;
            if (ok && n >= 0 && !numbers.contains(n))
                numbers << n;
        }
    }
    std::sort(numbers.begin(), numbers.end());
    // Places without a restorable document (a generated form) leave gaps below the count: only
    // entries beyond it are news.
    if (!numbers.isEmpty() && numbers.last() >= count)
        qWarning("The open-tabs record %s says %lld tabs but holds %lld; the tabs it holds are opened.",
                 qPrintable(key), count, qint64(numbers.size()));
    auto text = [&](const QString &name) {
        const auto v = reg.value(key, name);
        return v ? v->asText(false) : QString();
    };
    for (const qint64 i : numbers) {
        const QString n = QString::number(i);
        TabEntry e;
        if (reg.valueExists(key, "SQL" + n)) {
            e = {DocKind::SQL, text("SQL" + n), text("CS" + n), text("NOTE" + n), text("FILENAME" + n)};
            e.fromFile = text("FROMFILE" + n) == u"1";
        } else if (reg.valueExists(key, "TABLE" + n)) {
            e = {DocKind::Table, text("TABLE" + n), text("CS" + n), text("NOTE" + n), {}};
        } else if (reg.valueExists(key, "DESC" + n)) {
            e = {DocKind::Description, text("DESC" + n), {}, text("NOTE" + n), {}};
        } else {
            continue;
        }
        out << e;
    }
    return out;
}

void writeRecord(const QString &key, const QList<TabEntry> &entries)
{
    auto &reg = platform::Registry::instance();
    reg.deleteKey(key);
    reg.setInt(key, "Count", entries.isEmpty() ? -1 : entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const TabEntry &e = entries[i];
        const QString n = QString::number(i);
        switch (e.kind) {
        case DocKind::SQL:
            reg.setString(key, "SQL" + n, e.body);
            reg.setString(key, "CS" + n, e.cs);
            reg.setString(key, "FILENAME" + n, e.file);
            break;
        case DocKind::Table:
            reg.setString(key, "TABLE" + n, e.body);
            reg.setString(key, "CS" + n, e.cs);
            break;
        case DocKind::Description:
            reg.setString(key, "DESC" + n, e.body);
            break;
        case DocKind::Form:
            continue;
        }
        reg.setString(key, "NOTE" + n, e.note);
    }
}

void release(const FormFactory *owner)
{
    auto it = instances().find(owner);
    if (it == instances().end())
        return;
    Instance inst = std::move(it->second);
    instances().erase(it);
    auto &reg = platform::Registry::instance();
    if (reg.keyExists(inst.key)) {
        platform::Registry::Batch batch(reg, QStringLiteral("The open tabs record"));
        const QList<TabEntry> pool = readRecord(kTabsKey);
        if (pool.isEmpty()) {
            // The usual case, one copy: the record goes over as it was written.
            reg.deleteKey(kTabsKey);
            reg.copyKey(inst.key, kTabsKey);
        } else {
            writeRecord(kTabsKey, pool + readRecord(inst.key));
        }
        reg.deleteKey(inst.key);
        if (!batch.commit())
            qWarning("The open tabs could not be handed on (%s); the next start takes them from %s.",
                     qPrintable(reg.lastError()), qPrintable(inst.key));
    }
    // Unlocked also after a failed hand-over: the next start then finds the record without its copy.
    if (inst.lock)
        inst.lock->unlock();
}

Instance &instanceOf(FormFactory &tabs)
{
    auto it = instances().find(&tabs);
    if (it != instances().end())
        return it->second;
    Instance inst;
    QDir().mkpath(lockFolder());
    QFile::setPermissions(lockFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int attempt = 0; attempt < 5 && !inst.lock; ++attempt) {
        const QString id = QStringLiteral("%1-%2")
                               .arg(QCoreApplication::applicationPid(), 0, 16)
                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        auto lock = std::make_unique<QLockFile>(lockFolder() + id + ".lock");
        lock->setStaleLockTime(0);
        inst.key = QString(kLiveTabsRoot) + '\\' + id;
        if (lock->tryLock(0))
            inst.lock = std::move(lock);
    }
    if (!inst.lock)
        qWarning("No lock file for the open tabs in %s: another start may take them while this one runs.",
                 qPrintable(lockFolder()));
    QObject::connect(&tabs, &QObject::destroyed, [owner = &tabs] { release(owner); });
    return instances().emplace(&tabs, std::move(inst)).first->second;
}

} // namespace

QString tabsRecordKey(FormFactory &tabs)
{
    return instanceOf(tabs).key;
}

void ReleaseTabs(FormFactory &tabs)
{
    release(&tabs);
}

void SaveTabs(FormFactory &tabs)
{
    const QString key = instanceOf(tabs).key;
    auto &reg = platform::Registry::instance();
    PageBin *bin = tabs.pageBin();
    // One transaction: a crash while writing leaves the previous record whole.
    platform::Registry::Batch batch(reg, QStringLiteral("The open tabs record"));
    reg.deleteKey(key);
    // Count the places up to the last document: the new-document tab is not there yet while the
    // first document of an empty window is being docked, and a count one short lost that tab.
    int places = 0;
    for (int i = 0; i < bin->count(); ++i)
        if (bin->document(i))
            places = i + 1;
    reg.setInt(key, "Count", places == 0 ? -1 : places); // -1: no tabs, as the record has always said
    for (int i = 0; i < bin->count(); ++i) {
        const TDocumentForm *doc = bin->document(i);
        if (!doc)
            continue;
        const QString n = QString::number(i);
        switch (doc->kind()) {
        case DocKind::SQL:
            // A big script its file holds unchanged is read from the file again: its text in the
            // store would only cost every start and every save of the record.
            if (!doc->fileName().isEmpty() && !doc->isChanged()
                && (doc->text().size() > kFileTextInRecordLimit || doc->showsFileStartOnly())) {
                reg.setString(key, "SQL" + n, QString());
                reg.setInt(key, "FROMFILE" + n, 1);
            } else {
                reg.setString(key, "SQL" + n, doc->text());
            }
            reg.setString(key, "CS" + n, doc->GetDBName());
            reg.setString(key, "NOTE" + n, doc->GetNote());
            reg.setString(key, "FILENAME" + n, doc->fileName());
            break;
        case DocKind::Table:
            reg.setString(key, "TABLE" + n, doc->tableName());
            reg.setString(key, "CS" + n, doc->GetDBName());
            reg.setString(key, "NOTE" + n, doc->GetNote());
            break;
        case DocKind::Description:
            reg.setString(key, "DESC" + n, doc->descText());
            reg.setString(key, "NOTE" + n, doc->GetNote());
            break;
        case DocKind::Form:
            break; // generated forms are not recorded
        }
    }
    batch.commit();
}

void LoadTabs(FormFactory &tabs)
{
    const QString own = instanceOf(tabs).key;
    auto &reg = platform::Registry::instance();
    QList<TabEntry> taken;
    std::vector<std::unique_ptr<QLockFile>> deadLocks;
    {
        // One transaction: two copies starting together never both take the same tabs.
        platform::Registry::Batch batch(reg, QStringLiteral("The open tabs record"));
        taken = readRecord(kTabsKey);
        reg.deleteKey(kTabsKey);
        for (const QString &id : reg.subKeys(kLiveTabsRoot)) {
            const QString key = QString(kLiveTabsRoot) + '\\' + id;
            if (key.compare(own, Qt::CaseInsensitive) == 0)
                continue;
            std::unique_ptr<QLockFile> lock;
            if (validId(id)) {
                lock = lockOfDead(id);
                if (!lock)
                    continue; // its copy runs and keeps its own tabs
            }
            taken += readRecord(key);
            reg.deleteKey(key);
            deadLocks.push_back(std::move(lock));
        }
        // Written to our own record before they are opened, so a crash now still keeps them.
        writeRecord(own, readRecord(own) + taken);
        if (!batch.commit())
            qWarning("The open tabs could not be taken over (%s); they come back at the next start too.",
                     qPrintable(reg.lastError()));
    }
    for (auto &lock : deadLocks)
        if (lock)
            lock->unlock();
    // Locks that copies which are gone left behind (their records were taken, or never written) go
    // too; a running copy's lock cannot be taken and stays.
    const QString ownId = own.section('\\', -1);
    for (const QString &name : QDir(lockFolder()).entryList({"*.lock"}, QDir::Files)) {
        const QString id = name.chopped(5);
        if (!validId(id) || id.compare(ownId, Qt::CaseInsensitive) == 0)
            continue;
        if (auto stale = lockOfDead(id))
            stale->unlock();
    }
    // Behind one another: only the last restored tab is laid out and shown now.
    FormFactory::Batch batch(tabs);
    for (const TabEntry &e : taken) {
        switch (e.kind) {
        case DocKind::SQL:
            try {
                if (!e.fromFile || !QFileInfo(e.file).isFile())
                    throw std::runtime_error("no file");
                TDocumentForm *doc = tabs.CreateNewSQLFormFromFile(e.file, e.cs);
                if (doc && !e.note.isEmpty())
                    doc->SetNote(e.note);
            } catch (const std::exception &) {
                tabs.CreateNewSQLForm(e.body, e.cs, e.file, e.note);
            }
            break;
        case DocKind::Table:
            try {
                tabs.CreateNewTableForm(e.body, e.cs, e.note);
            } catch (...) {
                // The tab is there; its table opens when the connection is back.
            }
            break;
        case DocKind::Description:
            tabs.CreateDescFormNote(e.body, e.note);
            break;
        case DocKind::Form:
            break;
        }
    }
}

} // namespace app
