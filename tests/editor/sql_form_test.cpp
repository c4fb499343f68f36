/*
 * Runs SQL through the editor form against a SQLite file with 3000 rows and, in a few tests,
 * against PostgreSQL, a port where nothing listens or a server that stays silent. The fixture puts
 * its own sink in place of the history, saves the profile "Lite" and answers the form's questions
 * through the ask hook. Tests that run SQL set a text, start it, wait for the form to finish and
 * then compare the traces it left: result tabs, history entries and the output pane. Others look
 * at the editor itself: file coding, margin, wrap, menu and accessibility.
 */
#include "test_env.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "db/param_set.h"
#include "editor/history_sink.h"
#include "editor/sql_session.h"
#include "editor/ui/ex_form.h"
#include "editor/ui/result_model.h"
#include "editor/ui/error_marks.h"
#include "editor/ui/sql_form.h"
#include "settings_fixture.h"

#include <Qsci/qsciscintilla.h>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <mutex>

using namespace editor;

namespace {
// Collects history entries for the tests to read. The lock covers only the adding; the tests read
// entries directly, so they must first wait until the form has finished its run.
struct Sink : IHistorySink {
    std::mutex m;
    QList<HistoryEntry> entries;
    void AddToHistory(const HistoryEntry &e) override
    {
        std::lock_guard lock(m);
        entries << e;
    }
};
} // namespace

class SqlFormTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The sink is in place before the form exists, so no run can miss it.
        setHistorySink(&sink);
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("f.sqlite")) + ";");
        c.execute("create table t(a int, b text)");
        // The recursion starts at 1 and adds one while i < 3000, so it gives 3000 rows, from (1,
        // 'row 1') to (3000, 'row 3000'): three batches of 1000 for the fetching test.
        c.execute("insert into t with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                  "select i, 'row ' || i from n");
        connections::SaveProfile("Lite", dir.filePath("f.sqlite"), {}, {}, {}, false, {}, {}, 2,
                                 "SQLite embedded database (SQLite)", {});
        form = std::make_unique<TSQLForm>();
        form->UpdateConnection("Lite");
        // Each question is recorded and gets the current value of answer, so a test can switch
        // between yes and no between two runs.
        form->ask = [this](const QString &q) {
            questions << q;
            return answer;
        };
    }
    void TearDown() override
    {
        // The form goes while the sink is still installed. The pointer is cleared next, because
        // the sink is a member of this fixture and ends with it.
        form.reset();
        setHistorySink(nullptr);
        SettingsTest::TearDown();
    }
    // Returns only when the form is idle, so the caller can check tabs and history at once.
    void execute(const QString &text)
    {
        form->setText(text);
        form->SmartExec();
        form->waitIdle();
    }

    Sink sink;
    std::unique_ptr<TSQLForm> form;
    QStringList questions;
    bool answer = true;
};

TEST_F(SqlFormTest, ThreeStatementsGiveResultTabsAndHistory)
{
    EXPECT_EQ(form->GetDBName(), "Lite");
    EXPECT_EQ(form->tabCaption(), "Lite :: " + form->scriptTitle() + "  ");
    execute("select a from t where a <= 2;\nupdate t set b = 'x' where a = 1;\nselect count(*) from t;");
    // Three statements give two tabs, because the UPDATE returns no rows; the history below still
    // has an entry for each of the three.
    ASSERT_EQ(form->results()->count(), 2);
    EXPECT_EQ(form->results()->tabText(0), "Result :: 2 rows");
    EXPECT_EQ(form->results()->tabText(1), "Result :: 1 rows");
    ASSERT_EQ(sink.entries.size(), 3);
    // For an UPDATE, rows is the number of rows changed: just one has a = 1.
    EXPECT_EQ(sink.entries[1].rows, 1);
    EXPECT_EQ(sink.entries[1].kind, "UPDATE");
    EXPECT_EQ(sink.entries[2].profile, "Lite");
}

