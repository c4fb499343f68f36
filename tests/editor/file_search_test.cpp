/*
 * Tests the file search twice over: directly through searchFiles(), and through the search window
 * with its buttons, status text and result list. The fixture builds a small tree of files in a
 * temporary folder, each made for one rule, such as letter case, encoding, binary content, a
 * refused folder or a link loop. The direct tests compare sorted relative paths and the counters;
 * the window tests run the event loop until searchEnded arrives and then look at the list.
 */
#include "editor/file_search.h"
#include "editor/ui/file_find_form.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace editor;

namespace {

// Creates the parent folders first, so a test can name a nested path straight away. A failed
// assertion leaves only this helper, not the test that called it.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class FileSearchTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        root = tree.path() + "/";
        put(root + "a.sql", "select * from emp;\n");
        put(root + "B.SQL", "select * from emp;\n");
        put(root + "sub/c.sql", "select employee from t;\n");
        put(root + "sub/deep/d.sql", "-- last line\nSELECT 1 FROM EMP");
        // The explicit length keeps the bytes after the zero byte, which would otherwise end the
        // literal.
        put(root + "bin.sql", QByteArray("emp\0emp", 7));
        put(root + "closed/e.sql", "emp");
        // The same word as in utf8.sql, but with a lone 0xE9 byte that is not valid UTF-8, so one
        // search has to match both encodings.
        put(root + "latin.sql", QByteArray("select caf\xe9 from t\n"));
        put(root + "utf8.sql", QString::fromUtf8("select café from t\n").toUtf8());
        put(root + "noext", "emp");
        // The word across a 64 KB block boundary.
        put(root + "big/edge.sql", QByteArray(65536 - 2, ' ') + "emp ");
        // A link back to the root: a loop.
        ASSERT_TRUE(QFile::link(root, root + "sub/loop"));
    }
    // Runs one search to its end on the calling thread and returns the hits relative to root. They
    // are sorted, so the expected lists do not depend on the order in which folders are walked.
    // The folder "closed" is refused by the callback, not by file permissions.
    QStringList search(const QString &type, const QString &word, FileSearchStats *stats = nullptr)
    {
        FileSearchOptions o;
        o.root = root;
        o.type = type;
        o.word = word;
        o.readable = [](const QString &p) { return !p.contains("/closed"); };
        std::atomic_bool cancel{false};
        QStringList hits;
        const FileSearchStats s = searchFiles(o, cancel, [&](const QString &p) { hits << p.mid(root.size()); });
        if (stats)
            *stats = s;
        hits.sort();
        return hits;
    }
    QTemporaryDir tree;
    QString root;
};

} // namespace

TEST_F(FileSearchTest, TypeAndWholeWord)
{
    FileSearchStats st;
    // An empty word lists each file of the type, the binary one included. B.SQL is absent because
    // the type is compared with its case, and the loop adds no second copy of a file.
    EXPECT_EQ(search(".sql", {}, &st),
              QStringList({"a.sql", "big/edge.sql", "bin.sql", "latin.sql", "sub/c.sql", "sub/deep/d.sql", "utf8.sql"}));
    EXPECT_EQ(st.unreadableFolders, 1);
    // The type works without its dot, and the word is matched whole and in either case: "employee"
    // in sub/c.sql is no hit. A binary file is now counted and skipped.
    EXPECT_EQ(search("sql", "EMP", &st), QStringList({"a.sql", "big/edge.sql", "sub/deep/d.sql"}));
    EXPECT_EQ(st.binaryFiles, 1);
    EXPECT_EQ(st.unreadableFolders, 1);
    EXPECT_EQ(searchSummary(st), " Search complete. Found 3 file(s) (skipped: 1 unreadable folders, 0 unreadable "
                                 "files, 1 binary files)");
    EXPECT_EQ(search(".sql", QString::fromUtf8("CAFÉ")), QStringList({"latin.sql", "utf8.sql"}));
    // An empty type means files without an extension, not files of every type.
    EXPECT_EQ(search("", "emp"), QStringList({"noext"}));
}

TEST_F(FileSearchTest, MissingFolderIsTold)
{
    FileSearchOptions o;
    o.root = root + "none";
    std::atomic_bool cancel{false};
    EXPECT_THROW(searchFiles(o, cancel, [](const QString &) {}), std::runtime_error);
}

TEST_F(FileSearchTest, WindowStreamsHitsAndStops)
{
    TFileFindForm form;
    form.readableHook = [](const QString &p) { return !p.contains("/closed"); };
    form.findChild<QComboBox *>("Directory")->setCurrentText(root);
    form.findChild<QComboBox *>("FileType")->setCurrentText(".sql");
    form.findChild<QComboBox *>("Text")->setCurrentText("emp");
    form.show();
    // The spy has to exist before the click, or a quick search could end unseen.
    QSignalSpy ended(&form, &TFileFindForm::searchEnded);
    QPushButton *find = nullptr;
    for (auto *b : form.findChildren<QPushButton *>())
        if (b->text() == "Find")
            find = b;
    ASSERT_TRUE(find);
    QTest::mouseClick(find, Qt::LeftButton);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(form.results()->count(), 3);
    EXPECT_TRUE(form.statusText().startsWith(" Search complete. Found 3 file(s)"));
    // Unchecked: a second search adds to the first.
    form.findChild<QCheckBox *>("ClearResult")->setChecked(false);
    QTest::mouseClick(find, Qt::LeftButton);
    form.Stop();
    EXPECT_EQ(form.statusText(), "Terminated by user ...");
    EXPECT_TRUE(find->isEnabled());
    const int afterStop = form.results()->count();
    // The three hits of the first search stay; how many the stopped one added depends on timing.
    EXPECT_GE(afterStop, 3);
    // Runs the event loop, so hits still queued from the stopped search would show up here.
    QTest::qWait(100);
    EXPECT_EQ(form.results()->count(), afterStop); // no stale hits after the stop
}

TEST_F(FileSearchTest, TheCountIsThisSearchsAndAppendedResultsAreSaidApart)
{
    TFileFindForm form;
    form.readableHook = [](const QString &p) { return !p.contains("/closed"); };
    form.findChild<QComboBox *>("Directory")->setCurrentText(root);
    form.findChild<QComboBox *>("FileType")->setCurrentText(".sql");
    form.findChild<QComboBox *>("Text")->setCurrentText("emp");
    form.findChild<QCheckBox *>("ClearResult")->setChecked(false);
    form.show();
    QSignalSpy ended(&form, &TFileFindForm::searchEnded);
    // With ClearResult off the second pass lists 3 + 3 = 6 files, yet the status still reports 3
    // found and adds the total at its end.
    for (const int listed : {3, 6}) {
        // Enter in the word box runs "Find", the dialog's default button.
        form.findChild<QComboBox *>("Text")->setFocus();
        QTest::keyClick(form.findChild<QComboBox *>("Text"), Qt::Key_Return);
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(form.results()->count(), listed);
        EXPECT_TRUE(form.statusText().startsWith(" Search complete. Found 3 file(s)"))
            << form.statusText().toStdString();
        EXPECT_EQ(form.statusText().endsWith("; 6 listed in all"), listed == 6)
            << form.statusText().toStdString();
    }
}
