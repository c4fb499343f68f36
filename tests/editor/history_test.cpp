/*
 * Tests the SQL history from the store, which keeps entries in the registry, up to the model and
 * window that show them. An added entry is in the list at once while a writer saves it a little
 * later; flush() waits for that, so tests call it before they look at the registry or let a second
 * store load it. Reading back through a fresh HistoryStore shows what was really saved. The harder
 * cases are damaged values, a killed process, two stores on one key and a full disk.
 */
#include "editor/history_store.h"
#include "editor/ui/history_form.h"
#include "platform/folders.h"
#include "settings_fixture.h"
#include "tiny_fs.h"

#include <QSignalSpy>
#include <QItemSelectionModel>
#include <QThread>
#include <QTreeView>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace editor;

class HistoryTest : public SettingsTest
{
protected:
    // Makes a finished statement that took 1250 ms, which the caption shows as "1s 250ms". A row
    // count of -1 goes with statements that return no rows.
    HistoryEntry entry(const QString &sql, qint64 rows, const QString &result = "Success.", bool failed = false)
    {
        HistoryEntry e;
        e.sql = sql;
        e.start = QDateTime::currentDateTime();
        e.end = e.start.addMSecs(1250);
        e.rows = rows;
        e.result = result;
        e.failed = failed;
        e.profile = "Demo";
        return e;
    }
};

TEST_F(HistoryTest, EntriesTypesAndResults)
{
    HistoryStore h;
    h.AddToHistory(entry("select 1 from dual", 1));
    h.AddToHistory(entry("create table x (a int)", -1));
    h.AddToHistory(entry("select * from nope", -1, "no such table: nope", true));
    // The second form of the call takes the parts one by one and has no end time among them.
    h.AddToHistory("update t set a = 1", QDateTime::currentDateTime(), 3, "", "");
    HistoryEntry partly = entry("select * from big", 1000);
    partly.moreRows = true;
    h.AddToHistory(partly);
    const QList<HistoryRow> rows = h.rows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[4].result(), "1000+ rows");
    // The four sub-texts always stand in this order: statement, type, result, connection.
    EXPECT_EQ(rows[0].sub, (QStringList{"select 1 from dual", "SELECT", "1 rows", "Demo"}));
    EXPECT_EQ(rows[1].type(), "DDL");
    EXPECT_EQ(rows[1].result(), "-1 rows");
    // A failed statement has the type ERROR whatever its text, and its message replaces the row
    // count.
    EXPECT_EQ(rows[2].type(), "ERROR");
    EXPECT_EQ(rows[2].result(), "no such table: nope");
    EXPECT_EQ(rows[3].type(), "UPDATE"); // an empty outcome is a success
    EXPECT_TRUE(rows[0].caption.endsWith(" - 1s 250ms"));
    // The failed select counts under ERROR, so SELECT is 2 and not 3; the five entries add up as 2
    // + 1 + 1 + 1.
    EXPECT_EQ(h.analyze(), "EXEC : 0 \r\nDDL : 1 \r\nINSERT : 0 \r\nDELETE : 0 \r\nUPDATE : 1 \r\nSELECT : 2 \r\n"
                           "ERROR : 1 \r\nMERGE : 0 \r\nTCL : 0 \r\nDCL : 0 \r\nPLAN : 0 \r\nUNKNOWN : 0 ");
}

TEST_F(HistoryTest, CaptionsAcrossMidnight)
{
    const QDateTime start(QDate(2026, 12, 14), QTime(23, 59, 59, 900));
    // From 23:59:59.900 to 00:00:00.300 is 400 ms. The times of day alone would give a negative
    // span, so the dates have to count.
    const QDateTime end(QDate(2026, 12, 15), QTime(0, 0, 0, 300));
    const QString c = HistoryStore::caption(start, end);
    const QLocale loc;
    EXPECT_TRUE(c.contains(" - " + loc.toString(end.date(), QLocale::ShortFormat)));
    EXPECT_TRUE(c.contains(" - " + loc.toString(end.time(), QLocale::LongFormat)));
    EXPECT_TRUE(c.endsWith(" - 400ms"));
    // A span of zero leaves nothing behind the last dash.
    EXPECT_TRUE(HistoryStore::caption(start, start).endsWith(" -"));
}