TEST_F(SqlFormTest, ShortTextBeepsAndDangerAsks)
{
    // Three letters are too little to run, so nothing reaches the history.
    execute("sel");
    EXPECT_TRUE(sink.entries.isEmpty());
    answer = false;
    // The line break between the two words must not hide that the WHERE is missing. The question
    // is asked once, and "no" keeps the statement out of the history.
    execute("DELETE\r\nFROM t");
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(sink.entries.isEmpty());
    answer = true;
    execute("delete from t where a > 2990");
    EXPECT_EQ(questions.size(), 1); // a WHERE makes it harmless
    ASSERT_EQ(sink.entries.size(), 1);
    // The values 2991 to 3000 are above 2990, which makes ten rows.
    EXPECT_EQ(sink.entries[0].rows, 10);
}

TEST_F(SqlFormTest, RunningWithoutAConnectionAsksForOne)
{
    TSQLForm bare;
    // A new editor takes the only profile there is; a name that is no profile leaves none.
    EXPECT_EQ(bare.GetDBName(), "Lite");
    bare.UpdateConnection("No such profile");
    ASSERT_TRUE(bare.GetDBName().isEmpty());
    bare.setText("select 1;");
    // The action is triggered as the menu or a key would do it, and the run is expected to end in
    // a message in the output pane, not in a history entry.
    bare.findChild<QAction *>("SmartExec")->trigger();
    bare.waitIdle();
    ASSERT_TRUE(bare.output());
    EXPECT_TRUE(bare.output()->toPlainText().contains("Choose a connection first."))
        << bare.output()->toPlainText().toStdString();
    EXPECT_TRUE(sink.entries.isEmpty());
}

TEST_F(SqlFormTest, ResultsFetchAsTheGridScrolls)
{
    execute("select * from t");
    TExForm *r = form->result(0);
    ASSERT_TRUE(r);
    ResultModel *m = r->model();
    QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Only the first batch is loaded after the run, although the table has 3000 rows; the caption
    // and the history entry both say that more are waiting.
    EXPECT_EQ(m->rowCount(), ResultModel::kBatch);
    EXPECT_EQ(r->caption(), "Result :: 1000 rows (more)");
    ASSERT_FALSE(sink.entries.isEmpty());
    EXPECT_EQ(sink.entries.last().rows, 1000);
    EXPECT_TRUE(sink.entries.last().moreRows); // the history says "1000+ rows"
    if (m->canFetchMore({})) // the tester may have asked already
        m->fetchMore({});
    // fetchMore() need not have the rows ready when it returns, so the test waits for the second
    // batch: 1000 + 1000.
    EXPECT_TRUE(QTest::qWaitFor([m] { return m->rowCount() == 2000; }, 5000));
    m->fetchAll();
    EXPECT_TRUE(QTest::qWaitFor([m] { return m->atEnd(); }, 5000));
    EXPECT_EQ(m->rowCount(), 3000);
    EXPECT_EQ(r->caption(), "Result :: 3000 rows");
    // The index counts from zero, so row 2999 is the one with a = 3000; column 1 is b.
    EXPECT_EQ(m->data(m->index(2999, 1), Qt::DisplayRole).toString(), "row 3000");
}

TEST_F(SqlFormTest, TitleSortRefreshAndFailingSort)
{
    execute("select a, b from t where a < 4");
    TExForm *r = form->result(0);
    ASSERT_TRUE(r);
    // The first sort by a column is ascending and the second on the same column descending: the
    // top value goes from 1 to 3 while the three rows stay the same.
    r->sortBy(0);
    form->waitIdle();
    EXPECT_EQ(r->model()->value(0, 0).toInt(), 1);
    r->sortBy(0);
    form->waitIdle();
    EXPECT_EQ(r->model()->value(0, 0).toInt(), 3);
    EXPECT_EQ(r->model()->rowCount(), 3);

    execute("select a from t where a < 4 order by a");
    // The tab of the first run stays open beside the new one, so this result has index 1 and r can
    // still be used further down.
    TExForm *sorted = form->result(1);
    QString error;
    QObject::connect(sorted, &TExForm::failed, [&](const QString &m) { error = m; });
    sorted->sortBy(0); // a second ORDER BY: the database says no
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 3000));

    // A refresh that fails stops the timer.
    r->timerAction()->setChecked(true);
    r->timer()->start();
    // Dropping the table asks first, and the fixture's default answer is yes. The check below
    // makes sure the table is really gone, since the refresh fails only because of that.
    execute("drop table t");
    ASSERT_EQ(sink.entries.last().result, "Success.") << sink.entries.last().result.toStdString();
    r->refresh();
    // Both signs of the timer are checked: the timer itself and the tick on its action.
    EXPECT_TRUE(QTest::qWaitFor([r] { return !r->timer()->isActive(); }, 3000));
    EXPECT_FALSE(r->timerAction()->isChecked());
}

