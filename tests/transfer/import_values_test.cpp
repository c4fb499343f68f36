// Loading rows never changes a value: the types --create and "Create the table…" guess, rows with
// more or fewer fields than the columns, and the causes a failed load reports. Each on SQLite and on
// PostgreSQL.

#include "transfer_support.h"

#include "db/query.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "test_env.h"
#include "tiny_fs.h"
#include "transfer/import_job.h"
#include "transfer/row_source.h"
#include "transfer/ui/imp_wzd.h"
#include "transfer/ui/row_error_question.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace transfer;

namespace {

// Writes the bytes untouched (no text mode, so \r\n stays \r\n) and replaces a file that is
// already there. It returns the path so that a call can stand inside an argument list. The file is
// flushed and closed when f leaves scope, so a reader, even another process, sees it whole.
QString write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

// Reads the first field of the first row. The query stands on that row as soon as it is open, so
// no next() is needed, unlike the row source in readBack().
qint64 scalar(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setSql(sql);
    q.open();
    return q.field(0).asVariant().toLongLong();
}

// Every row of `sql` as the program reads values back (the plain text form); NULL is nullopt.
QList<QList<std::optional<QString>>> readBack(db::Connection &c, const QString &sql)
{
    QList<QList<std::optional<QString>>> rows;
    // Goes through the program's own row source, so a comparison covers the text form the program
    // produces and not just what the database stores. Here next() has to be called before the
    // first row too.
    auto source = openRowSource(c, sql);
    while (source->next()) {
        QList<std::optional<QString>> row;
        for (int i = 0; i < int(source->columns().size()); ++i) {
            const Cell &cell = source->cell(i);
            // The null flag is asked before the text, since NULL and '' both have no characters
            // and the tests tell them apart. fromUtf8 makes a string of its own, so the row
            // outlives the move to the next one.
            row << (cell.null ? std::nullopt : std::optional<QString>(QString::fromUtf8(cell.view())));
        }
        rows << row;
    }
    return rows;
}

struct CliRun {
    int code = -1;
    QString out, err;
};

// Runs the command line program as a separate process and waits up to 120 seconds for it. The two
// output streams are kept apart because the tests check which one a message goes to.
CliRun cli(const QString &cs, const QStringList &args)
{
    QProcess p;
    p.start(DABRION_CLI, QStringList{"--connection-string", cs} + args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Tests that run once on an SQLite file and once on the PostgreSQL test server.
class OnBothDatabases : public ::testing::TestWithParam<bool>
{
protected:
    // The suites are instantiated with false and true: false is SQLite, true is PostgreSQL.
    bool pg() const { return GetParam(); }
    // Each call within one test names the same database, so the test's own connection, the command
    // line process and the wizard work on the same tables. An empty result stands for a missing
    // PostgreSQL server.
    QString connectionString()
    {
        if (!pg())
            return "Provider=SQLite;Data Source=" + testenv::sqliteFile(m_dir.filePath("t.db"));
        return transfertest::pgString();
    }
    // A connection, with `tables` dropped first (PostgreSQL's database outlives the test); false
    // when there is no PostgreSQL test server.
    bool open(db::Connection &c, const QStringList &tables)
    {
        const QString cs = connectionString();
        // Only the PostgreSQL string can be empty, as the SQLite one has a fixed beginning.
        // Callers answer false with GTEST_SKIP in their own body, because a skip returns only from
        // the function it is written in.
        if (cs.isEmpty())
            return false;
        c.open(cs);
        for (const QString &t : tables)
            c.execute("drop table if exists " + t);
        return true;
    }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Holds the SQLite database and the input files. Each test has its own fixture object, so the
    // directory is new for each one and goes away with it.
    QTemporaryDir m_dir;
};

// Becomes the last part of the test's name. GoogleTest accepts only letters, digits and
// underscores there.
const auto dbName = [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "PostgreSQL" : "SQLite";
};

// ---- the types of a created table ------------------------------------------------------------

struct GuessCase {
    // Used as the CSV header and, unquoted, in the select that reads the table back. PostgreSQL
    // folds unquoted names to lower case, so a name with capitals would not be found.
    QByteArray name;
    QByteArray first, second;      // the two fields as the file writes them ("\"\"" is quoted)
    QString sqliteType, pgType;    // as the report names them
    std::optional<QString> back1, back2; // read back; nullopt is NULL
};

// A column is typed only when each of its values reads back as the very same text.
const QList<GuessCase> &guessCases()
{
    // Each case is one column of a two-row file. Text is expected where a typed column would
    // change the spelling: 08123 would come back as 8123, 1.50 as 1.5, 1e3 as 1000, and the 21
    // digits of "big" do not fit 64 bits. A timestamp at midnight reads back as the bare date, as
    // "mixts" shows, so "midnight" stays text. In "gap" the bare empty field becomes NULL in a
    // number column, while the quoted one in "qe" forces text. Keep "n" first and "zip" and "qty"
    // next: the test below uses their places.
    static const QList<GuessCase> cases = {
        {"n", "1", "2", "integer", "bigint", "1", "2"},
        {"zip", "08123", "12345", "text", "text", "08123", "12345"},
        {"qty", "12", "-5", "integer", "bigint", "12", "-5"},
        {"price", "1.50", "2.5", "text", "text", "1.50", "2.5"},
        {"sci", "1e3", "2", "text", "text", "1e3", "2"},
        {"pad", " 12", "13", "text", "text", " 12", "13"},
        {"big", "123456789012345678901", "1", "text", "text", "123456789012345678901", "1"},
        {"day", "2024-01-31", "2024-02-29", "date", "date", "2024-01-31", "2024-02-29"},
        {"at", "2024-01-31 12:34:56", "2024-02-01 08:00:00.250", "timestamp", "timestamp",
         "2024-01-31 12:34:56", "2024-02-01 08:00:00.250"},
        {"mixts", "2024-01-31", "2024-01-31 10:00:00", "timestamp", "timestamp", "2024-01-31",
         "2024-01-31 10:00:00"},
        {"midnight", "2024-01-31 00:00:00", "2024-02-01 00:00:00", "text", "text", "2024-01-31 00:00:00",
         "2024-02-01 00:00:00"},
        {"flag", "True", "False", "text", "boolean", "True", "False"},
        {"ratio", "2.5", "-0.125", "real", "double precision", "2.5", "-0.125"},
        {"blank", "\"\"", "\"\"", "text", "text", "", ""},
        {"none", "", "", "text", "text", "", ""},
        {"gap", "12", "", "integer", "bigint", "12", std::nullopt},
        {"qe", "12", "\"\"", "text", "text", "12", ""},
    };
    return cases;
}

// Turns the cases on their side, one case to a column. The first two alone would give n,zip then
// 1,08123 then 2,12345. Fields are joined as they stand, with no quoting added, so a case that
// needs quotes must bring them and a bare comma would shift the columns after it.
QByteArray guessCsv()
{
    QByteArrayList header, first, second;
    for (const GuessCase &c : guessCases()) {
        header << c.name;
        first << c.first;
        second << c.second;
    }
    return header.join(',') + "\r\n" + first.join(',') + "\r\n" + second.join(',') + "\r\n";
}

class CreateTable : public OnBothDatabases
{
};

TEST_P(CreateTable, CommandLineKeepsEveryValueAndSaysTheTypes)
{
    db::Connection c;
    if (!open(c, {"made"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    const QString csv = write(file("x.csv"), guessCsv());
    // The child process creates and fills the table, and the connection opened above is used
    // afterwards to look at the result. open() has to drop the old table first, or --create would
    // meet one left by an earlier run.
    const CliRun run = cli(connectionString(), {"--import", csv, "--table", "made", "--create"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The row count is expected on standard output, the guessed types on standard error.
    EXPECT_TRUE(run.out.contains("2 rows loaded into made")) << run.out.toStdString();
    QStringList names;
    for (const GuessCase &g : guessCases()) {
        const QString line = QStringLiteral("column \"%1\": %2").arg(g.name, pg() ? g.pgType : g.sqliteType);
        EXPECT_TRUE(run.err.contains(line)) << line.toStdString() << "\n" << run.err.toStdString();
        names << QString::fromLatin1(g.name);
    }
    // The names are listed in the order of guessCases(), so column i of the result belongs to case
    // i. Column n holds 1 and 2, which makes rows[0] the first line of the file and rows[1] the
    // second.
    const auto rows = readBack(c, "select " + names.join(',') + " from made order by n");
    ASSERT_EQ(rows.size(), 2);
    for (int i = 0; i < guessCases().size(); ++i) {
        const GuessCase &g = guessCases()[i];
        SCOPED_TRACE(g.name.toStdString());
        EXPECT_EQ(rows[0][i], g.back1);
        EXPECT_EQ(rows[1][i], g.back2);
    }
    // The catalogue agrees with the report.
    const QList<TargetColumn> columns = targetColumns(c, "made");
    // The places follow guessCases(): 1 is zip and 2 is qty. Both databases must give the same
    // field types, although one says integer and the other bigint.
    EXPECT_EQ(columns[1].type, db::FieldType::Memo) << "zip";
    EXPECT_EQ(columns[2].type, db::FieldType::LargeInt) << "qty";
    c.execute("drop table made");
}

TEST_P(CreateTable, EveryRowDecidesNotTheFirstThousand)
{
    db::Connection c;
    if (!open(c, {"late"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    // The one value that is not a whole number comes long after the first rows.
    QByteArray csv = "code\r\n";
    for (int i = 1; i <= 3000; ++i)
        csv += (i == 2500 ? QByteArray("0042") : QByteArray::number(i)) + "\r\n";
    // Reads the file and works out the types and the SQL. The table itself is made by the execute
    // of made.sql below, and the import then loads into it like into any other table.
    const NewTable made = newTableFor({write(file("late.csv"), csv)}, {}, "late",
                                      pg() ? db::Dialect::PostgreSQL : db::Dialect::SQLite);
    EXPECT_EQ(made.report(), QStringList{"column \"code\": text"});
    c.execute(made.sql);
    ImportRequest r;
    r.files << file("late.csv");
    r.load.table = "late";
    LoadProgress progress;
    EXPECT_EQ(runImport(c, r, progress).rows, 3000);
    // Row 42 holds a plain 42. As numbers the two would be equal; as text exactly one row matches,
    // which shows that the zeros were kept.
    EXPECT_EQ(scalar(c, "select count(*) from late where code = '0042'"), 1);
    c.execute("drop table late");
}

INSTANTIATE_TEST_SUITE_P(Databases, CreateTable, ::testing::Values(false, true), dbName);

TEST(GuessedTypes, AQuotedEmptyFieldIsAValueOnlyTextKeeps)
{
    QTemporaryDir dir;
    // a: "" written as such; b: nothing written, a missing value; c: no value at all
    const QString csv = write(dir.filePath("q.csv"), "a,b,c\r\n12,12,\r\n\"\",,\r\n");
    auto source = openImportSource(csv, {});
    // The header is not handed out as a row: the first next() reaches 12,12, and the second the
    // row that begins with the quoted field. Both cells looked at there are empty, and the quoted
    // flag is what tells them apart.
    ASSERT_TRUE(source->next());
    ASSERT_TRUE(source->next());
    EXPECT_TRUE(source->cell(0).quoted);
    EXPECT_FALSE(source->cell(1).quoted);
    // Column a has a quoted empty text next to 12, so it can only be text. In b the empty field is
    // a missing value and 12 alone decides. Column c has nothing to go by and falls back to text.
    EXPECT_EQ(newTableFor({csv}, {}, "q", db::Dialect::SQLite).report(),
              (QStringList{"column \"a\": text", "column \"b\": integer", "column \"c\": text"}));
    // With "Insert NULL into empty fields" every empty field is NULL, so it binds no type.
    ValueRules nulls;
    nulls.emptyIsNull = true;
    // Column a changes from text to INTEGER, since its quoted field no longer counts and 12 is the
    // one value left. Column c still has no value and stays TEXT. These are the type names of the
    // SQL; report() gives them in lower case.
    EXPECT_EQ(newTableFor({csv}, {}, "q", db::Dialect::SQLite, nulls).types,
              (QStringList{"INTEGER", "INTEGER", "TEXT"}));
}

// ---- the wizard, driven as a user drives it ----------------------------------------------------

class WizardLoad : public OnBothDatabases
{
protected:
    void SetUp() override
    {
        // Import settings kept from an earlier run would fill the pages beforehand, and the clicks
        // in runNow() count on a fresh start.
        platform::Registry::instance().deleteKey("SAVE\\ZQV\\Import");
        platform::setDataFolder(m_dir.filePath("data") + "/");
        QDir().mkpath(m_dir.filePath("data"));
        // Takes the place of the message box, which would wait for a user. Title and text are
        // stored as one string with a bar between them, the form in which the tests compare them.
        TImpWzd::showMessage() = [this](QWidget *, const QString &title, const QString &text) {
            messages << title + "|" + text;
        };
        // Says yes to whatever the wizard asks, so no dialog holds up the run.
        TImpWzd::askYesNo() = [](QWidget *, const QString &) { return true; };
        // The function returns a reference to a handler shared by the whole process, so the old
        // one is kept here and put back in TearDown().
        m_savedQuestion = rowErrorQuestion();
        rowErrorQuestion() = [this](QWidget *, const QString &line) {
            rowQuestions << line;
            // Read at the moment of the question, so a test may set another answer between two
            // runs without installing a new handler.
            return rowAnswer;
        };
    }
    void TearDown() override
    {
        // The wizard goes first, while the replaced handler and the temporary data folder are
        // still in place for anything it does on closing.
        w.reset();
        rowErrorQuestion() = m_savedQuestion;
        platform::setDataFolder();
    }
    void showWizard()
    {
        w = std::make_unique<TImpWzd>();
        w->setup(connectionString(), [](const QString &) {});
        w->show();
        // Mouse events are sent to real widgets, so the window has to be on screen before the
        // first click.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    // Finds a button by its exact text, as a user would. The visibility test leaves out buttons of
    // the same text on pages that are not shown. A text that is not found is a test failure and
    // not a crash.
    void click(const QString &text)
    {
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (b->text() == text && b->isVisible()) {
                // A radio button or check box reacts on its indicator and label, not over its full
                // width. In a wide one the centre can lie past the end of the text, so the click
                // goes 8 pixels from the left edge, halfway down.
                const bool box = qobject_cast<QRadioButton *>(b) || qobject_cast<QCheckBox *>(b);
                QTest::mouseClick(b, Qt::LeftButton, {},
                                  box ? QPoint(8, b->height() / 2) : b->rect().center());
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Clicks a check box when it is not in the state wanted.
    void setChecked(const QString &text, bool on)
    {
        for (auto *b : w->findChildren<QCheckBox *>())
            if (b->text() == text && b->isVisible()) {
                // A click toggles, so it is sent only when the state differs. The check below then
                // proves that the click was taken, which a disabled box would not do.
                if (b->isChecked() != on)
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
                EXPECT_EQ(b->isChecked(), on) << text.toStdString();
                return;
            }
        ADD_FAILURE() << "no check box " << text.toStdString();
    }
    // Sends key strokes instead of calling setText(), because QLineEdit emits textEdited for typed
    // text only. Select all and Delete come first, or the new text would be added to what the
    // field already holds.
    void type(QLineEdit *e, const QString &text)
    {
        ASSERT_TRUE(e);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // A CSV file through the pages to a run into `table`, the header mapped; waits for its end.
    void runNow(const QString &csv, const QString &table, bool create)
    {
        // The clicks follow the order of the wizard's pages, and each "Next >" must bring up the
        // page on which the next control is visible. A renamed button or a moved page makes
        // click() or setChecked() fail with the text it looked for.
        click("Import from CSV");
        click("Next >");
        type(w->findChild<QComboBox *>("SQLFILE")->lineEdit(), csv);
        click("Next >");
        click("Generate header");
        click("Next >");
        type(w->findChild<QLineEdit *>("TableName"), table);
        setChecked("Create the table when it does not exist (types guessed from the data)", create);
        setChecked("Clear table before insert", false); // the rows are added
        click("Run import now");
        click("Next >");
        // The first message marks the end of the run, whether it went well or not. messages must
        // therefore be empty on entry, or the wait would end at once on an old entry. qWaitFor
        // keeps handling events, so the window stays alive for up to 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 20000));
    }

    QStringList messages, rowQuestions;
    // What the row error handler answers. A test sets it before runNow().
    RowErrorChoice rowAnswer = RowErrorChoice::RollBack;
    std::unique_ptr<TImpWzd> w;

private:
    std::function<RowErrorChoice(QWidget *, const QString &)> m_savedQuestion;
};

TEST_P(WizardLoad, CreateTheTableKeepsLeadingZerosAndQuotedEmptyTexts)
{
    db::Connection c;
    if (!open(c, {"fresh"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    showWizard();
    const QString csv =
        write(file("p.csv"), "Name,Zip,Qty,Note,N\r\nit's,08123,007,\"\",1\r\nBob,12345,12,x,2\r\n");
    runNow(csv, "fresh", true);
    // The whole list is compared, so a second message would fail the test as well. Zip and Qty are
    // text because of 08123 and 007, Note because of its quoted empty field. Only N is a number,
    // and its type name is the one part that differs between the databases.
    EXPECT_EQ(messages, QStringList{"Complete.|2 rows imported into fresh; the table was created\n"
                                    "column \"Name\": text\ncolumn \"Zip\": text\ncolumn \"Qty\": text\n"
                                    "column \"Note\": text\ncolumn \"N\": "
                                    + QString(pg() ? "bigint" : "integer")});
    // The table was created with the header's own capitals, so PostgreSQL finds the columns only
    // when they are quoted.
    const auto rows =
        readBack(c, "select \"Name\", \"Zip\", \"Qty\", \"Note\", \"N\" from fresh order by \"N\"");
    using R = QList<std::optional<QString>>;
    EXPECT_EQ(rows, (QList<R>{{"it's", "08123", "007", "", "1"}, {"Bob", "12345", "12", "x", "2"}}));
    c.execute("drop table fresh");
}

TEST_P(WizardLoad, ARowWithMoreOrFewerFieldsIsARowErrorTheUserDecides)
{
    db::Connection c;
    if (!open(c, {"people"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    c.execute("create table people (name varchar(20), qty integer)");
    showWizard();
    // The header is row 1, so x is row 2, y with a field too many is row 3, z with one too few is
    // row 4 and w is row 5. The questions below use these numbers.
    const QString csv = write(file("r.csv"), "Name,Qty\r\nx,1\r\ny,2,extra\r\nz\r\nw,4\r\n");
    rowAnswer = RowErrorChoice::Skip;
    runNow(csv, "people", false);
    EXPECT_EQ(rowQuestions,
              (QStringList{"Row 3 has 3 fields; 2 expected", "Row 4 has 1 fields; 2 expected"}));
    EXPECT_EQ(messages, QStringList{"Complete.|2 rows imported into people; 2 rows skipped"});
    EXPECT_EQ(scalar(c, "select count(*) from people"), 2);
    // x brings 1 and w brings 4. A cut-off y would have added 2, so the sum shows that no part of
    // a bad row was loaded.
    EXPECT_EQ(scalar(c, "select sum(qty) from people"), 5);

    // Stopping keeps the rows before the bad one, and the wizard stays to say so.
    rowQuestions.clear();
    // runNow() waits for messages to be non-empty, so the text of the first run has to go before
    // the second starts.
    messages.clear();
    rowAnswer = RowErrorChoice::Stop;
    // The first wizard is destroyed before its saved settings are deleted, so nothing it stores on
    // closing can come back into the second.
    w.reset();
    platform::Registry::instance().deleteKey("SAVE\\ZQV\\Import"); // the mapping is made afresh
    showWizard();
    runNow(csv, "people", false);
    // The load ends at row 3, so row 4 is never asked about.
    EXPECT_EQ(rowQuestions, QStringList{"Row 3 has 3 fields; 2 expected"});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Error.|Error!\nRow 3 has 3 fields; 2 expected\n"
                           "1 rows committed (up to row 2); the load stopped there.");
    // Two rows from the first run and x once more from the second, since the table is not cleared.
    EXPECT_EQ(scalar(c, "select count(*) from people"), 3);
    c.execute("drop table people");
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardLoad, ::testing::Values(false, true), dbName);

// ---- rows with other fields than the columns, on the command line ---------------------------

class RaggedRows : public OnBothDatabases
{
};

TEST_P(RaggedRows, CommandLineStopsAtTheRowUnlessToldToSkip)
{
    db::Connection c;
    if (!open(c, {"rag"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    c.execute("create table rag (a integer, b varchar(10), c varchar(10), d varchar(10))");
    const QString cs = connectionString();
    const QString csv =
        write(file("rag.csv"), "a,b,c,d\r\n1,x,y,z\r\n2,x,y,z,extra\r\n3,x,y\r\n4,x,y,z\r\n");
    struct Case {
        QStringList options;
        int code;
        QStringList said; // in standard error
        qint64 rows;      // in the table afterwards
    };
    // The table is not emptied between the cases, so the last number is a running total. Plain
    // options roll everything back and leave 0. Commits of one row keep row 2, which gives 1.
    // Stopping keeps row 2 again, which gives 2. Skipping loads rows 2 and 5, which gives 4. A
    // load stopped by choice still exits with 1, while one that skips rows exits with 0 and lists
    // them on standard error.
    const QList<Case> cases = {
        {{}, 1, {"rag.csv: Row 3 has 5 fields; 4 expected", "No rows were committed"}, 0},
        {{"--commit-rows", "1"}, 1, {"Row 3 has 5 fields; 4 expected", "1 rows committed (up to row 2)"}, 1},
        {{"--on-error", "stop"},
         1,
         {"Row 3 has 5 fields; 4 expected", "1 rows committed (up to row 2); the load stopped there."},
         2},
        {{"--on-error", "skip"},
         0,
         {"skipped Row 3 has 5 fields; 4 expected", "skipped Row 4 has 3 fields; 4 expected"},
         4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.options.join(' ').toStdString());
        const CliRun run = cli(cs, QStringList{"--import", csv, "--table", "rag"} + k.options);
        EXPECT_EQ(run.code, k.code) << run.err.toStdString();
        for (const QString &s : k.said)
            EXPECT_TRUE(run.err.contains(s)) << s.toStdString() << "\n" << run.err.toStdString();
        EXPECT_EQ(scalar(c, "select count(*) from rag"), k.rows);
    }
    // The keys 2 and 3 belong to the two bad rows, so neither was loaded in a shortened or padded
    // form in any of the four runs.
    EXPECT_EQ(scalar(c, "select count(*) from rag where a in (2, 3)"), 0);

    // Without a header the fields map in order: one more than the table has columns is refused.
    const QString wide = write(file("wide.csv"), "5,x,y,z,extra\r\n");
    const CliRun run = cli(cs, {"--import", wide, "--table", "rag", "--no-header"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("the file has 5 fields; table rag has 4 columns")) << run.err.toStdString();
    EXPECT_EQ(scalar(c, "select count(*) from rag"), 4);
    c.execute("drop table rag");
}

TEST_P(RaggedRows, EmptyTrailingCellsOfASheetAreEmptyValues)
{
    db::Connection c;
    if (!open(c, {"sheet"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    c.execute("create table sheet (name varchar(10), qty integer, note varchar(10))");
    // openpyxl writes no cell for None: rows 3 and 4 end early; E3 is a styled cell with no value.
    const QString script = R"PY(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
for row in (["name", "qty", "note"], ["a", 1, "x"], ["b", 2, None], ["c", None, None]):
    ws.append(row)
ws.cell(row=3, column=5).font = Font(bold=True)
wb.save(sys.argv[1])
wb = openpyxl.Workbook()
ws = wb.active
for row in (["name", "qty", "note"], ["d", 4, "y", "extra"]):
    ws.append(row)
wb.save(sys.argv[2])
print('[]')
)PY";
    const QString good = file("good.xlsx"), wide = file("wide.xlsx");
    transfertest::python(script, {good, wide});
    const QString cs = connectionString();
    CliRun run = cli(cs, {"--import", good, "--table", "sheet"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("3 rows loaded into sheet")) << run.out.toStdString();
    using R = QList<std::optional<QString>>;
    // Cells that are missing at the end of a row load like empty fields: '' in the text column
    // note, NULL in the integer column qty. The styled cell E3 makes row 3 no wider as far as the
    // field count goes.
    EXPECT_EQ(readBack(c, "select name, qty, note from sheet order by name"),
              (QList<R>{{"a", "1", "x"}, {"b", "2", ""}, {"c", std::nullopt, ""}}));

    run = cli(cs, {"--import", wide, "--table", "sheet"});
    EXPECT_EQ(run.code, 1);
    // Here the fourth cell holds text, so it counts as a field and the row is refused instead of
    // being cut to three.
    EXPECT_TRUE(run.err.contains("Row 2 has 4 fields; 3 expected")) << run.err.toStdString();
    EXPECT_EQ(scalar(c, "select count(*) from sheet"), 3);
    c.execute("drop table sheet");
}

INSTANTIATE_TEST_SUITE_P(Databases, RaggedRows, ::testing::Values(false, true), dbName);

// ---- empty fields -----------------------------------------------------------------------------

class EmptyFields : public OnBothDatabases
{
};

// An empty field is no value: '' in a text column (as sqlite3's .import keeps it), NULL in a typed
// one (as COPY … CSV reads it). A quoted "" is the empty text: '' in a text column, refused by a
// typed one. "Insert NULL into empty fields" makes every empty field NULL.
TEST_P(EmptyFields, AnEmptyFieldIsNoValueAQuotedOneIsTheEmptyText)
{
    db::Connection c;
    if (!open(c, {"empties"}))
        GTEST_SKIP() << "no PostgreSQL test server";
    c.execute("create table empties (k integer, t varchar(10), n integer, d date)");
    // After the header, row 2 has bare empty fields throughout. Row 3 quotes those of t and d, row
    // 4 those of t and n, and row 5 is filled. Each typed column thus meets both kinds of empty
    // field.
    const QString csv =
        write(file("e.csv"), "k,t,n,d\r\n1,,,\r\n2,\"\",,\"\"\r\n3,\"\",\"\",\r\n4,x,5,2024-01-31\r\n");
    using R = QList<std::optional<QString>>;
    struct Case {
        bool emptyIsNull;
        QStringList asked;
        QList<R> rows;
    };
    // Without the rule, row 3 is refused for its quoted date and row 4 for its quoted number, and
    // the bare fields of row 2 give '' in t and NULL in n and d. With the rule no question is
    // asked and all four rows load.
    const QList<Case> cases = {
        {false,
         {"Row 3, column \"d\", value \"\": Not a date (yyyy-MM-dd [hh:mm[:ss]])",
          "Row 4, column \"n\", value \"\": Not a number"},
         {{"1", "", std::nullopt, std::nullopt}, {"4", "x", "5", "2024-01-31"}}},
        {true,
         {},
         {{"1", std::nullopt, std::nullopt, std::nullopt},
          {"2", std::nullopt, std::nullopt, std::nullopt},
          {"3", std::nullopt, std::nullopt, std::nullopt},
          {"4", "x", "5", "2024-01-31"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.emptyIsNull);
        // Both cases load the same file, so the rows of the first would otherwise be counted in
        // the second.
        c.execute("delete from empties");
        ImportRequest r;
        r.files << csv;
        r.load.table = "empties";
        r.load.rules.emptyIsNull = k.emptyIsNull;
        QStringList asked;
        r.load.onRowError = [&](const QString &line) {
            asked << line;
            // Skipping lets the load run on to the end, so the list holds each refused row and not
            // just the first.
            return RowErrorChoice::Skip;
        };
        LoadProgress progress;
        runImport(c, r, progress);
        EXPECT_EQ(asked, k.asked);
        EXPECT_EQ(readBack(c, "select k, t, n, d from empties order by k"), k.rows);
    }
    c.execute("drop table empties");
}

INSTANTIATE_TEST_SUITE_P(Databases, EmptyFields, ::testing::Values(false, true), dbName);

// ---- a load that fails says why, and what stayed ----------------------------------------------

class LoadFailure : public OnBothDatabases
{
};

TEST_P(LoadFailure, AFullDiskSaysSoAndWhatWasCommitted)
{
    TinyFs fs(pg() ? 1024 : 256);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a small filesystem here";
    db::Connection c;
    if (pg()) {
        if (!open(c, {"full_t"}))
            GTEST_SKIP() << "no PostgreSQL test server";
        // The table's own files live on the small filesystem, in a table space of the server's.
        const passwd *server = ::getpwnam("postgres");
        if (!server)
            GTEST_SKIP() << "the test server's user is not on this machine";
        // PostgreSQL takes a directory as a table space only when the server's own user owns it. A
        // group of -1 leaves the group as it is.
        ASSERT_EQ(::chown(fs.path().toUtf8().constData(), server->pw_uid, gid_t(-1)), 0);
        // A table space that still holds a table cannot be dropped, so this relies on open()
        // having dropped full_t before.
        c.execute("drop tablespace if exists tiny_ts");
        c.execute("create tablespace tiny_ts location '" + fs.path() + "'");
        c.execute("create table full_t (a integer, b text) tablespace tiny_ts");
    } else {
        // open() is passed over here because it puts the database into m_dir. The file has to lie
        // on the small filesystem to run out of room.
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(fs.path("full.db")));
        c.execute("create table full_t (a integer, b text)");
    }
    QByteArray csv = "a,b\r\n";
    // Column b is padded to 200 characters, so 20000 rows carry four million bytes in that column
    // alone. The CSV file itself is written to m_dir and takes no room on the small filesystem.
    for (int i = 1; i <= 20000; ++i)
        csv += QByteArray::number(i) + ',' + QByteArray::number(i).rightJustified(200, 'x') + "\r\n";
    ImportRequest r;
    r.files << write(file("big.csv"), csv);
    r.load.table = "full_t";
    // Small batches let some commits succeed before the space runs out, which the check for more
    // than 0 committed rows depends on.
    r.load.commitRows = 500;
    // A full disk is no fault of one row: it is never offered to be skipped (SQLite may already
    // have rolled the batch back, so the rows after it would not be where the count says).
    QStringList asked;
    r.load.onRowError = [&](const QString &line) {
        asked << line;
        return RowErrorChoice::Skip;
    };
    LoadProgress progress;
    QString message;
    // Stays at -1 when no LoadError arrives, so the checks below cannot pass by chance.
    qint64 committed = -1;
    try {
        runImport(c, r, progress);
        ADD_FAILURE() << "the load did not fail";
    } catch (const LoadError &e) {
        message = e.message();
        committed = e.committed();
    }
    EXPECT_TRUE(message.contains(pg() ? "No space left on device" : "database or disk is full"))
        << message.toStdString();
    EXPECT_FALSE(message.contains("Unknown")) << message.toStdString();
    EXPECT_EQ(asked, QStringList());
    EXPECT_GT(committed, 0);
    // The header is row 1, so the last committed row lies one past the count: 500 rows would end
    // at row 501.
    const QString stayed =
        QStringLiteral("%1 rows committed (up to row %2)").arg(committed).arg(committed + 1);
    EXPECT_TRUE(message.contains(stayed)) << message.toStdString();
    // The number in the error must agree with what the table really holds.
    EXPECT_EQ(scalar(c, "select count(*) from full_t"), committed);
    if (pg()) { // the SQLite file goes with its filesystem
        // The table has to go first, for the table space can be dropped only when it is empty.
        c.execute("drop table full_t");
        c.execute("drop tablespace tiny_ts");
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, LoadFailure, ::testing::Values(false, true), dbName);

// Only a server can be lost.
TEST(LoadFailurePostgres, ALostServerConnectionIsNamed)
{
    const QString cs = transfertest::pgString();
    if (cs.isEmpty())
        GTEST_SKIP() << "no PostgreSQL test server";
    QTemporaryDir dir;
    // The second connection ends the session of the first, and it is the one that can still count
    // the rows and drop the table afterwards.
    db::Connection c, killer;
    c.open(cs);
    killer.open(cs);
    c.execute("drop table if exists lost_t");
    c.execute("create table lost_t (a integer, b text)");
    // The process number must be asked on c itself, as it belongs to the session that will run the
    // load. The query is closed before the load uses the same connection.
    db::Query pid(c);
    pid.setSql("select pg_backend_pid()");
    pid.open();
    const qint64 backend = pid.field(0).asVariant().toLongLong();
    pid.close();
    QByteArray csv = "a,b\r\n";
    for (int i = 1; i <= 5000; ++i)
        csv += QByteArray::number(i) + ",row " + QByteArray::number(i) + "\r\n";
    ImportRequest r;
    r.files << write(dir.filePath("lost.csv"), csv);
    r.load.table = "lost_t";
    r.load.commitRows = 1000;
    LoadProgress progress;
    // After the first commit the session is ended from another connection, as an administrator would.
    bool ended = false;
    progress.log = [&](const QString &line) {
        // The handler sees other log lines too and acts on the first commit line only. Without the
        // flag it would try again on a later one.
        if (ended || !line.endsWith("rows committed"))
            return;
        ended = true;
        db::Query q(killer);
        // The second argument makes the server wait up to 10000 milliseconds for the session to
        // end, so the connection is gone by the time the load goes on.
        q.setSql(QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(backend));
        q.open();
    };
    QString message;
    try {
        runImport(c, r, progress);
        ADD_FAILURE() << "the load did not fail";
    } catch (const LoadError &e) {
        message = e.message();
        EXPECT_EQ(e.committed(), 1000);
    }
    // Shows that the handler really ran. A change in the wording of the commit line would
    // otherwise look like a fault in the load.
    EXPECT_TRUE(ended);
    EXPECT_TRUE(message.contains("The connection to the server was lost")) << message.toStdString();
    EXPECT_FALSE(message.contains("Unknown")) << message.toStdString();
    // 1000 data rows after a header in row 1 end at row 1001.
    EXPECT_TRUE(message.contains("1000 rows committed (up to row 1001)")) << message.toStdString();
    EXPECT_EQ(scalar(killer, "select count(*) from lost_t"), 1000);
    killer.execute("drop table lost_t");
}

} // namespace
