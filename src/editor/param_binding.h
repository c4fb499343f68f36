#pragma once
// The ":name" placeholders of a statement, found with the SQL lexer (never inside literals, quoted
// names, comments or dollar quotes; "::" and ":=" are not placeholders), and the statement
// rewritten in the driver's own placeholder style with the values it binds.

#include "db/param_set.h"
#include "db/query.h"
#include "editor/sql_lexer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace editor {

inline constexpr const char *paramNoValueText = "Parameter :%1 has no value";

// One ":name": the colon's offset, just past the name, and the name as written.
struct ParamMark {
    qsizetype start = 0;
    qsizetype end = 0;
    QString name;
};

// Every ":name" of `sql` (a letter or "_", then letters, digits, "_", "$", "#").
QList<ParamMark> scanParamMarks(QStringView sql, Dialect dialect);

// A statement whose listed ":name"s are written as the driver wants them.
struct ParamBinding {
    QString sql;
    QVariantList values; // in binding order
    QStringList names;   // the Named style's placeholder names, in the order of `values`
    QStringList unlisted; // ":name"s that are no parameter, each once, as written; left in the text

    bool bound() const { return !values.isEmpty(); }
    // The offset in the statement as written of an offset into `sql` (error positions).
    qsizetype originalOffset(qsizetype pos) const;

    struct Shift {
        qsizetype from, to;         // the placeholder in `sql`
        qsizetype origFrom, origTo; // the ":name" it replaced
    };
    QList<Shift> shifts;
};

// Names match without regard to case and may repeat: SQLite's "?NNN" and PostgreSQL's "$n" number
// each parameter once, ODBC and MySQL get a "?" and a value per occurrence, Oracle keeps ":name".
ParamBinding bindParams(const QString &sql, const db::ParamSet &params, Dialect dialect,
                        db::PlaceholderStyle style);

// Only data statements bind (SELECT, INSERT, UPDATE, DELETE, MERGE): ":new.x" in a trigger body
// or a block reaches the server unchanged.
bool kindBindsParams(const QString &kind);

} // namespace editor