TEST_F(SqlFormTest, CancelALongQueryFromTheWindow)
{
    // The recursion has no end condition, so this query can only finish by being cancelled.
    form->setText("with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
    form->SmartExec();
    EXPECT_TRUE(form->running());
    // Gives the query time to get going, so that the cancel meets a running statement.
    QTest::qWait(300);
    form->cancelRun();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->running(); }, 5000));
    // Lets events that are still queued be handled before the history is read.
    QTest::qWait(50);
    ASSERT_EQ(sink.entries.size(), 1);
    EXPECT_TRUE(sink.entries[0].failed);
}

TEST_F(SqlFormTest, FilesKeepTheirCodingAndACancelledSaveAsKeepsTheChange)
{
    const QString f = dir.filePath("latin.sql");
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The byte \xE9 is é in Latin-1. Followed by a plain letter or a quote it is not valid UTF-8,
    // so the file cannot be taken for UTF-8 text.
    out.write("select '\xE9t\xE9' from t");
    out.close();
    form->ReloadFilename(f);
    EXPECT_EQ(form->text(), QString::fromUtf8("select 'été' from t"));
    form->editor()->append(" -- x");
    form->save();
    QFile in(f);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The bytes are compared, not the text: saved as UTF-8, each é would have become the two bytes
    // C3 A9.
    EXPECT_EQ(in.readAll(), QByteArray("select '\xE9t\xE9' from t -- x"));
    EXPECT_EQ(form->tabCaption(), "Lite :: latin.sql  ");

    TSQLForm fresh;
    // An empty name is what the hook returns when the user cancels the dialog.
    fresh.saveFileName = [] { return QString(); };
    fresh.setText("select 1");
    fresh.editor()->append("x");
    ASSERT_TRUE(fresh.editor()->isModified());
    fresh.save(); // no file: "Save as", cancelled
    EXPECT_TRUE(fresh.editor()->isModified());
}

TEST_F(SqlFormTest, BigScriptsStillReportTheirChanges)
{
    QString big;
    const QString line = "insert into t values (1, 'a fairly long line of text to make the script big');\n";
    while (big.size() < 5 * 1024 * 1024)
        big += line;
    form->setText(big);
    form->resize(800, 600);
    form->show(); // content updates come with painting
    QSignalSpy changed(form.get(), &app::TDocumentForm::contentChanged);
    form->editor()->setFocus();
    // Column 3 is right after "ins", so typing "xy" turns "insert" into "insxyert".
    form->editor()->setCursorPosition(1000, 3);
    QTest::keyClicks(form->editor(), "xy");
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 3000));
    EXPECT_TRUE(form->editor()->isModified());
    EXPECT_TRUE(form->editor()->text(1000).startsWith("insxyert"));
}

