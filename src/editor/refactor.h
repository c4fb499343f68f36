#pragma once
// Text rewrites of the refactoring commands (TRParser): pure functions from a text to a text.
// Every rule reads the text through SqlLexer, so a keyword counts only as a whole word outside
// literals, quoted names and comments, and at the statement's own parenthesis level; nothing inside
// a literal or a comment is ever changed.

#include "editor/sql_lexer.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace editor {

// The numbers the refactoring commands carry.
enum class Refactoring {
    SelectFields = 0,
    SelectAll = 1,
    DeleteOrder = 2,
    DeleteWhere = 3,
    InsertToFields = 4,
    InsertToAll = 5,
    OrderAsc = 6,
    OrderDesc = 7,
    Format = 8,
    Rename = 15,
    Duplicate = 16,
    AddSeparator = 17,
    ExecToBeginEnd = 18,
    DeleteComments = 19,
};

// The character-removal commands ("DeleteWord").
enum class Removal { Semicolon = 0, DoubleQuote = 1, Apostrophe = 2, Backslash = 3, Some = 4, EmptyLines = 5 };

enum class LetterCase { Upper, Lower, FirstUpper };

inline constexpr const char *kUnterminatedText = "The text has an unterminated string or comment.";
inline constexpr const char *kNoColumnsText = "No columns found";

// A refusal the user is told about; the text stays as it was.
struct RefactorError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RefactorContext {
    Dialect dialect = Dialect::Generic;
    QString delimiter = QStringLiteral(";");
    QString lineEnd = QStringLiteral("\r\n");
    // The column names of a table (numbers 0 and 4); may be called on any thread.
    std::function<QStringList(const QString &table)> columns;
    // Number 15: the caret's offset in the text, and the new name.
    qsizetype caret = 0;
    QString newName;
};

// Applies one refactoring. Throws RefactorError for an unterminated literal or comment, a missing
// column list or a name that is not one identifier.
QString refactorText(const QString &text, Refactoring what, const RefactorContext &ctx);

// Removes every `c` outside literals, quoted names and comments; the quotes that open and close a
// literal or quoted name go too when they are `c`.
QString removeCharacter(const QString &text, QChar c, Dialect dialect = Dialect::Generic);
// Blank lines removed, except inside literals and comments.
QString removeEmptyLines(const QString &text, Dialect dialect = Dialect::Generic);
// Changes the case of words only (keywords and bare names).
QString changeCase(const QString &text, LetterCase how, Dialect dialect = Dialect::Generic);
// Comments removed; a line comment keeps its line end, a block comment between two words a blank.
QString removeComments(const QString &text, Dialect dialect = Dialect::Generic);
// One statement per line group: lines joined with blanks, breaks before WHERE, ORDER, UNION,
// GROUP, HAVING, SET and GO and after ";"; literals and comments kept as they are.
QString formatSql(const QString &text, Dialect dialect = Dialect::Generic, const QString &lineEnd = "\r\n");

// The identifier under the caret (a word or quoted name), empty when none.
QString identifierAt(const QString &text, qsizetype caret, Dialect dialect = Dialect::Generic);

// The program's clause rules, usable per statement.
QString selectTableName(const QString &statement, Dialect dialect = Dialect::Generic);
QString insertTableName(const QString &statement, Dialect dialect = Dialect::Generic);

// Throws RefactorError when a literal, quoted name or comment is not closed.
void requireTerminated(const QString &text, Dialect dialect);

} // namespace editor
