// Unsaved work under faults, driven with real keys: a save on a full disk keeps the old file and
// says why, steady typing is copied for recovery every couple of seconds, and a copy that cannot be
// written at exit is not reported as kept.

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "app/ui/tabs_record.h"
#include "platform/reg_ops.h"
#include "editor/recovery.h"
#include "editor/ui/sql_form.h"
#include "platform/save_file.h"
#include "settings_fixture.h"
#include "shell/ui/program.h"
#include "tiny_fs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTest>

using shell::Program;

namespace {

class UnsavedWorkTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Closing the window would ask "Close Dabrion ?" first: these tests close it without.
        app::cfg().SetBool("ConExit", false);
        editor::Recovery::setFolder(dir.filePath("recovery"));
        program = std::make_unique<Program>();
        w().tellKept = [this](const QString &m) { told << m; };
        w().logger().showBox = [this](const QString &m) { shown << m; };
        w().show();
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    void TearDown() override
    {
        program.reset();
        editor::Recovery::flush();
        editor::Recovery::setFolder(QString());
        SettingsTest::TearDown();
    }
    app::TAForm &w() { return program->window(); }

    std::unique_ptr<Program> program;
    QStringList told, shown;
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST_F(UnsavedWorkTest, CtrlSOnAFullDiskKeepsTheOldFileAndTheChangeMark)
{
    TinyFs fs(256);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    const QString file = fs.path("a.sql");
    ASSERT_EQ(platform::saveWhole(file, "select 1;\n"), QString());
    auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLFormFromFile(file, QString()));
    ASSERT_TRUE(f);
    {
        QFile filler(fs.path("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    f->editor()->setFocus();
    QTest::keyClicks(f->editor(), "-- more");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("No space left on device")) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains("a.sql"));
    EXPECT_EQ(contents(file), "select 1;\n");
    EXPECT_TRUE(f->isChanged());
}

TEST_F(UnsavedWorkTest, SteadyTypingIsCopiedForRecoveryWhileItGoesOn)
{
    auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm(QString(), QString()));
    f->editor()->setFocus();
    // A key every 100 ms for five seconds, never a pause as long as the copy's delay.
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, int>> typedBy; // time, characters typed by then
    int typed = 0;
    while (clock.elapsed() < 5000) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
        typedBy << qMakePair(clock.elapsed(), ++typed);
        QTest::qWait(100);
    }
    editor::Recovery::flush();
    const auto entries = editor::Recovery::entries();
    ASSERT_EQ(entries.size(), 1) << "nothing was copied while the typing went on";
    // What a crash now would lose: at most the last couple of seconds of typing.
    int bySafeTime = 0;
    for (const auto &[at, n] : typedBy)
        if (at <= clock.elapsed() - 2 * editor::Recovery::kDelayMs)
            bySafeTime = n;
    EXPECT_GE(entries[0].text.size(), bySafeTime);
}

TEST_F(UnsavedWorkTest, ACopyThatCannotBeWrittenAtExitIsNotCalledKept)
{
    auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm(QString(), QString()));
    f->editor()->setFocus();
    QTest::keyClicks(f->editor(), "select 42");
    QStringList questions;
    f->askSave = [&](const QString &q) {
        questions << q;
        return int(QMessageBox::Cancel);
    };
    editor::Recovery::flush();
    platform::SaveFile::failNextCommitForTest(true);
    EXPECT_FALSE(w().close()); // the user chose Cancel: the program stays
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("could not be kept for the next start: No space left on device"))
        << questions.first().toStdString();
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(UnsavedWorkTest, ABigScriptItsFileHoldsIsRecordedByNameAndReadAgain)
{
    const QString file = dir.filePath("big.sql");
    QByteArray text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += "select " + QByteArray::number(i) + " as n;\n";
    ASSERT_EQ(platform::saveWhole(file, text), QString());
    ASSERT_TRUE(w().forms().CreateNewSQLFormFromFile(file, QString()));
    w().saveTabsNow();
    // The store holds the file's name, not its three megabytes.
    const QString key = app::tabsRecordKey(w().forms());
    EXPECT_EQ(platform::RegReadString("SQL0", "x", key), "");
    EXPECT_EQ(platform::RegReadString("FILENAME0", "", key), file);
    EXPECT_TRUE(w().close());
    program.reset();

    program = std::make_unique<Program>();
    w().firstShow({});
    auto *doc = qobject_cast<editor::TSQLForm *>(w().pageBin()->document(0));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->fileName(), file);
    EXPECT_EQ(doc->text().toUtf8(), text);
    EXPECT_FALSE(doc->isChanged());
}