TEST_F(SqlFormTest, TheEditorsTextReachesAnAssistiveToolOnceOneListens)
{
    form->show();
    QsciScintilla *ed = form->editor();
    ed->setFocus();
    QTest::keyClicks(ed, "select 1;");
    // The first half holds only while accessibility is off, so the test stops here if something
    // has already switched it on.
    ASSERT_FALSE(QAccessible::isActive());
    // Nobody listens: the editor answers as a plain widget (the full answer costs a count of the
    // whole text at every key).
    QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(ed);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->textInterface(), nullptr);
    EXPECT_EQ(plain->role(), QAccessible::EditableText);
    // A screen reader starts: the editor's text, caret and all, is there for it.
    QAccessible::setActive(true);
    QAccessibleInterface *full = QAccessible::queryAccessibleInterface(ed);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->textInterface(), nullptr);
    EXPECT_EQ(full->textInterface()->text(0, 6), "select");
    QTest::keyClick(ed, Qt::Key_Left);
    // The nine characters of "select 1;" leave the caret at 9, and one step left puts it at 8.
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->textInterface()->cursorPosition() == 8; }));
    // The setting belongs to the whole process, so it is put back for the tests that follow.
    QAccessible::setActive(false);
}

TEST_F(SqlFormTest, TheLineNumberMarginWidensForLongScripts)
{
    form->show();
    QsciScintilla *ed = form->editor();
    form->setText("select 1;");
    QApplication::processEvents();
    // The width for a script of one line, to which the margin has to return at the end.
    const int five = ed->marginWidth(0);
    QString many;
    // Line numbers up to 123456 take six digits, one more than the margin is expected to have room
    // for by default.
    for (int i = 0; i < 123456; ++i)
        many += "select 1;\n";
    form->setText(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->marginWidth(0) > five; }));
    const int six = ed->marginWidth(0);
    ed->setFocus();
    // The text is replaced by typing over the selection, not with setText(), so the margin must
    // also follow the user's own edits.
    QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(ed, "select 2;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->marginWidth(0) < six; }));
    EXPECT_EQ(ed->marginWidth(0), five);
}

TEST_F(SqlFormTest, ABigPasteGoesUnwrappedAndWrapComesBackWhenSmall)
{
    form->resize(800, 600);
    form->show();
    QsciScintilla *ed = form->editor();
    ed->setFocus();
    QTest::keyClicks(ed, "select 1;");
    EXPECT_NE(ed->wrapMode(), QsciScintilla::WrapNone);
    QString big;
    const QString line = "insert into t values (1, 'a fairly long line of text to make the script big');\n";
    // Twice the limit leaves no doubt that the text is over it.
    while (big.size() < 2 * TSQLForm::kWrapLimit)
        big += line;
    QApplication::clipboard()->setText(big);
    QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
    // The clipboard holds at least 2 * kWrapLimit characters and the nine typed before are still
    // there, so the length is strictly greater.
    EXPECT_GT(ed->length(), 2 * TSQLForm::kWrapLimit);
    // Wrapping would lay out all 2 MB in the paste itself.
    EXPECT_EQ(ed->wrapMode(), QsciScintilla::WrapNone);
    // wordWrap() gives the user's choice, which stays on, while wrapMode() tells what the editor
    // does at the moment.
    EXPECT_TRUE(form->wordWrap());
    // Undo takes the text away again and wrap comes back.
    QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->text() == QString("select 1;"); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->wrapMode() != QsciScintilla::WrapNone; }));
    // The user's own choice holds at any size.
    form->setWordWrap(false);
    EXPECT_EQ(ed->wrapMode(), QsciScintilla::WrapNone);
    form->setWordWrap(true);
    EXPECT_NE(ed->wrapMode(), QsciScintilla::WrapNone);
}

