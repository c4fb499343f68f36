#include "transfer/import_script.h"

#include "db/error.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace transfer {

namespace {

using F = db::FieldType;

bool isIntegerType(F t)
{
    return t == F::Smallint || t == F::Integer || t == F::Word || t == F::AutoInc || t == F::LargeInt;
}

bool isNumberType(F t)
{
    return isIntegerType(t) || t == F::Float || t == F::Currency || t == F::BCD || t == F::FmtBCD;
}

bool isTextType(F t)
{
    return t == F::Unknown || t == F::Char || t == F::Memo || t == F::FmtMemo || t == F::FixedChar
        || t == F::WideChar || t == F::OraClob || t == F::Guid || t == F::Variant;
}

QDateTime parseDateTime(const QString &s, bool dayFirst, bool &hasTime)
{
    static const char *const iso[] = {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                                      "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"};
    static const char *const dmy[] = {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy", "d/M/yyyy"};
    for (const char *f : iso) {
        const QDateTime d = QDateTime::fromString(s, QString::fromLatin1(f));
        if (d.isValid()) {
            hasTime = s.size() > 10;
            return d;
        }
    }
    if (dayFirst)
        for (const char *f : dmy) {
            const QDateTime d = QDateTime::fromString(s, QString::fromLatin1(f));
            if (d.isValid()) {
                hasTime = QString::fromLatin1(f).contains(u':');
                return d;
            }
        }
    return {};
}

} // namespace

QString columnText(const QString &name, db::Dialect dialect)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    return plain.match(name).hasMatch() ? name : db::quoteIdent(name, dialect);
}

QString importLiteral(QByteArrayView in, db::FieldType type, const ScriptSettings &s)
{
    QString text = QString::fromUtf8(in);
    if (s.filter) {
        text.remove(u';');
        text.remove(u'\'');
    }
    if (text.isEmpty()) {
        if (s.rules.emptyIsNull || !isTextType(type))
            return QStringLiteral("NULL");
        return QStringLiteral("''");
    }
    if (isNumberType(type)) {
        QString n = text.trimmed();
        if (s.rules.decimalComma)
            n.replace(u',', u'.');
        bool ok = false;
        if (isIntegerType(type)) {
            n.toLongLong(&ok);
            if (!ok)
                throw ValueError(QString::fromLatin1(notAWholeNumberText));
            return n;
        }
        const double d = n.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw ValueError(QString::fromLatin1(notANumberText));
        return n;
    }
    if (type == F::Boolean) {
        const QString b = text.trimmed().toLower();
        if (b == u"1" || b == u"true" || b == u"t" || b == u"yes" || b == u"y")
            return db::sqlLiteral(true, int(type), s.dialect);
        if (b == u"0" || b == u"false" || b == u"f" || b == u"no" || b == u"n")
            return db::sqlLiteral(false, int(type), s.dialect);
        throw ValueError(QString::fromLatin1(notABooleanText));
    }
    if (type == F::Time) {
        const QTime t = QTime::fromString(text.trimmed(), text.trimmed().size() > 5 ? "HH:mm:ss" : "HH:mm");
        if (!t.isValid())
            throw ValueError(QString::fromLatin1(notADateText));
        return db::sqlLiteral(t, int(type), s.dialect);
    }
    if (type == F::Date || type == F::DateTime || type == F::TimeStamp) {
        bool hasTime = false;
        const QDateTime d = parseDateTime(text.trimmed(), s.rules.dayFirstDates, hasTime);
        if (!d.isValid())
            throw ValueError(QString::fromLatin1(notADateText));
        if (type == F::Date || !hasTime)
            return db::sqlLiteral(d.date(), int(type), s.dialect);
        return db::sqlLiteral(d, int(type), s.dialect);
    }
    if (isBinaryKind(type)) {
        QByteArray bytes = in.toByteArray();
        if (text.startsWith(u"0x", Qt::CaseInsensitive))
            bytes = QByteArray::fromHex(text.mid(2).toLatin1());
        return db::sqlLiteral(bytes, int(type), s.dialect);
    }
    return db::sqlLiteral(text, int(F::Char), s.dialect);
}

QString insertHead(const ScriptSettings &s)
{
    QStringList names;
    for (const LoadColumn &c : s.columns)
        names << columnText(c.target, s.dialect);
    if (s.sheetForm)
        return QStringLiteral("INSERT INTO %1 %2 VALUES (")
            .arg(s.table, s.ignoreFields ? QString() : "(" + names.join(u',') + ")");
    return "Insert into " + s.table + "(" + names.join(u',') + ") values (";
}

void resolveTargetTypes(ScriptSettings &s, const QList<TargetColumn> &tableColumns)
{
    s.types.clear();
    for (LoadColumn &c : s.columns) {
        const TargetColumn *found = nullptr;
        for (const TargetColumn &t : tableColumns)
            if (t.name.compare(c.target, Qt::CaseInsensitive) == 0)
                found = &t;
        if (!found)
            throw db::Error(QString::fromLatin1(columnNotFoundText).arg(c.target, s.table));
        c.target = found->name;
        s.types << *found;
    }
}

void writeInsertScript(RowSource &source, const ScriptSettings &s, QIODevice &out, ScriptRun &run)
{
    const QByteArray head = insertHead(s).toUtf8();
    const int n = int(s.columns.size());
    std::vector<F> types(size_t(n), F::Unknown);
    for (int i = 0; i < n && i < s.types.size(); ++i)
        types[size_t(i)] = s.types[i].type;
    QByteArray line;
    qint64 index = 0;
    while (source.next()) {
        if (run.cancelled && run.cancelled->load())
            throw db::Error(QString::fromLatin1(loadCancelledText));
        ++index;
        line = head;
        for (int i = 0; i < n; ++i) {
            const LoadColumn &c = s.columns[i];
            QByteArray fixed;
            QByteArrayView value;
            if (c.source >= 0 && c.source < int(source.columns().size())) {
                value = source.cell(c.source).view();
            } else if (c.source < 0) {
                if (c.fixed.compare(u"@NUM", Qt::CaseInsensitive) == 0)
                    fixed = QByteArray::number(run.numBase + index);
                else if (c.fixed.compare(u"@NUMFILE", Qt::CaseInsensitive) == 0)
                    fixed = QByteArray::number(run.fileNumber);
                else
                    fixed = c.fixed.toUtf8();
                value = fixed;
            }
            if (i)
                line += ',';
            try {
                line += importLiteral(value, types[size_t(i)], s).toUtf8();
            } catch (const ValueError &e) {
                const QString shown = QString::fromUtf8(value).left(200);
                throw db::Error(QString::fromLatin1(rowFailedText)
                                    .arg(source.rowNumber())
                                    .arg(c.target, shown, e.message()));
            }
        }
        line += ");\r\n";
        if (out.write(line) != line.size())
            throw db::Error(QStringLiteral("Cannot write the script: %1").arg(out.errorString()));
        ++run.rows;
        if (run.progress)
            run.progress->store(run.rows);
    }
}

} // namespace transfer
