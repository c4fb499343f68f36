/*
 * Turns files on disk into table rows. expandEntries and generateFileList build lists of paths
 * from patterns, and FilesSource presents each listed file as one row with a cell per enabled
 * column. runFilesImport passes those rows to runLoad, while filesScript writes them as INSERT
 * statements. The FilesSource constructor appends the column names to the caller's list in cell
 * order, so that list must start empty and is read only after construction.
 */
#include "transfer/files_import.h"

#include "db/error.h"
#include "transfer/import_script.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace transfer {

namespace {

// Decides whether a constant goes into the script bare. "42" does; "12.5" and a number beyond the
// qint64 range do not and are quoted.
bool isWholeNumber(const QString &s)
{
    bool ok = false;
    s.toLongLong(&ok);
    return ok;
}

enum class Part { Id, Blob, Name, Size, Misc };

// Keeps its own copies of the list and the settings. The cells point into m_texts, one buffer per
// column, so a cell's data lasts only until the following next().
class FilesSource : public RowSource
{
public:
    FilesSource(const QList<ListedFile> &files, const FilesSettings &s, QStringList &names)
        : m_files(files), m_settings(s)
    {
        // Names, parts and columns grow together, so one index means the same column in all three
        // and in the cells.
        auto add = [&](bool on, const QString &name, Part p, db::FieldType t) {
            if (!on)
                return;
            names << name;
            m_parts << p;
            m_columns.append(Column{name, db::FieldKind{t, 0}});
        };
        add(s.useId, s.idColumn, Part::Id, db::FieldType::LargeInt);
        add(s.useBlob, s.blobColumn, Part::Blob, db::FieldType::Blob);
        add(s.useName, s.nameColumn, Part::Name, db::FieldType::Char);
        add(s.useSize, s.sizeColumn, Part::Size, db::FieldType::LargeInt);
        for (const auto &m : s.misc)
            add(true, m.first, Part::Misc, db::FieldType::Char);
        m_cells.resize(size_t(m_parts.size()));
        m_texts.resize(size_t(m_parts.size()));
    }

    bool next() override
    {
        if (m_row >= m_files.size())
            return false;
        const ListedFile &f = m_files[m_row];
        ++m_row;
        const QFileInfo info(f.path);
        // m_row has already moved on, hence the -1: with startId 100 the third file gets 100 + 3 -
        // 1 = 102.
        const qint64 id = m_settings.startId + m_row - 1;
        // Counts the constant columns met in this row. They were added in the order of
        // settings.misc, so the count is the index there.
        int misc = 0;
        for (qsizetype i = 0; i < m_parts.size(); ++i) {
            QByteArray &t = m_texts[size_t(i)];
            bool binary = false;
            switch (m_parts[i]) {
            case Part::Id: t = QByteArray::number(id); break;
            case Part::Blob: {
                QFile file(f.path);
                if (!file.open(QIODevice::ReadOnly))
                    throw db::Error(QStringLiteral("Row %1: cannot read %2: %3")
                                        .arg(m_row)
                                        .arg(f.path, file.errorString()));
                t = file.readAll();
                // readAll() returns what it got even when reading broke off, so the error has to
                // be asked for, or a cut file would pass as whole.
                if (file.error() != QFileDevice::NoError)
                    throw db::Error(QStringLiteral("Row %1: cannot read %2: %3")
                                        .arg(m_row)
                                        .arg(f.path, file.errorString()));
                m_bytes += t.size();
                binary = true;
                break;
            }
            case Part::Name:
                t = (m_settings.fullName ? info.absoluteFilePath() : info.fileName()).toUtf8();
                break;
            // A missing file gives size 0 and still makes a row; only the blob column opens the
            // file and throws.
            case Part::Size: t = QByteArray::number(info.exists() ? info.size() : 0); break;
            case Part::Misc: {
                const QString v = m_settings.misc[misc++].second;
                // The whole value must match, in any case: "@num" becomes the ID, "x@NUM" stays
                // literal text.
                if (v.compare(u"@NUM", Qt::CaseInsensitive) == 0 || v.compare(u"@NUMFILE", Qt::CaseInsensitive) == 0)
                    t = QByteArray::number(id);
                else if (v.compare(u"@NUMPATH", Qt::CaseInsensitive) == 0)
                    t = QByteArray::number(f.folder);
                else
                    t = v.toUtf8();
                break;
            }
            }
            // The cell borrows the buffer's bytes, so it is set only after the buffer has its
            // final content.
            Cell &c = m_cells[size_t(i)];
            c.data = t.constData();
            c.size = t.size();
            c.null = false;
            c.binary = binary;
        }
        return true;
    }

    Part part(int i) const { return m_parts[i]; }
    qint64 bytes() const { return m_bytes; }

private:
    QList<ListedFile> m_files;
    FilesSettings m_settings;
    QList<Part> m_parts;
    std::vector<QByteArray> m_texts;
    qint64 m_bytes = 0;
};

} // namespace

