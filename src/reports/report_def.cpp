/*
 * Keeps report definitions as small tagged text files and reads them back. Saving takes the name
 * from definitionFileName and the content from definitionBytes; loading goes from
 * readDefinitionText, which settles the encoding, to parseDefinition, which cuts the values out
 * with readElement. The reader is a plain text search without escaping, so the writer refuses
 * values that hold a tag. A file with an opening SQL tag counts as simple, one without it as
 * nested. The folders, the listings and the run counts kept in the settings are handled here too.
 */
#include "reports/report_def.h"
#include "platform/save_file.h"

#include "app/cfg.h"
#include "db/error.h"
#include "editor/sql_parser.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace reports {

namespace {

const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The tags the reader searches for; a value holding one would be read back cut or misplaced.
const QStringList formatTags = {"<report>", "</report>", "<SQL>", "</SQL>", "<reports>", "</reports>",
                                "<title>",  "</title>"};

// A closing SQL tag inside a quoted string, for example, would end the query there on reading. The
// match is case-sensitive, as it is in readElement.
void refuseTags(const QString &value)
{
    for (const QString &t : formatTags)
        if (value.contains(t))
            throw db::Error(QString::fromLatin1(forbiddenText).arg(t));
}

// Line ends inside a value become CR LF like every other line of the file.
QString crlfLines(QString s)
{
    // Pairs must shrink to LF first; otherwise the CR of "a\r\nb" would become an LF of its own
    // and the one line end would turn into two.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(u'\r', u'\n');
    s.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return s;
}

QString windows1252(const QByteArray &bytes)
{
    static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes 0x80 to 0x9F come from the table at b - 0x80; the others equal their Unicode code
        // points, so 0xE9 becomes U+00E9. No byte fails, which makes this usable as the last
        // resort of readDefinitionText.
        s.append(b >= 0x80 && b < 0xA0 ? QChar(high[b - 0x80]) : QChar(b));
    }
    return s;
}

} // namespace

QString reportsFolder() { return platform::dataFolder() + "reports/"; }
QString resultsFolder() { return platform::dataFolder() + "results/"; }

void ensureFolders(const QString &seedFolder)
{
    QDir().mkpath(reportsFolder());
    const QString results = resultsFolder();
    // Asked before mkpath, after which the folder exists either way. The style sheet is copied
    // only into a newly made folder, so one that is removed later does not come back.
    const bool fresh = !QFileInfo(results).isDir();
    QDir().mkpath(results);
    if (fresh) {
        const QString seed = seedFolder.isEmpty() ? platform::shippedFolder() + "data/results/" : seedFolder;
        QFile::copy(seed + "style.css", results + "style.css");
    }
}

bool styleSheetPresent() { return QFileInfo::exists(resultsFolder() + "style.css"); }

QString definitionFileName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        throw db::Error(QString::fromLatin1(fileNameMissingText));
    // A plain name only: the file belongs in the reports folder.
    if (name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u".." || name.contains(u'\0'))
        throw db::Error(QString::fromLatin1(fileNameFolderText));
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last ending is replaced: "a.b.txt" gives "a.b.rep". A dot in first place is no
    // ending, so ".sales" gives ".sales.rep".
    const QString base = dot > 0 ? name.left(dot) : name;
    // Cutting the ending can leave nothing but dots: "..." becomes ".." and is refused.
    if (base.isEmpty() || base == u"." || base == u"..")
        throw db::Error(QString::fromLatin1(fileNameFolderText));
    return base + ".rep";
}

QByteArray definitionBytes(const ReportDef &def)
{
    refuseTags(def.title);
    QString body;
    if (def.nested) {
        QString list;
        for (const QString &f : def.includes) {
            refuseTags(f);
            // The semicolon separates the names, so one inside a name would split it in two on
            // reading.
            if (f.contains(u';'))
                throw db::Error(QString::fromLatin1(forbiddenText).arg(";"));
            list += f + u';';
        }
        body = "<reports>" + list + "</reports>";
    } else {
        refuseTags(def.sql);
        body = "<SQL>" + editor::DeleteLastDelimiter(def.sql, QStringLiteral(";")) + "</SQL>";
    }
    const QString text = declaration + "\r\n<report>\r\n" + crlfLines(body) + "\r\n<title>"
                         + crlfLines(def.title) + "</title>\r\n</report>\r\n";
    return text.toUtf8();
}

