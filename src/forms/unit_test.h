#pragma once
// A unit test: a list of SQL statements, each with an assertion about its rows, kept in a
// list-view document file and run one case at a time on a connection.

#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

namespace forms {

inline constexpr const char *passedText = "Succes"; // as saved files carry it
inline constexpr const char *failedText = "Fail";
inline constexpr const char *notNumberText = "Expected value is not a number: %1";
inline constexpr const char *unknownAssertText = "Unknown assertion: %1";
inline constexpr const char *damagedFileText = "The unit test file %1 cannot be read: %2 (line %3). "
                                               "The list was left as it was.";
inline constexpr const char *cannotOpenText = "Cannot open %1: %2";

// The list's columns, in order.
QStringList unitColumns();
QStringList unitAssertions(); // "isEqual", "isNull", "isNotEqual", "isNotNull"

struct UnitCase {
    QString name, sql, condition, message;
    QString rows = QStringLiteral(" ");
    QString result = QStringLiteral(" ");
};

// Reads a whole file or throws db::Error; nothing is kept from a damaged file.
QList<UnitCase> loadUnitTest(const QString &path);
// Writes through platform::SaveFile; throws db::Error.
void saveUnitTest(const QList<UnitCase> &cases, const QString &path);

// What a statement gave: its row count (rows returned by a query, else rows affected) and
// whether its first value is missing (no row, no result set or NULL).
struct StatementOutcome {
    qint64 rows = 0;
    bool firstIsNull = true;
};
// Runs one statement (its final delimiter removed); throws db::Error with the server's message.
StatementOutcome runCaseStatement(db::Connection &c, const QString &sql);

// The assertion's verdict: empty when it holds, else why not.
struct Verdict {
    bool passed = false;
    QString reason;
};
Verdict evaluate(const QString &condition, const StatementOutcome &outcome);

} // namespace forms
