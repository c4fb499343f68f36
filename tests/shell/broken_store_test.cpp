// A settings store that cannot be opened (a folder or a dangling link in its place): the real
// program starts on its defaults and says why, instead of ending at the first write.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(BrokenStore, TheProgramStartsAndSaysTheStoreCannotBeOpened)
{
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "a dangling link");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("config/fennic");
        QDir(home.path()).mkpath("run");
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString store = home.filePath("config/fennic/registry.sqlite");
        if (folder)
            ASSERT_TRUE(QDir().mkpath(store));
        else
            ASSERT_TRUE(QFile::link(home.filePath("nowhere/registry.sqlite"), store));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("share"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(DABRION_BIN, {});
        ASSERT_TRUE(p.waitForStarted(5000));
        // Running on after start-up's writes: it did not end.
        EXPECT_FALSE(p.waitForFinished(4000)) << "ended with " << p.exitCode() << ": "
                                               << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished(5000);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains("cannot be opened")) << err.toStdString();
        EXPECT_FALSE(err.contains("terminate called")) << err.toStdString();
    }
}
