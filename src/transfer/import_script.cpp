/*
 * Turns the records of a row source into a script of INSERT statements, one per row. When the
 * table's columns are known, resolveTargetTypes has to run before writeInsertScript, because it
 * settles the column spelling and the types that the statements are built from. Types and columns
 * are paired by index; a column without a type has its values written as text literals.
 */
#include "transfer/import_script.h"

#include "db/error.h"

#include <QRegularExpression>

namespace transfer {

using F = db::FieldType;

QString columnText(const QString &name, db::Dialect dialect)
{
    // A name such as zip_code goes in bare, while "zip code" or one with a leading digit is
    // quoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    return plain.match(name).hasMatch() ? name : db::quoteIdent(name, dialect);
}

QString importLiteral(QByteArrayView in, db::FieldType type, const ScriptSettings &s)
{
    QString text = QString::fromUtf8(in);
    // Filtering comes before the empty test, so an untyped value of only quotes and semicolons
    // ends as NULL or '' too.
    if (s.filter) {
        text.remove(u';');
        text.remove(u'\'');
    }
    if (type == F::Unknown) { // no connection: every value a text literal
        if (text.isEmpty())
            return s.rules.emptyIsNull ? QStringLiteral("NULL") : QStringLiteral("''");
        return db::sqlLiteral(text, int(F::Char), s.dialect);
    }
    const QByteArray bytes = text.toUtf8();
    return db::sqlLiteral(variantOf(convertValue(type, bytes, s.rules)), int(type), s.dialect);
}

QString insertHead(const ScriptSettings &s)
{
    QStringList names;
    for (const LoadColumn &c : s.columns)
        names << columnText(c.target, s.dialect);
    // Only the sheet form heeds ignoreFields; without the name list, values are matched to the
    // table's columns by position.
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
        // The table's own spelling replaces the typed one, since columnText may quote it and
        // quoted names can be case-sensitive.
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
            // An index past the record's columns matches neither branch and leaves the value
            // empty.
            if (c.source >= 0 && c.source < int(source.columns().size())) {
                value = source.cell(c.source).view();
            } else if (c.source < 0) {
                // The index starts at 1 for each call: with numBase 200 the third row gets 203.
                if (c.fixed.compare(u"@NUM", Qt::CaseInsensitive) == 0)
                    fixed = QByteArray::number(run.numBase + index);
                else if (c.fixed.compare(u"@NUMFILE", Qt::CaseInsensitive) == 0)
                    fixed = QByteArray::number(run.fileNumber);
                else
                    fixed = c.fixed.toUtf8();
                // The view borrows the bytes of fixed, which therefore lives outside this branch.
                value = fixed;
            }
            if (i)
                line += ',';
            try {
                line += importLiteral(value, types[size_t(i)], s).toUtf8();
            } catch (const ValueError &e) {
                // Statements of earlier rows are already in the output by now; the failing row
                // adds nothing.
                const QString shown = QString::fromUtf8(value).left(200);
                throw db::Error(QString::fromLatin1(rowFailedText)
                                    .arg(source.rowNumber())
                                    .arg(c.target, shown, e.message()));
            }
        }
        line += ");\r\n";
        if (out.write(line) != line.size())
            throw db::Error(QStringLiteral("Cannot write the script: %1").arg(out.errorString()));
        // Unlike index, this count carries on from the caller's value.
        ++run.rows;
        if (run.progress)
            run.progress->store(run.rows);
    }
}

} // namespace transfer