QList<ListedFile> expandEntries(const QStringList &entries)
{
    QList<ListedFile> out;
    QString lastFolder;
    int folder = 0;
    bool first = true;
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        const QString dir = info.absolutePath();
        // Compared with the previous entry only: files from folders a, a, b, a get the counters 1,
        // 1, 2, 3. An entry that matches nothing still counts.
        if (first || dir != lastFolder)
            ++folder;
        first = false;
        lastFolder = dir;
        const QString name = info.fileName();
        if (name.contains(u'*') || name.contains(u'?')) {
            // Wildcards work in the last part of the path only. entryList() returns bare names, so
            // filePath() puts the folder back.
            QDir d(dir);
            for (const QString &f : d.entryList({name}, QDir::Files | QDir::Hidden, QDir::Name))
                out.append(ListedFile{d.filePath(f), folder});
        } else if (info.isFile()) {
            // A plain entry that is not an existing file is left out without an error.
            out.append(ListedFile{info.absoluteFilePath(), folder});
        }
    }
    return out;
}

QStringList generateFileList(const QString &pattern, const QString &exclude)
{
    const QFileInfo info(pattern);
    QString name = info.fileName();
    // As a wildcard "*.*" demands a dot, so it is widened to "*" to take in names without an
    // extension.
    if (name.isEmpty() || name == u"*.*")
        name = QStringLiteral("*");
    QStringList excluded;
    for (const QString &e : exclude.split(u';', Qt::SkipEmptyParts)) {
        // Brings the entries to one form: "JPG; .png" becomes ".jpg" and ".png".
        QString x = e.trimmed().toLower();
        if (!x.isEmpty() && !x.startsWith(u'.'))
            x.prepend(u'.');
        if (!x.isEmpty())
            excluded << x;
    }
    QStringList out;
    QDirIterator it(info.absolutePath(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // suffix() is the part after the last dot, so "a.tar.gz" is compared as ".gz". A file
        // without an extension is never excluded.
        const QString ext = f.suffix().isEmpty() ? QString() : "." + f.suffix().toLower();
        if (!ext.isEmpty() && excluded.contains(ext))
            continue;
        out << f.absoluteFilePath();
    }
    // The iterator promises no order. Sorting makes the result repeatable, and with it the IDs
    // that follow from list position.
    out.sort();
    return out;
}

std::unique_ptr<RowSource> openFilesSource(const QList<ListedFile> &files, const FilesSettings &settings,
                                           QStringList &columnNames)
{
    return std::make_unique<FilesSource>(files, settings, columnNames);
}

FilesOutcome runFilesImport(db::Connection &connection, const QList<ListedFile> &files,
                            const FilesSettings &settings, LoadProgress &progress)
{
    if (files.isEmpty())
        throw db::Error(QString::fromLatin1(listEmptyText));
    QStringList names;
    // Held by its concrete type because bytes() is needed once the load is done.
    auto source = std::make_unique<FilesSource>(files, settings, names);
    LoadSettings load;
    load.table = settings.table;
    load.commitRows = settings.commitRows;
    // Column i of the load reads cell i of the source.
    for (int i = 0; i < names.size(); ++i)
        load.columns << LoadColumn{names[i], i, {}};
    const LoadOutcome out = runLoad(connection, *source, load, progress);
    // No blob is counted as NULL here, since no literals are written on this path.
    return FilesOutcome{out.rows, source->bytes(), 0};
}

QString filesScript(const QList<ListedFile> &files, const FilesSettings &settings, db::Dialect dialect,
                    FilesOutcome &outcome)
{
    if (files.isEmpty())
        throw db::Error(QString::fromLatin1(listEmptyText));
    const QString table = db::requireIdentifierText(settings.table);
    qint64 total = 0;
    // Sizes are added up from the directory data, so a list that is too large is refused before
    // any content is read. Exactly 16,777,216 bytes still pass.
    for (const ListedFile &f : files)
        if (settings.useBlob)
            total += QFileInfo(f.path).size();
    if (total > 16 * 1024 * 1024)
        throw db::Error(QString::fromLatin1(tooMuchForScriptText));
    QStringList names;
    FilesSource source(files, settings, names);
    QStringList cols;
    for (const QString &n : names)
        cols << columnText(n, dialect);
    QString script;
    outcome = {};
    while (source.next()) {
        QStringList values;
        for (int i = 0; i < names.size(); ++i) {
            const Cell &c = source.cell(i);
            const QString text = QString::fromUtf8(c.view());
            switch (source.part(i)) {
            case Part::Id:
            case Part::Size: values << text; break;
            case Part::Blob:
                // Counts the values that sqlLiteral leaves NULL for Oracle, for the caller to
                // report. A blob of exactly 2,000 bytes is not among them.
                if (dialect == db::Dialect::Oracle && c.size > 2000)
                    ++outcome.nullBlobs;
                values << db::sqlLiteral(c.view().toByteArray(), int(db::FieldType::Blob), dialect);
                break;
            case Part::Name: values << db::sqlLiteral(text, int(db::FieldType::Char), dialect); break;
            case Part::Misc:
                // Constants have no declared type, so one that reads as a whole number goes in
                // unquoted; "@NUM" and "@NUMPATH" therefore come out as numbers.
                values << (isWholeNumber(text) ? text : db::sqlLiteral(text, int(db::FieldType::Char), dialect));
                break;
            }
        }
        // The three texts go into a single arg() call, which replaces in one pass. With chained
        // calls a "%2" inside a file name would be taken for a placeholder.
        script += QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);\r\n").arg(table, cols.join(u','), values.join(u','));
        ++outcome.files;
    }
    outcome.bytes = source.bytes();
    return script;
}

} // namespace transfer
