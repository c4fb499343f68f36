/*
 * Converts named parameters between the text a user types, the typed value a query binds, and the
 * rows of a list file. paramValue is where text becomes a value; makeParam, ParamSet::setValue and
 * bindTyped go through it, so they accept the same forms and throw the same errors. Going out,
 * paramRows turns a set into rows and saveParamFile writes them; coming back, loadParamFile yields
 * rows and linkParamRows makes parameters of them. For a BLOB or CLOB the rows hold the file's
 * path, not its content, so linking reads that file again.
 */
#include "db/param_set.h"
#include "platform/save_file.h"

#include "db/error.h"
#include "db/query.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

namespace db {

namespace {

QString kindName(ParamKind kind)
{
    switch (kind) {
    case ParamKind::String:
        return QStringLiteral("String");
    case ParamKind::Number:
        return QStringLiteral("Number");
    case ParamKind::Float:
        return QStringLiteral("Float");
    case ParamKind::Date:
        return QStringLiteral("Date");
    case ParamKind::Blob:
        return QStringLiteral("BLOB");
    case ParamKind::Clob:
        return QStringLiteral("CLOB");
    }
    return {};
}

qint64 numberOf(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qint64 v = QLocale::c().toLongLong(t, &ok);
    if (!ok)
        v = QLocale().toLongLong(t, &ok);
    if (!ok)
        throw Error(QString::fromLatin1(notNumberText).arg(text));
    return v;
}

double floatOf(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // With the C locale first, "1.5" is one and a half everywhere, even where the user's locale
    // groups thousands with a point. A decimal comma needs a locale that writes one.
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        v = QLocale().toDouble(t, &ok);
    if (!ok)
        throw Error(QString::fromLatin1(notNumberText).arg(text));
    return v;
}

// ISO "yyyy-MM-dd[ hh:mm[:ss]]" (or with "T"), else the locale's short forms. A QDate without a
// time, a QDateTime with one.
QVariant dateOf(const QString &text)
{
    const QString t = text.trimmed();
    const QDate d = QDate::fromString(t, Qt::ISODate);
    // Only a text of exactly ten characters counts as a bare date, so that one going on with a
    // time is left to the formats below and keeps its time.
    if (d.isValid() && t.size() == 10)
        return d;
    for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-ddThh:mm:ss",
                               "yyyy-MM-ddThh:mm", "yyyy-MM-dd hh:mm:ss.zzz"}) {
        // The whole text must match a format. The two forms dateText writes for a QDateTime, with
        // and without milliseconds, are in the list, so a saved value reads back.
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    const QLocale locale;
    const QDate ld = locale.toDate(t, QLocale::ShortFormat);
    if (ld.isValid())
        return ld;
    const QDateTime ldt = locale.toDateTime(t, QLocale::ShortFormat);
    if (ldt.isValid())
        return ldt;
    throw Error(QString::fromLatin1(notDateText).arg(text));
}

QByteArray fileBytes(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw Error(QString::fromLatin1(fileNotFoundText).arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an empty file is an empty value, not NULL
    return bytes;
}

// A BOM decides, valid UTF-8 is UTF-8, anything else reads as Latin-1.
QString decodeText(const QByteArray &bytes)
{
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QString text = QStringDecoder(*bom).decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call. A file ending in the lone byte E9 therefore fails as UTF-8 and is read as Latin-1.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() hands back a pending conversion and storing it in a QString runs it, so hasError()
    // must be asked after this line.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QStringDecoder(QStringConverter::Latin1).decode(bytes);
}

// The time is written whenever the value is a QDateTime, midnight included: "2024-05-01 00:00:00"
// reads back as a QDateTime, where the bare date would return as a QDate.
QString dateText(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

FieldType paramFieldType(const Param &p)
{
    switch (p.kind) {
    case ParamKind::String:
        return FieldType::Char;
    case ParamKind::Number:
        return FieldType::LargeInt;
    case ParamKind::Float:
        return FieldType::Float;
    case ParamKind::Date:
        return p.value.metaType().id() == QMetaType::QDateTime ? FieldType::DateTime : FieldType::Date;
    case ParamKind::Blob:
        return FieldType::Blob;
    case ParamKind::Clob:
        return FieldType::Memo;
    }
    return FieldType::Unknown;
}

QString paramTypeName(const Param &p) { return fieldTypeName(paramFieldType(p)); }

QString paramValueText(const Param &p)
{
    // A null BLOB or CLOB passes on, since its text is the path and does not depend on the value.
    if (p.value.isNull() && p.kind != ParamKind::Blob && p.kind != ParamKind::Clob)
        return {};
    switch (p.kind) {
    case ParamKind::String:
        return p.value.toString();
    case ParamKind::Number:
        return QString::number(p.value.toLongLong());
    case ParamKind::Float:
        return Query::plainText(p.value);
    case ParamKind::Date:
        return dateText(p.value);
    case ParamKind::Blob:
    case ParamKind::Clob:
        return p.sourcePath;
    }
    return {};
}

// BLOB and CLOB measure the content, although their value text is a path. The other kinds count
// the characters shown, not the storage: the number 1234 has size 4.
qint64 paramValueSize(const Param &p)
{
    switch (p.kind) {
    case ParamKind::Blob:
        return p.value.toByteArray().size();
    case ParamKind::Clob:
        return p.value.toString().size();
    default:
        return paramValueText(p).size();
    }
}

QString paramKindName(ParamKind kind) { return kindName(kind); }

// On false *kind is left untouched, so the caller must test the result before reading it. The
// table holds the names paramTypeName gives the six kinds (Char, LargeInt, Float, Date, DateTime,
// Blob, Memo), which is what lets a saved list be linked again.
bool paramKindOfTypeName(const QString &typeName, ParamKind *kind)
{
    static const struct {
        const char *name;
        ParamKind kind;
    } kNames[] = {
        {"char", ParamKind::String},      {"widechar", ParamKind::String}, {"fixedchar", ParamKind::String},
        {"string", ParamKind::String},    {"smallint", ParamKind::Number}, {"integer", ParamKind::Number},
        {"word", ParamKind::Number},      {"largeint", ParamKind::Number}, {"number", ParamKind::Number},
        {"float", ParamKind::Float},      {"currency", ParamKind::Float},  {"bcd", ParamKind::Float},
        {"date", ParamKind::Date},        {"datetime", ParamKind::Date},   {"timestamp", ParamKind::Date},
        {"blob", ParamKind::Blob},        {"memo", ParamKind::Clob},       {"clob", ParamKind::Clob},
    };
    const QString t = typeName.trimmed();
    for (const auto &n : kNames) {
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *kind = n.kind;
            return true;
        }
    }
    return false;
}

bool isParamName(const QString &name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_'))
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'))
            return false;
    return true;
}

void checkParamName(const QString &name)
{
    if (name.isEmpty())
        throw Error(QString::fromLatin1(enterNameText));
    if (!isParamName(name))
        throw Error(QString::fromLatin1(notParamNameText).arg(name));
}

QVariant paramValue(ParamKind kind, const QString &text)
{
    // The text is the value itself for the first four kinds and a path for BLOB and CLOB. An empty
    // text is a valid String, but throws as a number, a date or a path.
    switch (kind) {
    case ParamKind::String:
        return text;
    case ParamKind::Number:
        return numberOf(text);
    case ParamKind::Float:
        return floatOf(text);
    case ParamKind::Date:
        return dateOf(text);
    case ParamKind::Blob:
        return fileBytes(text);
    case ParamKind::Clob:
        return decodeText(fileBytes(text));
    }
    return {};
}

Param makeParam(const QString &name, ParamKind kind, const QString &text)
{
    // The name is checked before the value, so a bad name fails without a file being read.
    checkParamName(name);
    Param p;
    p.name = name;
    p.kind = kind;
    p.value = paramValue(kind, text);
    if (kind == ParamKind::Blob || kind == ParamKind::Clob)
        p.sourcePath = text;
    return p;
}

// ---- ParamSet ----

qsizetype ParamSet::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_params.size(); ++i)
        if (m_params[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The pointer leads into the list, so a later change to the set can leave it dangling.
const Param *ParamSet::find(const QString &name) const
{
    const qsizetype i = indexOf(name);
    return i < 0 ? nullptr : &m_params[i];
}

// The whole parameter is replaced, the spelling of its name included: setting "id" over "ID"
// leaves one entry, now called "id", at the old position. The name is not checked here; makeParam
// does that.
void ParamSet::set(const Param &p)
{
    const qsizetype i = indexOf(p.name);
    if (i < 0)
        m_params.append(p);
    else
        m_params[i] = p;
}

void ParamSet::removeAt(qsizetype i)
{
    if (i >= 0 && i < m_params.size())
        m_params.removeAt(i);
}

void ParamSet::rename(qsizetype i, const QString &newName)
{
    if (i < 0 || i >= m_params.size())
        return;
    checkParamName(newName);
    const qsizetype other = indexOf(newName);
    // A hit on i itself is allowed, so "id" can become "ID"; a hit elsewhere would give two
    // parameters one name.
    if (other >= 0 && other != i)
        throw Error(QString::fromLatin1(paramExistsText).arg(newName));
    m_params[i].name = newName;
}

void ParamSet::setValue(qsizetype i, ParamKind kind, const QString &text)
{
    if (i < 0 || i >= m_params.size())
        return;
    const QVariant value = paramValue(kind, text); // throws before anything changes
    Param &p = m_params[i];
    p.kind = kind;
    p.value = value;
    // Cleared for the other kinds, since a path left from an earlier BLOB would no longer belong
    // to the value.
    p.sourcePath = kind == ParamKind::Blob || kind == ParamKind::Clob ? text : QString();
}

// ---- The list file ----

QList<QStringList> paramRows(const ParamSet &params)
{
    QList<QStringList> rows;
    rows.reserve(params.size());
    for (const Param &p : params.params())
        rows.append({p.name, paramTypeName(p), paramValueText(p), QString::number(paramValueSize(p))});
    return rows;
}

QByteArray paramFileText(const QList<QStringList> &rows)
{
    QString out;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i)
                out += u'\t';
            const QString &f = row[i];
            // A quote further inside a field does not call for quoting, as the parser treats it as
            // special only at the start: a"b is written as it is, while "x becomes """x".
            if (f.contains(u'\t') || f.contains(u'\r') || f.contains(u'\n') || f.startsWith(u'"'))
                out += u'"' + QString(f).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                out += f;
        }
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QList<QStringList> parseParamFile(const QByteArray &bytes)
{
    const QString text = decodeText(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool any = false; // the line holds something
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto endLine = [&] {
        // The flag matters for a line holding only "", where field and row are both empty: it
        // still gives a row with one empty field, while a blank line gives none.
        if (any || !field.isEmpty() || !row.isEmpty()) {
            row << field;
            rows << row;
        }
        row.clear();
        field.clear();
        any = false;
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"' && field.isEmpty()) {
            // A quote counts only at the start of a field.
            any = true;
            ++i;
            while (i < n) {
                // A doubled quote stands for one and a single one ends the quoted part, so "a""b"
                // gives a"b. TABs and line breaks in between are taken as text.
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            // Anything after the closing quote up to the next TAB belongs to the field as written.
            while (i < n && text[i] != u'\t' && text[i] != u'\r' && text[i] != u'\n')
                field += text[i++];
        } else if (c == u'\t') {
            any = true;
            row << field;
            field.clear();
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            endLine();
            i += c == u'\r' && i + 1 < n && text[i + 1] == u'\n' ? 2 : 1;
        } else {
            field += c;
            ++i;
        }
    }
    // Takes in a last line without a line end; after a final line end nothing is left and no row
    // is added.
    endLine();
    return rows;
}

void saveParamFile(const QString &path, const QList<QStringList> &rows)
{
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = paramFileText(rows);
    // The test short-circuits, so commit() runs only after a complete write.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

QList<QStringList> loadParamFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw Error(QString::fromLatin1(fileNotFoundText).arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return parseParamFile(f.readAll());
}

void linkParamRows(ParamSet &params, const QList<QStringList> &rows)
{
    QStringList left;
    for (const QStringList &row : rows) {
        // value() gives an empty string for a missing column: a row without a name or a type is
        // left, and a String row without a value becomes empty text. The size column is not read,
        // as it follows from the value.
        const QString name = row.value(0);
        ParamKind kind;
        if (!paramKindOfTypeName(row.value(1), &kind)) {
            left << name;
            continue;
        }
        // One bad row must not stop the others, so its db::Error ends here and only its name is
        // kept. makeParam throws before set is reached, so an existing parameter of that name
        // keeps its value.
        try {
            params.set(makeParam(name, kind, row.value(2)));
        } catch (const Error &) {
            left << name;
        }
    }
    if (!left.isEmpty())
        throw Error(QString::fromLatin1(rowsNotLinkedText).arg(left.size()).arg(left.join(QStringLiteral(", "))));
}

// ---- Typed statement parameter ----

bool paramKindOfFieldType(FieldType type, ParamKind *kind)
{
    switch (type) {
    case FieldType::Char:
    case FieldType::FixedChar:
    case FieldType::WideChar:
    case FieldType::Guid:
        *kind = ParamKind::String;
        return true;
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
        *kind = ParamKind::Number;
        return true;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FmtBCD:
        *kind = ParamKind::Float;
        return true;
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::TimeStamp:
        *kind = ParamKind::Date;
        return true;
    case FieldType::Blob:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Graphic:
    case FieldType::TypedBinary:
    case FieldType::OraBlob:
        *kind = ParamKind::Blob;
        return true;
    case FieldType::Memo:
    case FieldType::FmtMemo:
    case FieldType::OraClob:
        *kind = ParamKind::Clob;
        return true;
    // Boolean and Time are among the types that end here.
    default:
        return false;
    }
}

qint64 bindTyped(Query &query, const QString &name, const QString &text, FieldType type)
{
    ParamKind kind;
    if (!paramKindOfFieldType(type, &kind))
        return -1;
    // A failed conversion throws before bindValue is called, so the placeholder stays as it was.
    query.bindValue(name, paramValue(kind, text));
    // For types that bind a file this is the length of the path, not of the content.
    return text.size();
}

} // namespace db
