// The text of every creation dialog's statement per database, from the dialog's inputs.

#include "ddl/constraint_statements.h"
#include "ddl/create_statements.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ddl;
using db::Dialect;

namespace
{

// Checks the text that the statement builders return, without a database. Every entry of the case
// table pairs a dialect with a small function that fills one dialog's input and builds its
// statement; one test goes through the table and compares the whole text or expects an exception.
// The helpers before the table make inputs that several entries share, and an entry changes a
// field or two where its case needs it. Separate tests cover the field and message of input
// errors, the proposed constraint names and the script that rebuilds a SQLite table.
constexpr Dialect Ora = Dialect::Oracle;
constexpr Dialect Pg = Dialect::PostgreSQL;
constexpr Dialect Lite = Dialect::SQLite;
constexpr Dialect Gen = Dialect::Generic;

struct Case {
    const char *dialog;
    Dialect dialect;
    // Gets the dialect of its own entry. The input is built only when the test calls this, so an
    // exception is thrown where the test expects it.
    std::function<QString(Dialect)> build;
    // "!" means that the input must be refused with BadInput. Other texts are compared to the
    // character, so doubled blanks, blanks at the end and "\r\n" all count.
    const char *expected; // nullptr: not available there
};

TableInput twoColumns()
{
    return {"T1", "", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", "20"}}};
}

// Fills every cell in at least one of the two columns. The "x" gives NOT NULL, and the empty row
// at the end must leave no trace in the statement.
TableInput withConstraints()
{
    TableInput in{"T1", "Just a table", {}};
    ColumnRow a{"ID", "INTEGER", "", "10", "x", "", "ID > 0", "the key"};
    ColumnRow b{"NAME", "VARCHAR", "20", "O'Brien", "", "NAME", "", "it's"};
    // The key is on the second column, so a PRIMARY KEY clause that just took the first one would
    // show.
    b.primaryKey = true;
    in.rows = {a, b, ColumnRow{}};
    return in;
}

SequenceInput defaults(const QString &name = "S1")
{
    // Only the name is set. The rest comes from SequenceInput itself, and the expected texts show
    // it: step, start and minimum 1, maximum 2147483647, cache 20, no cycle.
    SequenceInput in;
    in.name = name;
    return in;
}

TriggerInput trigger(bool ins, bool del, bool upd)
{
    TriggerInput in;
    in.name = "TRG";
    in.table = "scott.emp";
    in.onInsert = ins;
    in.onDelete = del;
    in.onUpdate = upd;
    // Set even when upd is false; the INSERT OR DELETE entry shows that the columns then stay out
    // of the text. The BEFORE flag is left alone, which gives AFTER.
    in.updateColumns = "SAL";
    in.body = "NULL;";
    return in;
}

RoutineInput routine(RoutineType type, RoutineFormat format, bool replace = true)
{
    RoutineInput in;
    in.type = type;
    in.name = "P1";
    in.replace = replace;
    in.format = format;
    // The view entries show that views ignore the parameters, so these can stay set for every
    // type.
    in.useParams = true;
    in.params = "(a IN NUMBER)";
    in.body = "NULL;\nNULL;";
    return in;
}

ConstraintInput constraint(bool create, ConstraintKind kind)
{
    // The same name serves every kind, so the unique and check entries show that it is used as
    // given, not made from the kind. The empty list at the end is knownTables; while it is empty,
    // temp is accepted as a table.
    return {create, kind, "temp", "ID", "temp", "tempID", "SUM > 0", "PK_temp_", {}};
}

const Case kCases[] = {
    // Create table: two plain columns, then every cell, the quote doubled, the key once.
    {"table", Ora, [](Dialect d) { return createTableStatement(twoColumns(), d); },
     "CREATE TABLE T1 ( \r\nID INTEGER , \r\nNAME VARCHAR(20) );\r\n"},
    {"table", Ora, [](Dialect d) { return createTableStatement(withConstraints(), d); },
     "CREATE TABLE T1 ( \r\nID INTEGER NOT NULL  DEFAULT 10 , CHECK (ID > 0), \r\nNAME VARCHAR(20) DEFAULT "
     "'O''Brien' ,UNIQUE (NAME), PRIMARY KEY (NAME));\r\nCOMMENT ON COLUMN T1.ID IS 'the key';\r\nCOMMENT ON "
     "COLUMN T1.NAME IS 'it''s';\r\n\r\nCOMMENT ON TABLE T1 IS 'Just a table';"},
    {"table", Pg, [](Dialect d) { return createTableStatement(withConstraints(), d); },
     "CREATE TABLE T1 ( \r\nID INTEGER NOT NULL  DEFAULT 10 , CHECK (ID > 0), \r\nNAME VARCHAR(20) DEFAULT "
     "'O''Brien' ,UNIQUE (NAME), PRIMARY KEY (NAME));\r\nCOMMENT ON COLUMN T1.ID IS 'the key';\r\nCOMMENT ON "
     "COLUMN T1.NAME IS 'it''s';\r\n\r\nCOMMENT ON TABLE T1 IS 'Just a table';"},
    {"table", Lite, [](Dialect d) { return createTableStatement(withConstraints(), d); },
     "-- Just a table\r\nCREATE TABLE T1 ( \r\nID INTEGER NOT NULL  DEFAULT 10 , -- the key \r\nNAME "
     "VARCHAR(20) "
     "DEFAULT 'O''Brien'  -- it's\r\n, CHECK (ID > 0),UNIQUE (NAME), PRIMARY KEY (NAME));\r\n"},
    {"table", Gen,
     [](Dialect d) {
         // Covers the quoting of defaults: abc becomes 'abc' although the column is an INTEGER,
         // while a value already in quotes is taken as it is. In the entries above, 10 stays bare.
         TableInput in = twoColumns();
         in.rows[0].defaultValue = "abc";
         in.rows[1].defaultValue = "'as typed'";
         return createTableStatement(in, d);
     },
     "CREATE TABLE T1 ( \r\nID INTEGER DEFAULT 'abc' , \r\nNAME VARCHAR(20) DEFAULT 'as typed' );\r\n"},
    // Sequence: the defaults, then every option.
    {"sequence", Ora, [](Dialect d) { return createSequenceStatement(defaults(), d); },
     "CREATE SEQUENCE S1 INCREMENT BY 1 START WITH 1 MAXVALUE 2147483647 MINVALUE 1 NOCYCLE  CACHE 20  "
     "NOORDER ;"},
    {"sequence", Ora,
     [](Dialect d) {
         SequenceInput in = defaults();
         // decrement turns the step of 1 into -1, and noCache takes the place of CACHE 20.
         in.cycle = in.order = in.decrement = in.noCache = true;
         return createSequenceStatement(in, d);
     },
     "CREATE SEQUENCE S1 INCREMENT BY -1 START WITH 1 MAXVALUE 2147483647 MINVALUE 1 CYCLE  NOCACHE  ORDER "
     ";"},
    {"sequence", Pg, [](Dialect d) { return createSequenceStatement(defaults(), d); },
     "CREATE SEQUENCE S1 INCREMENT BY 1 START WITH 1 MAXVALUE 2147483647 MINVALUE 1 NO CYCLE CACHE 20;"},
    {"sequence", Pg,
     [](Dialect d) {
         SequenceInput in = defaults();
         // PostgreSQL has no NOCACHE; CACHE 1 says the same, as then no value is kept ahead.
         in.cycle = in.noCache = true;
         return createSequenceStatement(in, d);
     },
     "CREATE SEQUENCE S1 INCREMENT BY 1 START WITH 1 MAXVALUE 2147483647 MINVALUE 1 CYCLE CACHE 1;"},
    {"sequence", Lite, [](Dialect d) { return createSequenceStatement(defaults(), d); }, nullptr},
    // User: the password quoted, grants only with "Grant connect".
    {"user", Ora,
     [](Dialect d) {
         // Both passwords agree, so the refusal comes from the blank inside.
         return createUserStatement({"U1", "p w1", "p w1"}, d);
     },
     "!"},
    {"user", Ora,
     [](Dialect d) {
         // The flag allows the grants, and each privilege gets its own GRANT in the order of the
         // list.
         return createUserStatement({"U1", "pw1", "pw1", true, {"CONNECT", "DBA"}}, d);
     },
     "CREATE USER U1 IDENTIFIED BY \"pw1\" ;\r\nGRANT CONNECT to U1;\r\nGRANT DBA to U1;"},
    {"user", Ora,
     [](Dialect d) {
         // A privilege is listed but the flag is off, so no GRANT follows.
         return createUserStatement({"U1", "pw1", "pw1", false, {"CONNECT"}}, d);
     },
     "CREATE USER U1 IDENTIFIED BY \"pw1\" ;"},
    {"user", Pg,
     [](Dialect d) {
         // Quoting differs by place: the single quote in the password is doubled, the database and
         // the granted role go into double quotes, and the new user stays bare.
         return createUserStatement({"u1", "it's", "it's", true, {"pg_read_all_data"}, "db"}, d);
     },
     "CREATE USER u1 PASSWORD 'it''s';\r\nGRANT CONNECT ON DATABASE \"db\" TO u1;\r\nGRANT "
     "\"pg_read_all_data\" TO "
     "u1;"},
    {"user", Lite,
     [](Dialect d) {
         return createUserStatement({"u1", "x", "x"}, d);
     },
     nullptr},
    // Password: the bare user name quoted once.
    {"password", Ora, [](Dialect d) { return changePasswordStatement("SCOTT", "tiger", "tiger", d); },
     "ALTER USER \"SCOTT\" IDENTIFIED BY \"tiger\";"},
    {"password", Pg, [](Dialect d) { return changePasswordStatement("say \"hi\"", "x'y", "x'y", d); },
     "ALTER USER \"say \"\"hi\"\"\" PASSWORD 'x''y';"},
    {"password", Ora, [](Dialect d) { return changePasswordStatement("SCOTT", "tiger", "tigre", d); }, "!"},
    {"tablespace", Ora, [](Dialect d) { return createTablespaceStatement("TS1", "/u01/o'x.dbf", d); },
     "CREATE TABLESPACE TS1 DATAFILE '/u01/o''x.dbf' SIZE 10M ONLINE;"},
    {"tablespace", Pg, [](Dialect d) { return createTablespaceStatement("ts1", "/srv/ts1", d); },
     "CREATE TABLESPACE ts1 LOCATION '/srv/ts1';"},
    {"tablespace", Lite, [](Dialect d) { return createTablespaceStatement("ts1", "/srv/ts1", d); }, nullptr},
    {"schema", Ora, [](Dialect d) { return createSchemaStatement("Fennic", d); }, "CREATE SCHEMA Fennic"},
    {"schema", Pg, [](Dialect d) { return createSchemaStatement("x; drop table t", d); }, "!"},
    {"schema", Lite, [](Dialect d) { return createSchemaStatement("Fennic", d); }, nullptr},
    {"type", Ora, [](Dialect d) { return createTypeStatement("TYPENAME", "VARCHAR(50)", d); },
     "CREATE TYPE TYPENAME AS VARCHAR(50);"},
    {"type", Pg, [](Dialect d) { return createTypeStatement("typename", "VARCHAR(50)", d); },
     "CREATE DOMAIN typename AS VARCHAR(50);"},
    {"index", Ora,
     [](Dialect d) {
         return createIndexStatement({"INDEXNAME", "USERS(USERID)"}, d);
     },
     "CREATE UNIQUE INDEX INDEXNAME\r\nON USERS(USERID)\r\n;"},
    {"index", Ora,
     [](Dialect d) {
         // The two flags turn UNIQUE into BITMAP and add the line for reverse scans; the SQLite
         // entry below gets the same flags and ignores both.
         return createIndexStatement({"IX", "USERS(USERID)", true, true}, d);
     },
     "CREATE BITMAP INDEX IX\r\nON USERS(USERID)\r\nALLOW REVERSE SCANS;"},
    {"index", Lite,
     [](Dialect d) {
         return createIndexStatement({"IX", "USERS(USERID)", true, true}, d);
     },
     "CREATE UNIQUE INDEX IX\r\nON USERS(USERID)\r\n;"},
    {"index", Pg,
     [](Dialect d) {
         // The table comes without a column list, so there is nothing to index.
         return createIndexStatement({"IX", "USERS"}, d);
     },
     "!"},
    // Trigger: "OR" between the events; each part of the table quoted.
    {"trigger", Ora, [](Dialect d) { return createTriggerStatement(trigger(true, false, true), d); },
     "CREATE OR REPLACE TRIGGER \"TRG\" AFTER INSERT  OR UPDATE OF SAL ON \"scott\".\"emp\" BEGIN NULL; "
     "END;"},
    {"trigger", Ora, [](Dialect d) { return createTriggerStatement(trigger(true, true, false), d); },
     "CREATE OR REPLACE TRIGGER \"TRG\" AFTER INSERT OR DELETE  ON \"scott\".\"emp\" BEGIN NULL; END;"},
    {"trigger", Pg, [](Dialect d) { return createTriggerStatement(trigger(true, true, true), d); },
     "CREATE OR REPLACE FUNCTION scott.TRG_fn() RETURNS trigger LANGUAGE plpgsql AS $$\r\nBEGIN\r\nNULL;\r\n"
     "RETURN COALESCE(NEW, OLD);\r\nEND\r\n$$;\r\nCREATE OR REPLACE TRIGGER TRG AFTER INSERT OR DELETE OR "
     "UPDATE "
     "OF SAL ON scott.emp FOR EACH ROW EXECUTE FUNCTION scott.TRG_fn();"},
    {"trigger", Lite, [](Dialect d) { return createTriggerStatement(trigger(true, false, true), d); },
     "DROP TRIGGER IF EXISTS TRG_ins;\r\nCREATE TRIGGER TRG_ins AFTER INSERT ON scott.emp FOR EACH ROW "
     "BEGIN\r\nNULL;\r\nEND;\r\nDROP TRIGGER IF EXISTS TRG_upd;\r\nCREATE TRIGGER TRG_upd AFTER UPDATE OF "
     "SAL ON "
     "scott.emp FOR EACH ROW BEGIN\r\nNULL;\r\nEND;"},
    {"trigger", Ora,
     [](Dialect d) {
         TriggerInput in = trigger(false, false, true);
         in.name.clear();
         in.updateColumns.clear(); // the columns are checked first
         return createTriggerStatement(in, d);
     },
     "!"},
    // The procedure dialog's three formats, and what each database has.
    {"procedure", Ora,
     [](Dialect d) { return createRoutineStatement(routine(RoutineType::Procedure, RoutineFormat::As), d); },
     "CREATE OR REPLACE Procedure P1 \r\n(a IN NUMBER)\r\n AS \r\nNULL;\r\nNULL;\r\n;\r\n"},
    {"procedure", Ora,
     [](Dialect d) {
         // With replace off the text starts with a plain CREATE, and this format puts BEGIN where
         // the others put AS.
         return createRoutineStatement(routine(RoutineType::Function, RoutineFormat::BeginEnd, false), d);
     },
     "CREATE Function P1 \r\n(a IN NUMBER)\r\n BEGIN \r\nNULL;\r\nNULL;\r\n;\r\n END;"},
    {"procedure", Ora,
     [](Dialect d) {
         return createRoutineStatement(routine(RoutineType::PackageBody, RoutineFormat::AsEnd), d);
     },
     "CREATE OR REPLACE Package body P1 \r\n(a IN NUMBER)\r\n AS \r\nNULL;\r\nNULL;\r\n;\r\n END;"},
    {"procedure", Pg,
     [](Dialect d) {
         // The helper's parameters are Oracle's, so they are changed here. A plpgsql body needs a
         // block, so BEGIN and END appear although the format is As, and a body that ends in a
         // semicolon gets no second one.
         RoutineInput in = routine(RoutineType::Function, RoutineFormat::As);
         in.params = "(a int)";
         return createRoutineStatement(in, d);
     },
     "CREATE OR REPLACE FUNCTION P1(a int) RETURNS void LANGUAGE plpgsql AS $$\r\nBEGIN\r\nNULL;\r\nNULL;\r\n"
     "END\r\n$$;"},
    {"procedure", Pg,
     [](Dialect d) {
         // PostgreSQL has no OR REPLACE for a materialized view, so replace, which the helper
         // sets, leaves no mark in the text.
         RoutineInput in = routine(RoutineType::MaterializedView, RoutineFormat::As);
         in.body = "select 1 as x;";
         return createRoutineStatement(in, d);
     },
     "CREATE MATERIALIZED VIEW P1 AS\r\nselect 1 as x;"},
    {"procedure", Pg,
     [](Dialect d) { return createRoutineStatement(routine(RoutineType::Package, RoutineFormat::As), d); },
     nullptr},
    {"procedure", Lite,
     [](Dialect d) {
         // SQLite has no OR REPLACE for views, so a DROP VIEW IF EXISTS goes first. This body has
         // no semicolon and gets one; the materialized view above brings its own.
         RoutineInput in = routine(RoutineType::View, RoutineFormat::As);
         in.body = "select 1 as x";
         return createRoutineStatement(in, d);
     },
     "DROP VIEW IF EXISTS P1;\r\nCREATE VIEW P1 AS\r\nselect 1 as x;"},
    {"procedure", Lite,
     [](Dialect d) { return createRoutineStatement(routine(RoutineType::Function, RoutineFormat::As), d); },
     nullptr},
    {"synonym", Ora, [](Dialect d) { return createSynonymStatement("S", "SCOTT.EMP", true, d); },
     "CREATE PUBLIC  SYNONYM S FOR SCOTT.EMP"},
    {"synonym", Ora, [](Dialect d) { return createSynonymStatement("S", "SCOTT.EMP", false, d); },
     "CREATE  SYNONYM S FOR SCOTT.EMP"},
    {"synonym", Pg, [](Dialect d) { return createSynonymStatement("S", "EMP", false, d); }, nullptr},
    {"synonym", Lite, [](Dialect d) { return createSynonymStatement("S", "EMP", false, d); }, nullptr},
    {"role", Ora, [](Dialect d) { return createRoleStatement("R", RoleIdentification::None, "pw", d); },
     "CREATE ROLE R IDENTIFIED BY pw"},
    {"role", Ora, [](Dialect d) { return createRoleStatement("R", RoleIdentification::Using, "pkg", d); },
     "CREATE ROLE R IDENTIFIED USING pkg"},
    {"role", Ora,
     [](Dialect d) { return createRoleStatement("R", RoleIdentification::NotIdentified, "", d); },
     "CREATE ROLE R NOT IDENTIFIED"},
    {"role", Pg, [](Dialect d) { return createRoleStatement("r", RoleIdentification::By, "p'w", d); },
     "CREATE ROLE r PASSWORD 'p''w';"},
    {"role", Pg,
     [](Dialect d) { return createRoleStatement("r", RoleIdentification::NotIdentified, "x", d); },
     "CREATE ROLE r;"},
    {"grant", Ora, [](Dialect d) { return grantStatement(true, "SELECT ON EMP", "SCOTT", d); },
     "GRANT SELECT ON EMP TO SCOTT"},
    {"grant", Pg, [](Dialect d) { return grantStatement(false, "SELECT ON emp", "scott", d); },
     "REVOKE SELECT ON emp FROM scott"},
    {"grant", Lite, [](Dialect d) { return grantStatement(true, "x", "y", d); }, nullptr},
    // The wizard with its start texts, and a drop of each form.
    {"constraint", Ora,
     [](Dialect d) { return constraintStatement(constraint(true, ConstraintKind::Primary), d); },
     "alter table temp add constraint PK_temp_ PRIMARY KEY (ID)"},
    {"constraint", Pg,
     [](Dialect d) {
         ConstraintInput in = constraint(true, ConstraintKind::Foreign);
         in.name = "FK_temp_tempID";
         return constraintStatement(in, d);
     },
     "alter table temp add  constraint FK_temp_tempID FOREIGN KEY (ID) REFERENCES temp (tempID) "},
    {"constraint", Ora,
     [](Dialect d) {
         // A drop uses just the table and the constraint name; the field and the reference are set
         // but do not appear.
         ConstraintInput in = constraint(false, ConstraintKind::Foreign);
         in.name = "FK_temp_tempID";
         return constraintStatement(in, d);
     },
     "alter table temp drop  constraint FK_temp_tempID "},
    {"constraint", Ora,
     [](Dialect d) { return constraintStatement(constraint(true, ConstraintKind::Unique), d); },
     "alter table temp add constraint PK_temp_ UNIQUE (ID)"},
    {"constraint", Ora,
     [](Dialect d) { return constraintStatement(constraint(true, ConstraintKind::Check), d); },
     "alter table temp add constraint PK_temp_ CHECK (SUM > 0)"},
    {"constraint", Ora,
     [](Dialect d) { return constraintStatement(constraint(false, ConstraintKind::Check), d); },
     "alter table temp drop constraint PK_temp_"},
    {"constraint", Ora,
     [](Dialect d) {
         ConstraintInput in = constraint(true, ConstraintKind::Check);
         // The inner parenthesis is left open, so the text would upset the CHECK (...) put around
         // it.
         in.check = "SUM > (0";
         return constraintStatement(in, d);
     },
     "!"},
    {"constraint", Ora,
     [](Dialect d) {
         ConstraintInput in = constraint(true, ConstraintKind::Foreign);
         // temp is both the table and the referenced table, and this list does not hold it. The
         // foreign key entry above passes with the same tables because its list is empty.
         in.knownTables = {"EMP", "DEPT"};
         return constraintStatement(in, d);
     },
     "!"},
};

} // namespace

TEST(CreateStatements, EachDialogPerDatabase)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.dialog) + " on " + db::dialectName(c.dialect).toStdString());
        // Null is sorted out first, because the last branch builds a std::string from expected,
        // which must not be given a null pointer.
        if (!c.expected) {
            EXPECT_THROW(c.build(c.dialect), db::NotAvailable);
        } else if (QString(c.expected) == "!") {
            EXPECT_THROW(c.build(c.dialect), BadInput);
        } else {
            EXPECT_EQ(c.build(c.dialect).toStdString(), std::string(c.expected));
        }
    }
}

