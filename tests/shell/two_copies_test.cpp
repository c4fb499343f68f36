// Two real copies of the program on one store: each keeps its own open tabs, a copy that dies leaves
// its tabs for the next start, and with "onecopy" a later start hands its file to the first.
#include "app/ui/tabs_record.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

class TwoCopiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("config/fennic");
        QDir(home.path()).mkpath("run");
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (auto &p : copies)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }
    QString storeFile() const { return home.filePath("config/fennic/registry.sqlite"); }

    QProcess *startCopy(const QString &steps, const QStringList &args = {}, int pauseAfterTabsMs = 0)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (pauseAfterTabsMs > 0)
            env.insert("DABRION_PAUSE_AFTER_TABS_MS", QString::number(pauseAfterTabsMs));
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("share"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DABRION_OPEN_WINDOW", steps);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(DABRION_BIN, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        copies.push_back(std::move(p));
        return copies.back().get();
    }

    // The SQL texts of every running copy's record, by record key; read through a store of our own.
    QMap<QString, QStringList> liveRecords()
    {
        platform::Registry reg(storeFile());
        QMap<QString, QStringList> out;
        for (const QString &id : reg.subKeys(app::kLiveTabsRoot)) {
            const QString key = QString(app::kLiveTabsRoot) + '\\' + id;
            QStringList texts;
            for (const auto &[name, v] : reg.values(key))
                if (name.startsWith("SQL", Qt::CaseInsensitive) || name.startsWith("FILENAME", Qt::CaseInsensitive))
                    if (!v.text.isEmpty())
                        texts << v.text;
            texts.sort();
            out.insert(id, texts);
        }
        return out;
    }
    QString dump()
    {
        QString out;
        const auto records = liveRecords();
        for (auto it = records.begin(); it != records.end(); ++it)
            out += it.key() + ": " + it.value().join(", ") + "\n";
        return out;
    }
    bool someRecordHolds(const QStringList &texts, int ms = 30000)
    {
        return QTest::qWaitFor([&] {
            for (const QStringList &t : liveRecords())
                if (t == texts)
                    return true;
            return false;
        }, ms);
    }

    QTemporaryDir home;
    std::vector<std::unique_ptr<QProcess>> copies;
};

} // namespace

TEST_F(TwoCopiesTest, EachCopyKeepsItsOwnTabsAndADeadCopysTabsComeBack)
{
    QProcess *a = startCopy("sql:select 1");
    ASSERT_TRUE(someRecordHolds({"select 1"}));
    QProcess *b = startCopy("sql:select 2");
    ASSERT_TRUE(someRecordHolds({"select 2"}));
    // The first copy's record is untouched by the second.
    EXPECT_TRUE(someRecordHolds({"select 1"}, 100));
    EXPECT_EQ(liveRecords().size(), 2);

    a->kill();
    b->kill();
    a->waitForFinished(5000);
    b->waitForFinished(5000);
    // Both died without closing: the next start takes both their tabs into its own.
    startCopy("sql:select 3");
    EXPECT_TRUE(someRecordHolds({"select 1", "select 2", "select 3"})) << dump().toStdString();
    EXPECT_EQ(liveRecords().size(), 1);
}

TEST_F(TwoCopiesTest, WithOneCopyALaterStartHandsItsFileToTheFirst)
{
    {
        platform::Registry reg(storeFile());
        ASSERT_TRUE(reg.setString("SAVE\\ZQV\\onecopy", "value", "TRUE"));
    }
    QFile script(home.filePath("handed over.sql"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("select 'handed'");
    script.close();

    QProcess *first = startCopy("sql:select 1");
    ASSERT_TRUE(someRecordHolds({"select 1"}));
    QProcess *second = startCopy("", {script.fileName()});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(someRecordHolds({script.fileName(), "select 'handed'", "select 1"}));
    EXPECT_EQ(liveRecords().size(), 1); // the second never opened a window or a record
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(TwoCopiesTest, TwoCopiesStartedTogetherOpenADeadCopysScriptOnce)
{
    const QString recoveryDir = home.filePath("config/fennic/recovery");
    for (int round = 0; round < 3; ++round) { // the second copy starts at a different moment each time
        const QString text = QStringLiteral("select 'left behind %1'").arg(round);
        // A copy with an unsaved script dies: its tabs record and its recovery file both hold it.
        QProcess *dead = startCopy("sql:select|end|type:" + text.mid(6));
        ASSERT_TRUE(someRecordHolds({text}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(recoveryDir).entryList({"*.json"}).isEmpty(); }, 15000));
        dead->kill();
        dead->waitForFinished(5000);

        // The first to start takes the tabs and is slow to come to the recovery files; the second
        // finds no tabs and, unless it waits for the first, the recovery file of the same script.
        QProcess *b = startCopy("", {}, 3000);
        QTest::qWait(round * 700);
        QProcess *c = startCopy("");
        const auto holding = [&] {
            int n = 0;
            for (const QStringList &texts : liveRecords())
                n += int(texts.count(text));
            return n;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return holding() >= 1; }, 30000)) << dump().toStdString();
        // Time for the slower copy to open whatever it found and record it.
        QTest::qWait(4000);
        EXPECT_EQ(holding(), 1) << "round " << round << "\n" << dump().toStdString();

        for (QProcess *p : {b, c}) {
            p->kill();
            p->waitForFinished(5000);
        }
        // The next round's start takes these two copies' tabs too; clear them for a plain count.
        platform::Registry reg(storeFile());
        for (const QString &id : reg.subKeys(app::kLiveTabsRoot))
            reg.deleteKey(QString(app::kLiveTabsRoot) + '\\' + id);
        for (const QString &f : QDir(recoveryDir).entryList({"*.json"}))
            QFile::remove(recoveryDir + "/" + f);
    }
}
