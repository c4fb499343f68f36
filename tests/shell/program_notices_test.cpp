// What the settings store and the history must tell reaches the user once, through the error
// report, from whatever thread it came.

#include "app/ui/main_window.h"
#include "editor/recovery.h"
#include "platform/registry.h"
#include "settings_fixture.h"
#include "shell/ui/program.h"
#include "tiny_fs.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <thread>

using namespace shell;

// Runs a whole Program with its error box swapped for a lambda that appends to shown, so notices
// can be counted without a modal box. A notice comes either straight from tell() or from the
// settings store when a file is damaged or a write is refused. Both travel through the event loop,
// so a test must let it run with qWait before it reads shown.
class ProgramNoticeTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        editor::Recovery::setFolder(dir.filePath("recovery"));
        program = std::make_unique<Program>();
        program->window().logger().showBox = [this](const QString &m) { shown << m; };
    }
    void TearDown() override
    {
        // The program goes while the recovery folder is still set, so a copy written during its
        // destruction still lands under dir.
        program.reset();
        editor::Recovery::setFolder(QString());
        SettingsTest::TearDown();
    }

    std::unique_ptr<Program> program;
    QStringList shown;
};

TEST_F(ProgramNoticeTest, ANoticeFromAnyThreadIsShownOnceOnTheWindowsThread)
{
    // Joining the worker before the check keeps shown free of races: the event loop has not run
    // since, so a direct call would be the one way for it to be filled.
    std::thread([this] {
        program->tell("The disk is full.", "ERegistry");
        program->tell("The disk is full.", "ERegistry");
    }).join();
    EXPECT_TRUE(shown.isEmpty()); // queued, never shown from the worker
    QTest::qWait(20);
    EXPECT_EQ(shown, QStringList{"The disk is full."});
}

TEST_F(ProgramNoticeTest, ADamagedSettingsStoreIsTold)
{
    // The store opened from here on is no SQLite file: it is set aside, and the store says so.
    const QString bad = dir.filePath("bad-registry.sqlite");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // The lookup's answer is ignored; it is there to make the store open the bad file.
    platform::Registry::setDefaultFile(bad);
    platform::Registry::instance().keyExists("anything");
    QTest::qWait(20);
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].contains("was damaged")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(bad)) << shown[0].toStdString();
}

TEST_F(ProgramNoticeTest, EveryWriteTheStoreRefusesIsCountedInTheStatusLine)
{
    TinyFs fs(512);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a filesystem here";
    const QString file = fs.path("registry.sqlite");
    {
        // This store is closed at the end of the block, leaving a valid database, so the later
        // failures come from writing and not from opening.
        platform::Registry r(file);
        ASSERT_TRUE(r.setString("k", "v", "1"));
    }
    ASSERT_TRUE(fs.makeReadOnly());
    platform::Registry::setDefaultFile(file);
    auto *mark = program->window().findChild<QLabel *>("StoreFailureMark");
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isHidden());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(platform::Registry::instance().setString("k", "v", QString::number(i)));
    QTest::qWait(20);
    EXPECT_FALSE(mark->isHidden());
    EXPECT_TRUE(mark->text().startsWith("Not saved: ")) << mark->text().toStdString();
    EXPECT_TRUE(mark->toolTip().contains(file)) << mark->toolTip().toStdString();
    const QString after3 = mark->text();
    EXPECT_FALSE(platform::Registry::instance().setString("k", "v", "again"));
    QTest::qWait(20);
    EXPECT_NE(mark->text(), after3); // each failure counts, though the message came once
    EXPECT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    // fs is destroyed when the test body ends, before TearDown, so the default store must leave
    // that filesystem first.
    platform::Registry::setDefaultFile(dir.filePath("registry.sqlite"));
}
