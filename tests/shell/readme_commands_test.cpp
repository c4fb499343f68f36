// The README's command lines run as written: every `build/bin/dabrion…` line of its sh blocks, in
// order, from a scratch folder holding `build/`, for a scratch user after a first start. And the
// command list names no command as not there yet.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The lines of the README's sh blocks that start the programs; a line ending in a backslash goes on
// in the next one, kept as the shell reads it.
QStringList readmeCommands(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList out;
    bool inSh = false;
    QString pending;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.startsWith("```")) {
            inSh = !inSh && line.trimmed() == "```sh";
            pending.clear();
            continue;
        }
        if (!inSh)
            continue;
        pending += (pending.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        if (line.endsWith('\\'))
            continue;
        if (pending.startsWith("build/bin/dabrion"))
            out << pending;
        pending.clear();
    }
    return out;
}

class ReadmeCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && work.isValid());
        QDir(home.path()).mkpath("run");
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::link(BUILD_DIR, work.filePath("build")));
    }

    // Runs a shell line in the scratch folder for the scratch user; its exit code and what it printed.
    int run(const QString &line, QString *output)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {"-c", line});
        if (!p.waitForStarted(10000) || !p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(5000);
            *output = "did not end: " + QString::fromUtf8(p.readAll());
            return -1;
        }
        *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir home, work;
};

} // namespace

TEST_F(ReadmeCommandsTest, ListCommandsNamesEveryCommandAvailable)
{
    QString out;
    ASSERT_EQ(run("build/bin/dabrion --list-commands", &out), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("not available yet")) << out.toStdString();
    const QStringList lines = out.split('\n').filter(QRegularExpression("\t(available|not available yet)$"));
    EXPECT_GT(lines.size(), 200);
    for (const char *line :
         {"CalcCount\tCalculate record's count\t\tavailable", "UsersList\tUsers list\t\tavailable",
          "ShowSQLFilter\tShow SQL Filter\t\tavailable", "SelectUserDefined\tSelect\t\tavailable",
          "GotoLine\tGo To ..\tCtrl+G\tavailable", "Corvil\tClass generator\t\tavailable"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
}

TEST_F(ReadmeCommandsTest, EveryCommandLineRunsAsWritten)
{
    const QStringList commands = readmeCommands(README_FILE);
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.filter(QRegularExpression("^build/bin/dabrion --list-commands\\b")).size(), 1);
    EXPECT_GE(commands.filter(QRegularExpression("^build/bin/dabrion-cli ")).size(), 4);
    // The first start makes the demo profile the lines name.
    QString out;
    ASSERT_EQ(run("build/bin/dabrion --list-commands", &out), 0) << out.toStdString();
    for (const QString &command : commands) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(run(command, &out), 0) << out.toStdString();
    }
}