TEST(CreateStatements, BadInputNamesTheFieldAndSaysWhat)
{
    // Each function here fixes its own dialect. The test looks not just for a BadInput but for the
    // dialog field it names and the message it carries.
    struct Bad {
        std::function<QString()> build;
        const char *field;
        const char *message;
    };
    const Bad bad[] = {
        {[] {
             return createTableStatement({"", "", {{"ID", "INT"}}}, Ora);
         },
         "Name", "Enter a name."},
        {[] {
             return createTableStatement({"T 1", "", {{"ID", "INT"}}}, Ora);
         },
         "Name", "Not a name: T 1"},
        {[] {
             // Column names are compared without regard to case, and the message gives the later
             // spelling.
             return createTableStatement({"T", "", {{"ID", "INT"}, {"id", "INT"}}}, Pg);
         },
         "Columns", "The column id is listed twice."},
        {[] {
             // Empty rows are passed over, so a table with one empty row has no columns at all.
             return createTableStatement({"T", "", {ColumnRow{}}}, Pg);
         },
         "Columns", "Enter at least one column."},
        {[] {
             return createTableStatement({"T", "", {{"ID", ""}}}, Pg);
         },
         "Columns", "The column ID has no data type."},
        {[] {
             TableInput in{"T", "", {{"ID", "INT"}}};
             // A semicolon would end the CREATE TABLE and start another statement, so a check that
             // holds one is refused.
             in.rows[0].check = "ID > 0; drop table x";
             return createTableStatement(in, Pg);
         },
         "Columns", "The check of ID does not parse: it holds a \";\""},
        {[] {
             return createUserStatement({"U", "a", "b"}, Ora);
         },
         "Password", "Password doesn't match!"},
        {[] { return changePasswordStatement("U", "a b", "a b", Pg); }, "Password", "Can't take password!"},
        {[] {
             // 5 is the minimum and 4 the maximum, so the sequence would have no values to give.
             return createSequenceStatement({"S", 5, 4}, Pg);
         },
         "Minimum", "The minimum must be less than the maximum."},
    };
    for (const Bad &b : bad) {
        try {
            // A call that returns goes on to ADD_FAILURE. Only BadInput is caught; another
            // exception leaves the loop, and GoogleTest reports it as a failure.
            b.build();
            ADD_FAILURE() << "no error for " << b.message;
        } catch (const BadInput &e) {
            EXPECT_EQ(e.field().toStdString(), b.field);
            EXPECT_EQ(e.message().toStdString(), b.message);
        }
    }
}