TEST_F(SqlFormTest, ContextMenuHoldsTheEditorCommands)
{
    QStringList captions;
    // The menus that exist before the request are remembered, so only the actions of menus created
    // by it are collected.
    const auto menus = form->findChildren<QMenu *>();
    // The request is sent directly to the editor without a mouse. The menu must not block here,
    // because its captions are read after this call returns.
    QMetaObject::invokeMethod(form->editor(), "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    QApplication::processEvents();
    for (QMenu *m : form->findChildren<QMenu *>())
        if (!menus.contains(m))
            for (QAction *a : m->actions())
                if (!a->isSeparator())
                    captions << a->text();
    // A count of exactly 1 finds a missing command as well as one that is listed twice.
    for (const char *c : {"Execute", "Undo", "Paste", "Word wrap", "Code completion", "Comment block",
                          "Comment line", "Open selected as table"})
        EXPECT_EQ(captions.count(c), 1) << c;
}

TEST_F(SqlFormTest, ExecuteTheStatementAtTheCursor)
{
    form->setText("select 'é' from t where a = 1;\nselect count(*) from t;\nupdate t set b = 'z';");
    // Lines and columns count from zero. The é in the first line is one character but two bytes in
    // UTF-8, so mixing the two counts would shift the bounds of the second statement.
    form->editor()->setCursorPosition(1, 5); // inside the second statement
    form->ExecCurrent();
    form->waitIdle();
    ASSERT_EQ(sink.entries.size(), 1);
    // The statement runs without its semicolon, and its neighbours do not run. The same text ends
    // up selected in the editor.
    EXPECT_EQ(sink.entries[0].sql, "select count(*) from t");
    EXPECT_EQ(form->editor()->selectedText(), "select count(*) from t");
}

TEST_F(SqlFormTest, AFailedStatementIsMarkedAndItsMessageLeadsBackToIt)
{
    const struct {
        const char *name;
        QString text;
        int selectFromLine; // -1: the whole text runs
        int markedLine;
    } cases[] = {
        {"whole script", "select 1;\nselect 2;\nselect nosuch from t;\nselect 3;", -1, 2},
        {"selection", "select 'é';\n\nselect a from t;\nselect nosuch from t;", 2, 3},
    };
    for (const auto &c : cases) {
        form->setText(c.text);
        // The selection goes from the start of the given line to the end of the last one.
        if (c.selectFromLine >= 0)
            form->editor()->setSelection(c.selectFromLine, 0, form->editor()->lines() - 1,
                                         form->editor()->lineLength(form->editor()->lines() - 1));
        form->SmartExec();
        form->waitIdle();
        QApplication::processEvents();
        // The list must hold exactly this line, so a mark left from the case before would fail
        // here too.
        EXPECT_EQ(form->errorMarks()->markedLines(), QList<int>{c.markedLine}) << c.name;
        int line = -1, index = -1;
        form->editor()->getCursorPosition(&line, &index);
        EXPECT_EQ(line, c.markedLine) << c.name;
        ASSERT_TRUE(form->output()) << c.name;
        const QString html = form->output()->toHtml();
        EXPECT_TRUE(html.contains(QString("Line %1").arg(c.markedLine + 1))) << html.toStdString();

        // The message is a link back to the place.
        form->editor()->setCursorPosition(0, 0);
        // Cuts the link's target out of the HTML, from "pos:" up to the closing quote of the
        // attribute.
        const int at = html.indexOf("pos:");
        ASSERT_GE(at, 0);
        const QString target = html.mid(at, html.indexOf('"', at) - at);
        // Stands for a click on the link. The cursor was moved to the top before, so only the link
        // can bring it back to the failing line.
        emit form->output()->anchorClicked(QUrl(target));
        form->editor()->getCursorPosition(&line, &index);
        EXPECT_EQ(line, c.markedLine) << c.name;
    }
    // The next run clears the marks.
    form->setText("select 1;");
    form->SmartExec();
    form->waitIdle();
    EXPECT_TRUE(form->errorMarks()->markedLines().isEmpty());
}

TEST_F(SqlFormTest, ConnectingNeverHoldsTheWindow)
{
    // Nothing listens on port 1: the attempt fails, but on the worker, while the window goes on.
    connections::SaveProfile("Nowhere", "127.0.0.1:1", "nobody", {}, {}, false, "none", {}, 0,
                             "PostgreSQL (PostgreSQL)", {});
    form->UpdateConnection("Nowhere");
    form->setText("select 1;");
    form->SmartExec();
    EXPECT_TRUE(form->running()); // still connecting when the command returns
    form->waitIdle();
    QApplication::processEvents();
    ASSERT_TRUE(form->output());
    EXPECT_TRUE(form->output()->toPlainText().contains("Database connection error."))
        << form->output()->toPlainText().toStdString();
    // The statement was never sent, so the failure is in the output pane and not in the history.
    EXPECT_TRUE(sink.entries.isEmpty());

    // Once connected, the command that asked for the connection runs by itself.
    form->UpdateConnection("Lite");
    // The text from the failed attempt is still in the editor. This one command has to connect
    // first and then run it, which gives the single history entry.
    form->SmartExec();
    form->waitIdle();
    ASSERT_EQ(sink.entries.size(), 1);
    EXPECT_FALSE(sink.entries[0].failed);
}

TEST_F(SqlFormTest, ConnectAsAndColumnLookupNeverHoldTheWindowOnASilentServer)
{
    // A server that takes the connection and never says a word.
    QTcpServer silent;
    // No port is given, so the system picks a free one; the profile below reads it with
    // serverPort().
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // The sockets are kept but never written to, so the clients stay connected and wait for an
        // answer.
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    connections::SaveProfile("Silent", "127.0.0.1:" + QString::number(silent.serverPort()), "nobody", {}, {},
                             false, "none", {}, 0, "PostgreSQL (PostgreSQL)", {});
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    // The clock ticks in the window's own event loop, so it stands still whenever that loop is
    // blocked.
    clock.start(10);

    TSQLForm asking, connecting;
    asking.UpdateConnection("Silent");
    connecting.UpdateConnection("Silent");
    bool answered = false;
    QElapsedTimer t;
    t.start();
    asking.GetFields("t", [&](const QString &) { answered = true; });
    connecting.connectAs("other", "secret");
    // One limit covers both calls: each has to return without waiting for the server.
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_TRUE(connecting.running());

    // The window's loop keeps turning while both wait on the server.
    QTest::qWait(1000);
    // An idle loop would give about 100 ticks in 1000 ms. More than 40 leaves room for a slow
    // machine, while a blocked loop would give hardly any.
    EXPECT_GT(ticks, 40);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(connecting.running());
    // At least one attempt has really reached the server, so the waiting comes from its silence
    // and not from a refused connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 2000));

    // The server goes away: both attempts end, and are told.
    silent.close();
    qDeleteAll(held);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asking.running() && !connecting.running(); }, 5000));
    EXPECT_FALSE(answered); // no connection, so no columns to hand over
    ASSERT_TRUE(connecting.output());
    EXPECT_TRUE(connecting.output()->toPlainText().contains("Database connection error."))
        << connecting.output()->toPlainText().toStdString();
}

