#include "transfer/import_job.h"

#include "db/error.h"

#include <QDate>
#include <QFileInfo>

namespace transfer {

namespace {

class CounterSource : public RowSource
{
public:
    CounterSource(std::unique_ptr<RowSource> inner, QList<bool> isFile, qint64 numBase, int fileNumber)
        : m_inner(std::move(inner)), m_isFile(std::move(isFile)), m_numBase(numBase)
    {
        m_columns = m_inner->columns();
        for (qsizetype i = 0; i < m_isFile.size(); ++i)
            m_columns.append(Column{QStringLiteral("@NUM%1").arg(i), db::FieldKind{db::FieldType::LargeInt, 0}});
        m_cells.resize(size_t(m_columns.size()));
        m_fileText = QByteArray::number(fileNumber);
        m_texts.resize(size_t(m_isFile.size()));
    }
    bool next() override
    {
        if (!m_inner->next())
            return false;
        m_row = m_inner->rowNumber();
        ++m_index;
        const int own = int(m_inner->columns().size());
        for (int i = 0; i < own; ++i)
            m_cells[size_t(i)] = m_inner->cell(i);
        for (qsizetype k = 0; k < m_isFile.size(); ++k) {
            QByteArray &t = m_texts[size_t(k)];
            t = m_isFile[k] ? m_fileText : QByteArray::number(m_numBase + m_index);
            Cell &c = m_cells[size_t(own + k)];
            c.data = t.constData();
            c.size = t.size();
            c.null = false;
            c.binary = false;
        }
        return true;
    }
    qint64 count() const { return m_index; }

private:
    std::unique_ptr<RowSource> m_inner;
    QList<bool> m_isFile;
    qint64 m_numBase;
    qint64 m_index = 0;
    QByteArray m_fileText;
    std::vector<QByteArray> m_texts;
};

bool isInteger(const QByteArray &s)
{
    bool ok = false;
    s.trimmed().toLongLong(&ok);
    return ok;
}

bool isReal(const QByteArray &s)
{
    bool ok = false;
    s.trimmed().toDouble(&ok);
    return ok;
}

bool isDate(const QByteArray &s)
{
    return s.size() == 10 && QDate::fromString(QString::fromLatin1(s), Qt::ISODate).isValid();
}

} // namespace

std::unique_ptr<RowSource> withCounters(std::unique_ptr<RowSource> inner, QList<LoadColumn> &columns,
                                        qint64 numBase, int fileNumber)
{
    QList<bool> isFile;
    const int own = int(inner->columns().size());
    for (LoadColumn &c : columns) {
        if (c.source >= 0)
            continue;
        const bool num = c.fixed.compare(u"@NUM", Qt::CaseInsensitive) == 0;
        const bool file = c.fixed.compare(u"@NUMFILE", Qt::CaseInsensitive) == 0;
        if (!num && !file)
            continue;
        c.source = own + int(isFile.size());
        isFile << file;
    }
    if (isFile.isEmpty())
        return inner;
    return std::make_unique<CounterSource>(std::move(inner), isFile, numBase, fileNumber);
}

ImportResult runImport(db::Connection &connection, const ImportRequest &request, LoadProgress &progress)
{
    // One loader for every file: what is committed is counted across them, and with a clear first
    // the delete and all the files are one transaction.
    ImportResult result;
    std::unique_ptr<Loader> loader;
    QStringList targets;
    qint64 numBase = 0;
    int fileNumber = 0;
    for (const QString &file : request.files) {
        ++fileNumber;
        QList<LoadColumn> columns = request.load.columns;
        auto file_source = openImportSource(file, request.source);
        ImportSource *plain = file_source.get();
        if (columns.isEmpty())
            for (int i = 0; i < plain->columns().size(); ++i)
                columns.append({plain->columns()[i].name, i, {}});
        std::unique_ptr<RowSource> source = withCounters(std::move(file_source), columns, numBase, fileNumber);
        QStringList names;
        for (const LoadColumn &c : columns)
            names << c.target;
        if (!loader) {
            for (const LoadColumn &c : columns)
                if (c.source >= source->columns().size())
                    throw db::Error(QStringLiteral("%1: the file has no field %2").arg(file).arg(c.source + 1));
            targets = names;
            loader = std::make_unique<Loader>(connection, request.load, targets, progress);
        } else if (names.join(u'\n').compare(targets.join(u'\n'), Qt::CaseInsensitive) != 0) {
            throw LoadError(QStringLiteral("%1: its columns differ from the first file's (%2)")
                                .arg(file, names.join(QStringLiteral(", "))),
                            progress.committed.load(), false);
        }
        const qint64 before = progress.rows.load();
        loader->feed(*source, columns, request.files.size() > 1 ? QFileInfo(file).fileName() : QString());
        result.errorCells += plain->errorCells();
        numBase += progress.rows.load() - before;
    }
    if (!loader)
        return result;
    const LoadOutcome out = loader->finish();
    result.rows = out.rows;
    result.skipped = out.skipped;
    result.deleted = out.deleted;
    result.statementForm = out.statementForm;
    return result;
}

QString guessedType(const QList<QByteArray> &samples, db::Dialect dialect)
{
    bool integer = true, real = true, date = true, any = false;
    for (const QByteArray &s : samples) {
        if (s.isEmpty())
            continue;
        any = true;
        integer = integer && isInteger(s);
        real = real && isReal(s);
        date = date && isDate(s);
    }
    const bool pg = dialect == db::Dialect::PostgreSQL;
    if (!any)
        return QStringLiteral("TEXT");
    if (integer)
        return pg ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    if (real)
        return pg ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    if (date)
        return QStringLiteral("DATE");
    return QStringLiteral("TEXT");
}

QString createTableSql(const QString &path, const ImportOptions &options, const QString &table,
                       db::Dialect dialect)
{
    const QString name = db::requireIdentifierText(table);
    auto source = openImportSource(path, options);
    const int n = int(source->columns().size());
    QList<QList<QByteArray>> samples(n);
    for (int row = 0; row < 1000 && source->next(); ++row)
        for (int i = 0; i < n; ++i)
            samples[i] << source->cell(i).view().toByteArray();
    QStringList defs;
    for (int i = 0; i < n; ++i)
        defs << db::quoteIdent(source->columns()[i].name, dialect) + ' ' + guessedType(samples[i], dialect);
    return "CREATE TABLE " + name + " (" + defs.join(", ") + ")";
}

} // namespace transfer