QString saveDefinition(const QString &folder, const QString &fileName, const ReportDef &def)
{
    const QString name = definitionFileName(fileName);
    // The bytes are made before the file is opened, so a refused value leaves the old file
    // untouched.
    const QByteArray bytes = definitionBytes(def);
    const QString path = QDir(folder).filePath(name);
    platform::SaveFile f(path);
    // A short write counts as a failure, and commit() runs only after the whole text was written.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(path, f.errorString()));
    return path;
}

QString readElement(const QString &text, const QString &tag)
{
    const QString open = u'<' + tag + u'>';
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    // The search for the end starts behind the opening tag, so a stray closing tag before it is
    // passed over.
    const qsizetype end = text.indexOf("</" + tag + u'>', from);
    if (end < 0)
        return {};
    return text.mid(from, end - from);
}

QString readDefinitionText(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QString::fromLatin1(cannotReadText).arg(path, f.errorString()));
    const QByteArray bytes = limit > 0 ? f.read(limit) : f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decode = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                  : QStringDecoder::Utf16BE);
        return decode(bytes.mid(2));
    }
    // A read cut at the limit may split the last character; that is not a sign of another encoding.
    const int tries = limit > 0 && bytes.size() == limit ? 4 : 1;
    // A UTF-8 character has at most four bytes, so dropping up to three from a cut read reaches a
    // character border. An empty file skips the loop and gives an empty text.
    for (int cut = 0; cut < tries && cut < bytes.size(); ++cut) {
        auto utf8 = QStringDecoder(QStringDecoder::Utf8);
        const QString s = utf8(QByteArrayView(bytes).chopped(cut));
        if (!utf8.hasError())
            return s;
    }
    return windows1252(bytes);
}

bool isDefinitionText(const QString &text)
{
    const QString first = text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    return first.contains(QLatin1String("xml")) && first.contains(QLatin1String("version"));
}

ReportDef parseDefinition(const QString &text)
{
    ReportDef d;
    // Undoes the CR LF that crlfLines wrote, so title and query come back with LF line ends.
    auto lf = [](QString s) {
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return s;
    };
    d.title = lf(readElement(text, "title"));
    d.nested = !text.contains(QLatin1String("<SQL>"));
    if (d.nested) {
        // "a.rep; b.rep;" gives two names: the empty piece after the last semicolon is dropped,
        // and blanks around a name are trimmed.
        for (const QString &f : readElement(text, "reports").split(u';', Qt::SkipEmptyParts))
            if (!f.trimmed().isEmpty())
                d.includes << f.trimmed();
    } else {
        d.sql = lf(readElement(text, "SQL"));
    }
    return d;
}

ReportDef loadDefinition(const QString &folder, const QString &fileName)
{
    const QString path = QDir(folder).filePath(fileName);
    if (fileName.contains(u'/') || !QFileInfo(path).isFile())
        throw db::Error(QString::fromLatin1(notFoundText).arg(fileName));
    return parseDefinition(readDefinitionText(path));
}

// The bare file name is the key, so equally named definitions in two folders share one count.
int runCount(const QString &fileName) { return app::cfg().GetInt(fileName, 0); }
void setRunCount(const QString &fileName, int count) { app::cfg().SetInt(fileName, count); }

QStringList definitionFiles(const QString &folder)
{
    // Hidden is needed to list names that start with a dot, which definitionFileName allows.
    return QDir(folder).entryList({QStringLiteral("*.rep")}, QDir::Files | QDir::Hidden, QDir::Name);
}

QList<ReportEntry> listReports(const QString &folder)
{
    QList<ReportEntry> out;
    for (const QString &name : definitionFiles(folder)) {
        QString text;
        try {
            // The title and type sit near the start; a huge query need not be read whole.
            text = readDefinitionText(QDir(folder).filePath(name), 64 * 1024);
        } catch (const db::Error &) {
            // One unreadable file is left out instead of failing the whole list.
            continue;
        }
        if (!isDefinitionText(text))
            continue;
        ReportEntry e;
        e.fileName = name;
        e.title = readElement(text, "title");
        e.nested = !text.contains(QLatin1String("<SQL>"));
        e.runs = runCount(name);
        out << e;
    }
    std::stable_sort(out.begin(), out.end(), [](const ReportEntry &a, const ReportEntry &b) {
        return a.runs != b.runs ? a.runs > b.runs : a.fileName < b.fileName;
    });
    return out;
}

QList<ResultEntry> listResults(const QString &folder)
{
    QList<ResultEntry> out;
    const auto entries = QDir(folder).entryInfoList({QStringLiteral("*.htm*")}, QDir::Files, QDir::Name);
    for (const QFileInfo &fi : entries)
        out << ResultEntry{fi.fileName(), fi.size()};
    return out;
}

} // namespace reports