// A bound parameter beside a "?" that is no placeholder (a literal, a jsonb operator): the statement
// runs, and the editor goes on running the next one.
TEST_F(SqlFormTest, AParameterBesideAQuestionMarkRunsAndTheEditorGoesOn)
{
    const auto pg = testenv::pgServer();
    // Without the server the test is skipped in an ordinary run but fails under make test, where
    // the server is expected to be there.
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "the PostgreSQL test server is not running";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    connections::SaveProfile("PG", pg.host + ":" + pg.port, pg.user, {}, {}, false, pg.database, {}, 0,
                             "PostgreSQL (PostgreSQL)", pg.password);
    form->UpdateConnection("PG");
    form->params().set(db::makeParam("name", db::ParamKind::String, "x"));
    // The first "?" is inside a literal, the second is the jsonb operator that looks for the key
    // 'a'. The last statement has no parameter and shows that the editor still works after the
    // other two.
    for (const char *sql : {"select :name as v, 'what?' as q", "select :name as v, '{\"a\":1}'::jsonb ? 'a' as q",
                            "select 2"}) {
        SCOPED_TRACE(sql);
        const int before = int(sink.entries.size());
        execute(sql);
        // A failed statement gets a history entry too, so the count only proves that it ran; the
        // result text tells whether it succeeded.
        ASSERT_EQ(int(sink.entries.size()), before + 1) << "nothing ran";
        EXPECT_EQ(sink.entries.last().result, "Success.") << sink.entries.last().result.toStdString();
    }
}
