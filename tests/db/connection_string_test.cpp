/*
 * Pins how connection strings are parsed, looked up, edited and written back, and how passwords
 * are masked in text meant for display. The parsing tests compare whole attribute lists, so order
 * and key spelling count as well as values. The editing test feeds the written text back to the
 * parser, which ties the two directions together.
 */
#include "db/connection_string.h"

#include <gtest/gtest.h>

using namespace db;
using Attrs = QList<ConnectionString::Attribute>;

TEST(ConnectionString, ParsesAttributesInOrder)
{
    struct Case {
        const char *text;
        Attrs expected;
    };
    // A piece without a key is dropped, while a key without a value is kept with an empty one:
    // "Password=;User ID;=orphan;Mode" gives three attributes.
    const Case cases[] = {
        {"Provider=X;Data Source=Y;User ID=u;Password=p;database=d",
         {{"Provider", "X"}, {"Data Source", "Y"}, {"User ID", "u"}, {"Password", "p"}, {"database", "d"}}},
        // whitespace around keys and values, empty pieces, a trailing ";"
        {"  Provider = SQLite ;; Data Source =  /tmp/a b.db ;",
         {{"Provider", "SQLite"}, {"Data Source", "/tmp/a b.db"}}},
        // quotes keep what is inside, ";" and blanks included; a doubled quote is one quote
        {"Password=\" a;b \";Extended Properties='x=\"1\";y'",
         {{"Password", " a;b "}, {"Extended Properties", "x=\"1\";y"}}},
        {"Password=\"say \"\"hi\"\"\"", {{"Password", "say \"hi\""}}},
        // braces too, nested ones kept
        {"Data Source={DRIVER={SQLite3};Database=/x.db};User ID=me",
         {{"Data Source", "DRIVER={SQLite3};Database=/x.db"}, {"User ID", "me"}}},
        {"Data Source= {a;b} ;x=1", {{"Data Source", "a;b"}, {"x", "1"}}},
        // missing values and keys
        {"Password=;User ID;=orphan;Mode", {{"Password", ""}, {"User ID", ""}, {"Mode", ""}}},
        // an unterminated quote runs to the end
        {"Password=\"abc;def", {{"Password", "abc;def"}}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectionString::parse(c.text).attributes(), c.expected) << c.text;
}

TEST(ConnectionString, KeysIgnoreCaseAndLaterValuesWin)
{
    // The two blanks in "DATA  SOURCE" must still match "Data Source", and the last Provider, B,
    // wins over the first although the case differs.
    const auto cs = ConnectionString::parse("provider=A;DATA  SOURCE=h;user id=u;Provider=B");
    EXPECT_TRUE(cs.contains("PROVIDER"));
    EXPECT_EQ(cs.value("Provider"), "B");
    EXPECT_EQ(cs.value("Data Source"), "h");
    // The list holds alternative keys: UID is absent, so the value comes from User ID.
    EXPECT_EQ(cs.value(QStringList{"UID", "User ID"}), "u");
    EXPECT_FALSE(cs.contains("Password"));
    EXPECT_EQ(cs.value("Password", "none"), "none");
}

TEST(ConnectionString, EditsAndRoundTrips)
{
    auto cs = ConnectionString::parse("Provider=A;password=x;Data Source=h;Password=y");
    // Setting a repeated key leaves one attribute. It stays at the place of the first, keeps that
    // one's spelling "password", and the second Password disappears.
    cs.setValue("PASSWORD", "p;\"q\"");
    cs.setValue("Initial Catalog", " spaced ");
    cs.remove("data source");
    EXPECT_EQ(cs.attributes(),
              (Attrs{{"Provider", "A"}, {"password", "p;\"q\""}, {"Initial Catalog", " spaced "}}));
    const QString text = cs.toString();
    // A value with a double quote inside is wrapped in single quotes. Blanks at the ends need
    // quotes too, since the parser trims unquoted values.
    EXPECT_EQ(text, "Provider=A;password='p;\"q\"';Initial Catalog=\" spaced \"");
    EXPECT_EQ(ConnectionString::parse(text).attributes(), cs.attributes());

    ConnectionString both;
    // With both kinds of quote and a semicolon in the value, plain wrapping in either quote is not
    // enough. Only the round trip is checked, not the form chosen.
    both.setValue("v", "a'b\";c");
    EXPECT_EQ(ConnectionString::parse(both.toString()).value("v"), "a'b\";c");
}

TEST(MaskPassword, HidesEveryPasswordValue)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // Quoted and braced values are masked as a whole, so the semicolon in "se;cret" does not end
    // the mask early. The blanks before a value stay and those after it go. In free text,
    // "dbname=d" is swallowed with the password because the end of an unquoted value cannot be
    // told from a blank.
    const Case cases[] = {
        {"Provider=X;Password=secret;User ID=u", "Provider=X;Password=***;User ID=u"},
        {"PWD=secret", "PWD=***"},
        {"uid=a;pwd = secret ;x=1", "uid=a;pwd = ***;x=1"},
        {"password=\"se;cret\";x=1", "password=***;x=1"},
        {"Pwd={se;c{r}et};x=1", "Pwd=***;x=1"},
        {"Jet OLEDB:Database Password=secret;Data Source=a.mdb",
         "Jet OLEDB:Database Password=***;Data Source=a.mdb"},
        // in free text the value ends with the line
        {"failed: host=h password=secret dbname=d\nnext line", "failed: host=h password=***\nnext line"},
        {"Password=a;PWD=b;Password=c", "Password=***;PWD=***;Password=***"},
        {"password authentication failed for user \"u\"", "password authentication failed for user \"u\""},
        {"no secrets here", "no secrets here"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskPassword(c.text), QString(c.expected)) << c.text;
}
