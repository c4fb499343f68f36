#include "editor/sql_lexer.h"

#include "qt_printers.h"
#include <QStringList>

#include <gtest/gtest.h>

using namespace editor;

namespace {

QString kindName(TokenKind k)
{
    switch (k) {
    case TokenKind::Word:
        return "W";
    case TokenKind::QuotedName:
        return "Q";
    case TokenKind::String:
        return "S";
    case TokenKind::Number:
        return "N";
    case TokenKind::Comment:
        return "C";
    case TokenKind::Symbol:
        return "Y";
    case TokenKind::Delimiter:
        return "D";
    }
    return "?";
}

// "kind:text" per token; an unclosed literal or comment is marked with "!".
QStringList tokens(const QString &text, Dialect dialect = Dialect::Generic, const QString &delimiter = {})
{
    SqlLexer lexer(text, dialect, delimiter);
    QStringList out;
    Token t;
    while (lexer.next(t))
        out << kindName(t.kind) + (t.closed ? ":" : "!") + lexer.text(t).toString();
    return out;
}

} // namespace

TEST(SqlLexer, ReadsTheFormsOfEachDialect)
{
    struct Case {
        const char *text;
        Dialect dialect;
        QStringList expected;
    };
    const Case cases[] = {
        {"SELECT a_1$#, 'x''y', \"q\"\"n\", 12.5e3 FROM tab -- c; d",
         Dialect::Generic,
         {"W:SELECT", "W:a_1$#", "Y:,", "S:'x''y'", "Y:,", "Q:\"q\"\"n\"", "Y:,", "N:12.5e3", "W:FROM",
          "W:tab", "C:-- c; d"}},
        // dollar quotes: empty and named tags, a different tag inside, and parameters
        {"$$a;b$$ $fn$ x $$ y $fn$ $1 $",
         Dialect::PostgreSQL,
         {"S:$$a;b$$", "S:$fn$ x $$ y $fn$", "Y:$", "N:1", "Y:$"}},
        {"$$a;b$$", Dialect::Oracle, {"Y:$", "Y:$", "W:a", "Y:;", "W:b$$"}},
        {"SELECT sid FROM v$session", Dialect::Oracle, {"W:SELECT", "W:sid", "W:FROM", "W:v$session"}},
        // Oracle's alternative quoting, closing on the matching bracket
        {"q'[it's; ]' nq'{x}' Q'!a'b!' quote",
         Dialect::Oracle,
         {"S:q'[it's; ]'", "S:nq'{x}'", "S:Q'!a'b!'", "W:quote"}},
        {"q'[x]'", Dialect::PostgreSQL, {"W:q", "S:'[x]'"}},
        // E'' strings read backslash escapes; plain ones do not
        {"E'a\\'b;' 'c:\\' x", Dialect::PostgreSQL, {"S:E'a\\'b;'", "S:'c:\\'", "W:x"}},
        {"`a;b` [c d]", Dialect::SQLite, {"Q:`a;b`", "Q:[c d]"}},
        {"a[1]", Dialect::PostgreSQL, {"W:a", "Y:[", "N:1", "Y:]"}},
        // PostgreSQL nests block comments; the others close at the first */
        {"/* a /* b */ c */ d", Dialect::PostgreSQL, {"C:/* a /* b */ c */", "W:d"}},
        {"/* a /* b */ c */", Dialect::Generic, {"C:/* a /* b */", "W:c", "Y:*", "Y:/"}},
        // unclosed forms run to the end
        {"x 'abc; d", Dialect::Generic, {"W:x", "S!'abc; d"}},
        {"x /* abc", Dialect::Generic, {"W:x", "C!/* abc"}},
        {"$q$ never closed", Dialect::Generic, {"S!$q$ never closed"}},
        {"\"open", Dialect::Generic, {"Q!\"open"}},
        {"", Dialect::Generic, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.text, c.dialect), c.expected) << c.text;
}

TEST(SqlLexer, ReportsAGivenDelimiterOutsideLiterals)
{
    EXPECT_EQ(tokens("a // b '//' /* // */ c//", Dialect::Generic, "//"),
              (QStringList{"W:a", "D://", "W:b", "S:'//'", "C:/* // */", "W:c", "D://"}));
    // a word-like delimiter cuts only whole words, in any case
    EXPECT_EQ(tokens("goal GO go; cargo", Dialect::Generic, "go"),
              (QStringList{"W:goal", "D:GO", "D:go", "Y:;", "W:cargo"}));
    // a custom "$$" wins over the dollar quote it would otherwise open
    EXPECT_EQ(tokens("a $$ b", Dialect::Generic, "$$"), (QStringList{"W:a", "D:$$", "W:b"}));
}

TEST(SqlLexer, KnowsWhatStandsAloneOnItsLine)
{
    const QString text = "END;\r\n  /  \r\nx / y\n/ -- c\n/";
    SqlLexer lexer(text);
    Token t;
    QStringList alone;
    while (lexer.next(t)) {
        if (lexer.text(t) == u"/")
            alone << QString("%1%2").arg(t.lineStart).arg(lexer.restOfLineBlank(t));
    }
    // the "/" of "x / y" is neither first nor last; a comment after "/" is not blank
    EXPECT_EQ(alone, (QStringList{"11", "00", "10", "11"}));
}
