#pragma once
// What the script runner keeps of psql's own state between pieces.

#include "editor/script_runner.h"

#include <QList>
#include <QSet>

struct pg_conn;

namespace editor {

struct ScriptRunner::PsqlState {
    enum class Branch { True, False, Ignored, ElseTrue, ElseFalse };
    QList<Branch> branches;             // the \if stack of the file running now; each file has its own
    QString echoPending;                // what \echo -n wrote, still waiting for the end of its line
    QSet<QString> told;                 // \pset settings told once in this run as not laid out here
    bool seeded = false;                // psql's special variables have their first values
    const pg_conn *described = nullptr; // the connection DBNAME, USER ... describe
    bool inner = false;                 // the statement runs inside psqlPiece
    // Text a statement in progress loses: command lines, and branches not taken (offsets in the
    // text of `cutsIn`).
    struct Cut {
        qsizetype from, to;
        bool branch;
    };
    QList<Cut> cuts;
    const void *cutsIn = nullptr;
    qsizetype inactiveFrom = -1; // where the branch not taken began

    bool active() const
    {
        return branches.isEmpty() || branches.last() == Branch::True || branches.last() == Branch::ElseTrue;
    }
};

} // namespace editor