TEST(CreateStatements, ProposedConstraintNames)
{
    // For a primary key or a check the column is left out and the name ends in "_"; a foreign key
    // joins both names, so DEPT and DEPTNO give FK_DEPT_DEPTNO.
    EXPECT_EQ(proposedConstraintName(ConstraintKind::Primary, "temp", "tempID"), "PK_temp_");
    EXPECT_EQ(proposedConstraintName(ConstraintKind::Foreign, "DEPT", "DEPTNO"), "FK_DEPT_DEPTNO");
    EXPECT_EQ(proposedConstraintName(ConstraintKind::Check, "temp", "x"), "CHK_temp_");
}

TEST(CreateStatements, SqliteConstraintRebuild)
{
    // The values are the table's name, its CREATE TABLE text, its columns, the statements that
    // make its indexes, and the names of those indexes.
    SqliteTable t{"items",
                  "CREATE TABLE items(id integer, qty int, CONSTRAINT qty_pos CHECK (qty > 0))",
                  {"id", "qty"},
                  {"CREATE INDEX items_qty ON items(qty)"},
                  {"items_qty"}};
    ConstraintInput add{true, ConstraintKind::Primary, "items", "id", "", "", "", "PK_items"};
    // The script makes a second table with the new clause before the last parenthesis and copies
    // the rows by column name before the old table is dropped. The old CHECK text is carried over
    // unchanged.
    const QString rebuilt = sqliteConstraintScript(add, t);
    // Stops at its first error, foreign keys off before the transaction, the guard before the drop.
    EXPECT_TRUE(rebuilt.startsWith(QString(kSqliteRebuildNote) + "\r\n.bail on\r\nPRAGMA foreign_keys = OFF;\r\n"
                                   "BEGIN TRANSACTION;\r\n"
                                   "CREATE TABLE \"items_new\" (id integer, qty int, CONSTRAINT qty_pos CHECK "
                                   "(qty > 0), CONSTRAINT PK_items PRIMARY KEY (id));\r\n"
                                   "INSERT INTO \"items_new\" (\"id\", \"qty\") SELECT \"id\", \"qty\" FROM "
                                   "\"items\";\r\n"))
        << rebuilt.toStdString();
    EXPECT_LT(rebuilt.indexOf("RAISE(ROLLBACK"), rebuilt.indexOf("DROP TABLE \"items\""));
    // Dropping the table removes its indexes, so the saved statement runs again, still inside the
    // transaction.
    EXPECT_TRUE(rebuilt.endsWith("CREATE INDEX items_qty ON items(qty);\r\nCOMMIT;\r\n.bail off\r\n"));
    // A table whose connection enforces foreign keys gets them back, after a check of its keys.
    t.foreignKeysOn = true;
    EXPECT_TRUE(sqliteConstraintScript(add, t).endsWith("COMMIT;\r\nPRAGMA foreign_keys = ON;\r\n.bail off\r\n"));
    EXPECT_TRUE(sqliteConstraintScript(add, t).contains("pragma_foreign_key_check"));
    t.foreignKeysOn = false;
    // QTY_POS finds qty_pos, so the name is matched without regard to case; the clause goes
    // together with the comma before it.
    ConstraintInput drop{false, ConstraintKind::Check, "items", "", "", "", "", "QTY_POS"};
    EXPECT_TRUE(
        sqliteConstraintScript(drop, t).contains("CREATE TABLE \"items_new\" (id integer, qty int);"));
    // A unique constraint becomes a unique index, so there is no rebuild and the script is a
    // single statement. Dropping it works the same way, by an index name that t lists.
    ConstraintInput unique{true, ConstraintKind::Unique, "items", "qty", "", "", "", "u1"};
    EXPECT_EQ(sqliteConstraintScript(unique, t), "CREATE UNIQUE INDEX u1 ON items (qty)");
    unique.create = false;
    unique.name = "items_qty";
    EXPECT_EQ(sqliteConstraintScript(unique, t), "DROP INDEX items_qty");
    // drop still has the kind Check, and no constraint in the table text has this name.
    drop.name = "nothing";
    EXPECT_THROW(sqliteConstraintScript(drop, t), BadInput);
}
