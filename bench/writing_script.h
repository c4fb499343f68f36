#pragma once
// The script the writing-tool benches work on: statements with literals, comments and blank lines.

#include <QString>

inline QString writingScript(qsizetype bytes)
{
    const QString pieces[] = {
        "select a.id, a.name, 'it''s -- not a comment' as note from accounts a where a.kind = 'ORDER' "
        "order by a.id desc;\n",
        "/* borders, cascade */ insert into ledger (id, amount) values (1, 2.5);\n",
        "update accounts set name = 'x' where id in (select id from ledger where amount > 1); -- note\n",
        "\n",
    };
    QString s;
    s.reserve(bytes + 200);
    for (int i = 0; s.size() < bytes; ++i)
        s += pieces[i % 4];
    return s;
}