TEST_F(HistoryTest, StoreRoundTripAndEmptyStore)
{
    {
        // There is no flush in this block: the store has saved its entries by the time it is
        // destroyed.
        HistoryStore h;
        h.LoadHistory();
        EXPECT_EQ(h.count(), 0);
        h.AddToHistory(entry("select 'multi\r\nline' from t", 1));
        h.AddToHistory(entry("delete from t", 4));
    }
    // Count holds the index of the last entry, not a number of entries: 1 stands for two of them,
    // and -1 for an empty history.
    EXPECT_EQ(reg().value(HistoryStore::kKey, "Count")->text, "1");
    EXPECT_EQ(reg().value(HistoryStore::kKey, "SubItem 0 0")->type, platform::RegType::ExpandString);
    HistoryStore again;
    again.LoadHistory();
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.rows()[0].sql(), "select 'multi\r\nline' from t");
    again.clear();
    EXPECT_EQ(reg().value(HistoryStore::kKey, "Count")->text, "-1");
    EXPECT_EQ(reg().valueNames(HistoryStore::kKey).size(), 1);

    // Fewer sub-texts than usual are shown as they are.
    reg().setString(HistoryStore::kKey, "Count", "0");
    // SubCount is a last index too, so 0 announces a single sub-text. The connection would be the
    // fourth, and comes back empty.
    reg().setString(HistoryStore::kKey, "SubCount 0", "0");
    reg().setExpandString(HistoryStore::kKey, "Item 0", "old");
    reg().setExpandString(HistoryStore::kKey, "SubItem 0 0", "select 1");
    again.LoadHistory();
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.rows()[0].connection(), "");
}

// A program killed a moment after its statements keeps every one of them in the history.
TEST_F(HistoryTest, AKilledProgramKeepsItsEntries)
{
    const QString file = platform::Registry::defaultFile();
    // The pipe lets the child report that its entries are added, so the parent does not kill it
    // too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // Made after the fork because only the calling thread lives on in a child; a writer
        // started earlier would be missing here.
        HistoryStore h;
        for (int i = 0; i < 250; ++i)
            h.AddToHistory(entry("select " + QString::number(i), 1));
        const char c = 1;
        (void)!::write(ready[1], &c, 1);
        // The child must never return into the test runner. It waits here with the store still
        // alive, so no destructor can save anything.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the byte comes. The parent has closed its own writing end, so a child that died
    // early gives 0 instead of a hang.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    QThread::msleep(200); // the writer stores entries within moments, not at exit
    // SIGKILL cannot be caught, so no cleanup code runs in the child.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    platform::Registry::setDefaultFile(file); // a fresh handle on the same file
    HistoryStore h;
    h.LoadHistory();
    ASSERT_EQ(h.count(), 250);
    EXPECT_EQ(h.rows().last().sql(), "select 249");
}

