#pragma once
// The script parser: statement kinds, script splitting and the text operations on SQL that the
// editor, history, refactoring and result grid share. Stateless; every rule reads the text through
// SqlLexer, so nothing inside a literal, a quoted name or a comment ever counts.

#include "editor/sql_lexer.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace editor {

inline constexpr const char *sqlParserVersion = "4.0";

// Statement kinds, as getSQLCommandType gives them and the history shows them.
namespace kind {
inline constexpr const char *Unknown = "UNKNOWN";
inline constexpr const char *Empty = "EMPTY";
inline constexpr const char *Select = "SELECT";
inline constexpr const char *Ddl = "DDL";
inline constexpr const char *Exec = "EXEC";
inline constexpr const char *Delete = "DELETE";
inline constexpr const char *Update = "UPDATE";
inline constexpr const char *Insert = "INSERT";
inline constexpr const char *Merge = "MERGE";
inline constexpr const char *Dcl = "DCL";
inline constexpr const char *Tcl = "TCL";
inline constexpr const char *Plan = "PLAN";
} // namespace kind

// ---- Script splitting ----

// One statement of a script, as the database's own client would send it.
struct Statement {
    QString text;                // script.mid(start, end - start)
    qsizetype start = 0;         // offset of its first character in the script (UTF-16 units)
    qsizetype end = 0;           // just past its last character; the terminator is not part of it
    qsizetype terminatorEnd = 0; // just past its terminator (";", "/" line, GO line); end if none
    bool block = false;          // a PL/SQL block or trigger: its text keeps the ";" after its last END
    // A line of the client's own command language (psql "\connect", SQL*Plus PROMPT, mysql
    // DELIMITER, sqlite3 ".read"): never sent to the server. text is the whole command.
    bool client = false;
    QString command;  // its name as written: "\c", "PROMPT", "@", "DELIMITER", ".read"
    QString argument; // the rest of the command, trimmed
    // A statement that psql's \g family sends (select 1 \g file): command is that "\g", "\gx",
    // "\gset" ..., argument its rest; client stays false.
    // COPY ... FROM STDIN: the data lines that follow it, up to the "\." line (which terminatorEnd
    // passes); -1 for any other statement.
    qsizetype dataStart = -1;
    qsizetype dataEnd = -1;
    // The splitter left the data to its caller (a script read as a stream): it starts at dataStart
    // and ends at the "\." line, which the caller looks for.
    bool dataFollows = false;
};

// Cuts a script one statement at a time, in linear time.
// Delimiter ";" (also an empty one): ";" cuts; in Oracle and Generic a line holding only "/" cuts too.
// Delimiter "/": as ";", with "/" lines cutting in every dialect. Delimiter "go" (any case): only a
// line holding only GO cuts. Any other delimiter cuts wherever it stands outside literals and comments.
// With ";" and "/", triggers and PL/SQL blocks stay whole (see the .cpp for where each one ends).
// In the PostgreSQL, Oracle, MySQL and SQLite dialects a line that starts a statement may be a
// command of that database's client; it comes as one statement marked `client`. mysql's DELIMITER
// changes the delimiter from there on, and PostgreSQL's SET standard_conforming_strings how later
// '...' literals read.
// Text after the last terminator is a statement when it holds anything but comments; in the
// PostgreSQL dialect also when it holds a /* */ comment, which psql sends (the server answers an
// empty query), as it sends such a comment that a ";" ends.
class ScriptSplitter
{
public:
    ScriptSplitter(const QString &script, const QString &delimiter = QStringLiteral(";"),
                   Dialect dialect = Dialect::Generic);
    ~ScriptSplitter();
    ScriptSplitter(const ScriptSplitter &) = delete;
    ScriptSplitter &operator=(const ScriptSplitter &) = delete;

    // The next statement; false when none is left.
    bool next(Statement &statement);
    // Goes on from `position` of the script: the data lines of a COPY the server refused are read
    // as statements, as psql reads them.
    void resumeAt(qsizetype position);

    // For a script read piece by piece: what the text so far set for the text after it (mysql's
    // DELIMITER, PostgreSQL's standard_conforming_strings), to go on with over the next piece.
    struct Carry {
        QString delimiter;
        bool backslashStrings = false;
    };
    Carry carry() const;
    void setCarry(const Carry &carry);
    // COPY ... FROM STDIN data is not looked through: the statement comes with dataFollows.
    void leaveCopyDataToCaller();
    // A statement has begun and not ended: a client command given now stood inside it.
    bool inStatement() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// psql's commands that send the statement read so far: \g, \gx, \gset, \gexec, \gdesc.
bool isPsqlSendCommand(const QString &name);
// psql's \if, \elif, \else and \endif.
bool isPsqlBranchCommand(const QString &name);

QList<Statement> SplitScript(const QString &script, const QString &delimiter = QStringLiteral(";"),
                             Dialect dialect = Dialect::Generic);

// The statement the editor's cursor stands in: the one whose text or terminator holds `position`;
// between two statements, the one before when only its line's rest lies between, else the one after
// (the last one past the end). Nothing when the script holds no statement.
std::optional<Statement> statementAt(const QString &script, qsizetype position,
                                     const QString &delimiter = QStringLiteral(";"),
                                     Dialect dialect = Dialect::Generic);

// True when the script holds at least two statements under SplitScript.
bool isMultiScript(const QString &sql, const QString &delimiter, Dialect dialect = Dialect::Generic);

// ---- Statement kinds ----
// The tests look at whole words outside literals, quoted names and comments, case-insensitively.

bool isSelect(const QString &sql);
bool isDDL(const QString &sql);
bool isExec(const QString &sql);
bool isTCL(const QString &sql);
bool isDCL(const QString &sql);
bool isMerge(const QString &sql);
bool isInsert(const QString &sql);
bool isUpdate(const QString &sql);
bool isDelete(const QString &sql);
bool isExplainPlan(const QString &sql);

// One of the kind texts above: the leading keyword decides when it names a kind, else the tests.
QString getSQLCommandType(const QString &sqlscript);
// Fewer than 5 characters outside comments and surrounding white space.
bool isSQLEmpty(const QString &sql);
bool isSQLCommand(const QString &sql);
// Some statement of sql deletes without WHERE, or alters, drops, purges or truncates.
bool isDangerCode(const QString &sql);

// ---- Text operations ----

// Every '...' literal removed, quotes included; a doubled quote splits a literal in two.
QString DeleteString(const QString &sql);
// The final delimiter removed when only white space and comments follow it; the ";" after the
// last END of a block stays, since PL/SQL needs it. "go" must stand on its own line.
QString DeleteLastDelimiter(const QString &sql, const QString &Delimiter);
// Lines holding nothing but blanks removed (a tab counts as content).
QString DeleteEmptyLines(const QString &sql);
// "--" comments removed; their line ends stay.
QString DeleteOneLineComment(const QString &sql);
// /* ... */ comments removed.
QString DeleteComment(const QString &sql);
QString DeleteAllComments(const QString &sql);

// ---- Token operations ----

// Non-overlapping, left to right, case-sensitive; 0 for an empty sub.
int CountOccurrences(const QString &text, const QString &sub);
// Index 0: the text before the first sub (empty when none); k >= 1: between the k-th and the
// (k+1)-th sub, or to the end; empty without a k-th. dropSingle empties a one-character piece (k >= 1).
QString GetToken(const QString &text, int index, const QString &sub, bool dropSingle);
QString RemoveBlanks(const QString &text);

} // namespace editor
