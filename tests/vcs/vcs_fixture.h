#pragma once
// Real repositories in a temporary folder, made and read with the installed clients. Names and
// mail addresses come through the environment, so no user configuration is read or written.

#include "settings_fixture.h"
#include "vcs/vcs_runner.h"
#include "vcs/version_control.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Client output in failure messages.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

class VcsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        for (const auto &[k, v] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"GIT_AUTHOR_NAME", "Tess Ter"}, {"GIT_AUTHOR_EMAIL", "tess@example.org"},
                 {"GIT_COMMITTER_NAME", "Tess Ter"}, {"GIT_COMMITTER_EMAIL", "tess@example.org"},
                 {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"HGUSER", "Tess Ter <tess@example.org>"}, {"HGRCPATH", ""},
                 {"BRZ_EMAIL", "Tess Ter <tess@example.org>"}, {"EMAIL", "tess@example.org"},
                 {"BRZ_HOME", ""}})
            qputenv(k, v);
        qputenv("BRZ_HOME", dir.filePath("brz-home").toLocal8Bit());
        QDir().mkpath(dir.filePath("brz-home"));
    }

    static bool have(const QString &client) { return !QStandardPaths::findExecutable(client).isEmpty(); }

    // Runs a client directly (to make and inspect repositories); its standard output.
    QString sh(const QString &program, const QStringList &args, const QString &folder, int *code = nullptr)
    {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessEnvironment(vcs::clientEnvironment());
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForFinished(60000);
        if (code)
            *code = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

    struct Result {
        QString output;
        int exitCode = -1;
        bool failed = false;
    };
    // Runs an invocation through the runner, as the window does, and waits for its end.
    Result runNow(const vcs::Invocation &what)
    {
        vcs::VcsRunner runner;
        Result r;
        bool done = false;
        QObject::connect(&runner, &vcs::VcsRunner::output, [&](const QString &t, bool) { r.output += t; });
        QObject::connect(&runner, &vcs::VcsRunner::finished, [&](int code, bool, bool) {
            r.exitCode = code;
            done = true;
        });
        QObject::connect(&runner, &vcs::VcsRunner::failed, [&](const QString &m) {
            r.output += m;
            r.failed = done = true;
        });
        runner.start(what);
        if (!done)
            QTest::qWaitFor([&] { return done; }, 60000);
        return r;
    }

    static void write(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A working copy of `tool` in `folder`, made with the clients; for Subversion the repository
    // lives beside it. Returns false (test skipped) when the client is not installed.
    bool makeWorkingCopy(vcs::Tool tool, const QString &folder)
    {
        QDir().mkpath(folder);
        switch (tool) {
        case vcs::Tool::Git:
            sh("git", {"init", "-q", "-b", "main"}, folder);
            return true;
        case vcs::Tool::Mercurial:
            sh("hg", {"init"}, folder);
            return true;
        case vcs::Tool::Bazaar:
            sh("brz", {"init", "--quiet"}, folder);
            return true;
        case vcs::Tool::Subversion: {
            const QString repo = folder + "-repo";
            sh("svnadmin", {"create", repo}, dir.path());
            QDir(folder).removeRecursively();
            sh("svn", {"checkout", "-q", "file://" + repo, folder}, dir.path());
            return true;
        }
        }
        return false;
    }
};

inline const char *clientOf(vcs::Tool t)
{
    switch (t) {
    case vcs::Tool::Subversion:
        return "svn";
    case vcs::Tool::Mercurial:
        return "hg";
    case vcs::Tool::Bazaar:
        return "brz";
    case vcs::Tool::Git:
        break;
    }
    return "git";
}