TEST_F(HistoryTest, WindowCommands)
{
    HistoryStore h;
    for (const char *sql : {"select 1", "select 2", "select 3", "select 4"})
        h.AddToHistory(entry(sql, 1));
    THistoryForm form(&h);
    QStringList opened;
    form.sqlUpdate = [&](const QString &text, const QString &) { opened << text; };
    form.confirm = [](const QString &) { return true; };
    auto *sel = form.list()->selectionModel();
    // Replaces the selection by the given rows, which need not be neighbours.
    auto select = [&](std::initializer_list<int> rows) {
        sel->clearSelection();
        for (int r : rows)
            sel->select(form.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    form.HistoryDeleteAll(); // no selection: nothing goes
    EXPECT_EQ(h.count(), 4);
    select({0, 1, 3});
    form.HistorySQL();
    ASSERT_EQ(opened.size(), 1);
    // The chosen statements are joined in list order, each ended by a semicolon and a line break.
    EXPECT_EQ(opened[0], "select 1;\r\nselect 2;\r\nselect 4;\r\n");

    select({1, 2});
    // Keeps the selected rows and deletes the others: of four entries, rows 1 and 2 stay.
    form.HistoryDeleteAll();
    ASSERT_EQ(h.count(), 2);
    EXPECT_EQ(h.rows()[0].sql(), "select 2");
    EXPECT_EQ(h.rows()[1].sql(), "select 3");

    form.Find("3");
    // A match is marked across the whole row, so two columns of row 1 share a background that row
    // 0 does not have.
    EXPECT_EQ(form.model()->data(form.model()->index(1, 0), Qt::BackgroundRole),
              form.model()->data(form.model()->index(1, 2), Qt::BackgroundRole));
    EXPECT_NE(form.model()->data(form.model()->index(0, 0), Qt::BackgroundRole),
              form.model()->data(form.model()->index(1, 0), Qt::BackgroundRole));

    const QString out = dir.filePath("history.sql");
    form.HistorySave(out);
    const QStringList lines = platform::readLines(out);
    ASSERT_EQ(lines.size(), 2);
    // One line for each entry, the caption first and then the four sub-texts, parted by tabs.
    EXPECT_TRUE(lines[0].endsWith("\tselect 2\tSELECT\t1 rows\tDemo"));

    select({0});
    // This one deletes the selected row itself, unlike HistoryDeleteAll.
    form.HistoryDelete();
    EXPECT_EQ(h.count(), 1);
    form.HistoryClear();
    EXPECT_EQ(h.count(), 0);
}

// A delete rewrites the store behind the window; what is read back is the list as it was left.
TEST_F(HistoryTest, DeletesInALongHistoryAreStoredAsShown)
{
    HistoryStore h;
    for (int i = 0; i < 1234; ++i)
        h.AddToHistory(entry(QString("select %1").arg(i), i));
    h.flush();
    THistoryForm form(&h);
    ASSERT_EQ(form.model()->rowCount(), 1234);
    // The indexes come unsorted and mean the rows before the delete. Old row 599 loses 0 and 5 in
    // front of it and lands at 597; old row 603 loses five and lands at 598.
    h.removeRows({1233, 5, 600, 601, 602, 0});
    ASSERT_EQ(form.model()->rowCount(), 1228);
    EXPECT_EQ(form.model()->data(form.model()->index(0, 1), Qt::DisplayRole).toString(), "select 1");
    EXPECT_EQ(form.model()->data(form.model()->index(597, 1), Qt::DisplayRole).toString(), "select 599");
    EXPECT_EQ(form.model()->data(form.model()->index(598, 1), Qt::DisplayRole).toString(), "select 603");
    h.flush();
    HistoryStore again;
    again.LoadHistory();
    EXPECT_TRUE(again.loadWarning().isEmpty()) << again.loadWarning().toStdString();
    ASSERT_EQ(again.count(), 1228);
    QStringList want, got;
    for (const HistoryRow &r : h.rows())
        want << r.sql() + "|" + r.result();
    for (const HistoryRow &r : again.rows())
        got << r.sql() + "|" + r.result();
    EXPECT_EQ(got, want);
    // Nothing of the entries that went is left in the store.
    EXPECT_EQ(reg().valueNames(HistoryStore::kKey).size(), 1 + 1228 * 6);
    // Count and six values for each entry (Item, SubCount and four SubItems) make up the whole
    // key.
    EXPECT_EQ(reg().value(HistoryStore::kKey, "Count")->text, "1227");
}

// Counts and indexes in the store are never trusted beyond the values that exist.
TEST_F(HistoryTest, DamagedCountsAndNamesAreSkippedWithAWarning)
{
    struct Case {
        const char *name;
        const char *value;
        int rows; // sound rows expected
    };
    // Each case spoils one value of a sound three-entry store: a count that is too large, negative
    // or no number, or a name whose index lies far outside. "Item 5" is different: it is a real
    // entry behind a gap, so it is kept and makes four rows.
    const QList<Case> cases{
        {"Count", "2147483647", 3},        {"Count", "100000000", 3},   {"Count", "9223372036854775807", 3},
        {"Count", "abc", 3},               {"SubCount 1", "2147483647", 3}, {"SubCount 1", "-7", 3},
        {"SubItem 1 999999999", "x", 3},   {"Item 2147483646", "x", 3}, {"SubItem 99999999 0", "x", 3},
        {"Count", "-2", 3},                {"SubItem 1 50", "x", 3},    {"Item 5", "x", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        // Starts from an empty key, so damage from the case before cannot add to this one.
        reg().deleteKey(HistoryStore::kKey);
        {
            HistoryStore h;
            for (int i = 0; i < 3; ++i)
                h.AddToHistory(entry("select " + QString::number(i), 1));
        }
        reg().setString(HistoryStore::kKey, c.name, c.value);
        HistoryStore h;
        QString told;
        // Connected before loading, because the signal is sent while LoadHistory runs.
        QObject::connect(&h, &HistoryStore::damaged, [&](const QString &w) { told = w; });
        h.LoadHistory();
        ASSERT_EQ(h.count(), c.rows);
        EXPECT_EQ(h.rows()[2].sql(), "select 2");
        EXPECT_EQ(h.rows()[1].sub.size(), 4);
        EXPECT_FALSE(h.loadWarning().isEmpty());
        EXPECT_EQ(told, h.loadWarning());
        // The sound entries are written back and the next start is quiet.
        h.flush();
        HistoryStore again;
        again.LoadHistory();
        EXPECT_EQ(again.count(), c.rows);
        EXPECT_TRUE(again.loadWarning().isEmpty()) << again.loadWarning().toStdString();
    }
}

TEST_F(HistoryTest, AnEntryWithMissingPartsKeepsWhatIsThere)
{
    // As a last index, 2 announces the entries 0, 1 and 2.
    reg().setString(HistoryStore::kKey, "Count", "2");
    reg().setExpandString(HistoryStore::kKey, "Item 0", "first");
    // Announces four sub-texts although only the first is stored.
    reg().setString(HistoryStore::kKey, "SubCount 0", "3");
    reg().setExpandString(HistoryStore::kKey, "SubItem 0 0", "select 0");
    // entry 1 is gone entirely, entry 2 lost its SubCount
    reg().setExpandString(HistoryStore::kKey, "Item 2", "third");
    reg().setExpandString(HistoryStore::kKey, "SubItem 2 0", "select 2");
    reg().setExpandString(HistoryStore::kKey, "SubItem 2 1", "SELECT");
    HistoryStore h;
    h.LoadHistory();
    // Entry 1 has nothing to show and is left out; 0 and 2 move together.
    ASSERT_EQ(h.count(), 2);
    EXPECT_EQ(h.rows()[0].sub, QStringList{"select 0"});
    EXPECT_EQ(h.rows()[1].sub, (QStringList{"select 2", "SELECT"}));
    EXPECT_FALSE(h.loadWarning().isEmpty());
}

// Two running programs on one store: each appends after what is there, and a delete in one keeps
// what the other added.
TEST_F(HistoryTest, TwoProgramsKeepEachOthersEntries)
{
    {
        HistoryStore h;
        h.AddToHistory(entry("select 'old'", 1));
    }
    // Two stores in one process play the two programs. Both load the same old entry before either
    // adds anything.
    HistoryStore a, b;
    a.LoadHistory();
    b.LoadHistory();
    a.AddToHistory(entry("select 'a1'", 1));
    // Flushing after each entry fixes the order in which the two stores write.
    a.flush();
    b.AddToHistory(entry("select 'b1'", 1));
    b.flush();
    a.AddToHistory(entry("select 'a2'", 1));
    a.flush();
    b.AddToHistory(entry("select 'b2'", 1));
    b.flush();
    auto sqls = [](const HistoryStore &h) {
        QStringList out;
        for (const HistoryRow &r : h.rows())
            out << r.sql();
        return out;
    };
    {
        HistoryStore c;
        c.LoadHistory();
        EXPECT_EQ(sqls(c), (QStringList{"select 'old'", "select 'a1'", "select 'b1'", "select 'a2'",
                                         "select 'b2'"}));
    }
    // a deletes its first entry: b's entries stay in the store.
    a.removeRows({1});
    a.flush();
    // Row 1 of a was 'a1'. After the flush a also lists what b had stored, placed behind its own
    // entries, so the order differs from the one read above.
    EXPECT_EQ(sqls(a), (QStringList{"select 'old'", "select 'a2'", "select 'b1'", "select 'b2'"}));
    HistoryStore c;
    c.LoadHistory();
    EXPECT_EQ(sqls(c), sqls(a));
}

// On a full disk the history in the store stays whole: its count never points past its entries.
TEST_F(HistoryTest, AFullDiskLeavesASoundHistory)
{
    TinyFs fs(160);
    // Mounting may not be allowed where the tests run, so that case is skipped and does not fail.
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a filesystem here";
    platform::Registry::setDefaultFile(fs.path("registry.sqlite"));
    QStringList told;
    platform::Registry::setNoticeHandler([&](const QString &t) { told << t; });
    int shownAsSaved = 0;
    {
        HistoryStore h;
        for (int i = 0; i < 300; ++i) {
            // Over 600 characters in each of 300 statements, to use up the small filesystem before
            // the loop ends.
            h.AddToHistory(entry("select '" + QString(600, 'x') + "' as n" + QString::number(i), 1));
            // Regular flushes let a good part of the entries be saved before the space runs out.
            if (i % 10 == 0)
                h.flush();
        }
        h.flush();
        // The list marks what the store did not take, and says why.
        shownAsSaved = h.unsavedFrom();
        // unsavedFrom() is the index of the first row not saved, and so also the number of saved
        // ones. If it equalled the count, the disk would never have filled up.
        ASSERT_LT(shownAsSaved, h.count());
        EXPECT_TRUE(h.writeError().startsWith("The SQL history could not be saved to")) << h.writeError().toStdString();
        HistoryModel model(&h);
        const QModelIndex lost = model.index(h.count() - 1, 0);
        EXPECT_TRUE(model.data(lost, Qt::DisplayRole).toString().endsWith("(not saved)"));
        EXPECT_EQ(model.data(lost, Qt::ToolTipRole).toString(), h.writeError());
        EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).toString().endsWith("(not saved)"));
    }
    // The handler refers to a local list, so it is taken away before that list ends.
    platform::Registry::setNoticeHandler({});
    // However many writes fail, the user is told once.
    EXPECT_EQ(told.size(), 1);
    platform::Registry::setDefaultFile(fs.path("registry.sqlite"));
    HistoryStore h;
    h.LoadHistory();
    // Nothing the list showed as kept is missing from the store.
    EXPECT_GE(h.count(), shownAsSaved);
    EXPECT_TRUE(h.loadWarning().isEmpty()) << h.loadWarning().toStdString();
    EXPECT_GT(h.count(), 0);
    EXPECT_LT(h.count(), 300);
    for (const HistoryRow &r : h.rows())
        EXPECT_EQ(r.sub.size(), 4);
    // Points the registry back to the test's own folder before the small filesystem goes out of
    // scope.
    platform::Registry::setDefaultFile(dir.filePath("registry.sqlite"));
}

// A search tells the view only of the rows in sight; rows further down show it when scrolled to.
TEST_F(HistoryTest, SearchTellsTheRowsInSightAndTheRestWhenShown)
{
    HistoryStore h;
    for (int i = 0; i < 500; ++i)
        h.AddToHistory(entry(QString("select %1").arg(i).toUtf8().constData(), 1));
    THistoryForm form(&h);
    // Low enough to show only a few of the 500 rows.
    form.resize(600, 200);
    form.show();
    QSignalSpy changed(form.model(), &QAbstractItemModel::dataChanged);
    form.Find("select 499");
    ASSERT_EQ(changed.size(), 1);
    // The second argument of dataChanged is the bottom right index, so its row is the last one the
    // view was told about.
    const int lastTold = changed[0][1].toModelIndex().row();
    EXPECT_LT(lastTold, 100);
    auto *model = form.model();
    const QModelIndex far = model->index(499, 0);
    // The mark is worked out when the row is asked for, although no signal named it. Row 497 is
    // odd like 499, so alternating row colours could not cause the difference.
    EXPECT_NE(model->data(far, Qt::BackgroundRole), model->data(model->index(497, 0), Qt::BackgroundRole));
    EXPECT_EQ(model->data(far, Qt::BackgroundRole), model->data(model->index(499, 3), Qt::BackgroundRole));
}
