// The adapters against real repositories: what each operation starts, and what the client makes
// of it.

#include "vcs_fixture.h"

using namespace vcs;

namespace {
// Each entry runs every ToolTest case once. The order here is free, because the tests index by the
// enum's own value and not by position in this list.
const Tool kTools[] = {Tool::Git, Tool::Mercurial, Tool::Subversion, Tool::Bazaar};
} // namespace

// Gives each test a fresh working copy of one client, holding one file not yet added, and an
// adapter bound to that folder.
class ToolTest : public VcsTest, public ::testing::WithParamInterface<Tool>
{
protected:
    void SetUp() override
    {
        // The base goes first, since it sets the identity variables the clients need to commit. A
        // skip below leaves `vc` null, but googletest then doesn't run the test body.
        VcsTest::SetUp();
        if (!have(clientOf(GetParam())))
            GTEST_SKIP() << clientOf(GetParam()) << " is not installed";
        work = dir.filePath("work");
        ASSERT_TRUE(makeWorkingCopy(GetParam(), work));
        // The space is deliberate: a path split into words anywhere on the way would name two
        // files that don't exist.
        file = work + "/script one.sql";
        write(file, "select 1;\n");
        vc = makeVersionControl(GetParam(), work);
    }
    QString work, file;
    std::unique_ptr<IVersionControl> vc;
};

TEST_P(ToolTest, AddCommitWithTwoWordsStatusDiffAndRevert)
{
    // runNow returns only when the client has ended, so each step sees the result of the one
    // before. A client that fails to start leaves exitCode at -1, so the check for 0 covers that
    // too.
    Result r = runNow(vc->Add());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = runNow(vc->Commit("two words"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The comment arrived whole, as one message.
    r = runNow(vc->Log());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("two words")) << r.output;

    write(file, "select 2;\n");
    r = runNow(vc->Status());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (GetParam() != Tool::Bazaar) // its status is "info", which names no files
        EXPECT_TRUE(r.output.contains("script one.sql")) << r.output;
    r = runNow(vc->Diff(file));
    EXPECT_TRUE(r.output.contains("+select 2;")) << r.output;
    EXPECT_TRUE(r.output.contains("-select 1;")) << r.output;

    // Brings back the committed text. If the file were gone, read would give an empty array and
    // the comparison would fail as well.
    r = runNow(vc->Revert(file));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read(file), "select 1;\n");
}

TEST_P(ToolTest, CloneOrCheckoutFromALocalRepository)
{
    runNow(vc->Add());
    ASSERT_EQ(runNow(vc->Commit("first")).exitCode, 0);
    // Subversion's history lives in the repository beside the working copy, so "work" is fetched
    // from "work-repo". The other clients can clone the working copy itself.
    const QString from = GetParam() == Tool::Subversion ? "file://" + work + "-repo" : work;
    const QString into = dir.filePath("copy");
    auto there = makeVersionControl(GetParam(), dir.path());
    const Result r = runNow(there->Checkout(from, into));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(read(into + "/script one.sql"), "select 1;\n");
}

TEST_P(ToolTest, OutsideAWorkingCopyTheClientsComplaintAndStatusAreShown)
{
    // A sibling of `work`, not a folder inside it, so a client searching upwards for a repository
    // doesn't find that one.
    const QString plain = dir.filePath("plain");
    QDir().mkpath(plain);
    auto outside = makeVersionControl(GetParam(), plain);
    const Result r = runNow(GetParam() == Tool::Bazaar ? outside->Log() : outside->Status());
    // Subversion only warns, and ends well.
    if (GetParam() == Tool::Subversion)
        EXPECT_TRUE(r.output.contains("is not a working copy")) << r.output;
    else
        EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(r.output.trimmed().isEmpty());
}

TEST_P(ToolTest, AMissingClientGivesTheToolsMessage)
{
    // Both arrays are indexed by the enum's numeric value and must keep its order, which is not
    // that of kTools.
    const char *setting[] = {kSvnProgramSetting, kHgProgramSetting, kGitProgramSetting, kBzrProgramSetting};
    const char *message[] = {kSvnError, kHgError, kGitError, kBzrError};
    const int i = int(GetParam());
    for (const QString &named : {QString("no-such-client-here"), dir.filePath("missing/client")}) {
        // `vc` was made in SetUp, before this change, so the test also requires the program
        // setting to be read at each call and not kept from construction.
        app::cfg().SetString(setting[i], named);
        try {
            vc->Log();
            ADD_FAILURE() << "no error for " << named;
        } catch (const VersionControlError &e) {
            EXPECT_EQ(e.message(), message[i]);
        }
    }
}

// The client name becomes the test's suffix, as in "Clients/ToolTest.…/svn"; googletest needs
// these suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Clients, ToolTest, ::testing::ValuesIn(kTools),
                         [](const auto &info) { return std::string(clientOf(info.param)); });

TEST_F(VcsTest, TheSettingChoosesTheTool)
{
    // Numbers outside 0 to 3 fall back to Git.
    const std::pair<int, Tool> cases[] = {{0, Tool::Subversion}, {1, Tool::Mercurial}, {2, Tool::Git},
                                          {3, Tool::Bazaar},     {4, Tool::Git},       {-1, Tool::Git}};
    for (const auto &[setting, tool] : cases)
        EXPECT_EQ(toolOfSetting(setting), tool) << setting;
    // With no choice stored by this test, the default is Subversion, unlike the fallback for an
    // unknown number.
    EXPECT_EQ(chosenTool(), Tool::Subversion);
    const std::pair<Tool, const char *> names[] = {
        {Tool::Subversion, "SVN"}, {Tool::Mercurial, "Mercurial"}, {Tool::Git, "GIT"}, {Tool::Bazaar, "Bazaar"}};
    for (const auto &[tool, name] : names)
        EXPECT_EQ(descriptionOf(tool), name);
}

TEST_F(VcsTest, ArgumentsNeverBecomeOptionsOrShellCommands)
{
    // Only argument lists are compared and nothing is run, but building an invocation throws when
    // its program can't be found.
    if (!have("git"))
        GTEST_SKIP() << "git is not installed";
    auto git = makeVersionControl(Tool::Git, dir.path());
    EXPECT_EQ(git->Commit("two words; rm -rf ~").arguments, QStringList({"commit", "-m", "two words; rm -rf ~"}));
    // The path is cut to its file name, and "--" ends the options, so "-p.sql" is taken as a file.
    EXPECT_EQ(git->Diff("/x/-p.sql").arguments, QStringList({"diff", "--", "-p.sql"}));
    EXPECT_EQ(git->Revert("/x/a.sql").arguments, QStringList({"checkout", "--", "a.sql"}));
    EXPECT_EQ(git->Checkout("--upload-pack=touch /tmp/x", "/p").arguments,
              QStringList({"clone", "--", "--upload-pack=touch /tmp/x", "/p"}));
    EXPECT_EQ(git->Update().arguments, QStringList({"pull"}));
    // Quotes and backslashes group words as in a shell, but nothing is expanded or chained:
    // "$HOME" and ";" stay plain text. A leading "git" is dropped, '' gives an empty argument, and
    // blanks alone give no arguments.
    const std::pair<const char *, QStringList> custom[] = {
        {"status --short", {"status", "--short"}},
        {"git log -1", {"log", "-1"}},
        {"commit -m 'two words'", {"commit", "-m", "two words"}},
        {"commit -m \"say \\\"hi\\\"\" -q", {"commit", "-m", "say \"hi\"", "-q"}},
        {"log a\\ b ''", {"log", "a b", ""}},
        {"log $HOME `id`", {"log", "$HOME", "`id`"}},
        {"log; touch x", {"log;", "touch", "x"}},
        {"   ", {}},
    };
    for (const auto &[typed, args] : custom)
        EXPECT_EQ(git->CustomCommand(typed).arguments, args) << typed;
    EXPECT_EQ(fileArgument("-rf"), "./-rf");
    EXPECT_EQ(fileArgument("a.sql"), "a.sql");
}

TEST_F(VcsTest, SubversionHasNoInit)
{
    // No check for an installed svn is made, so the refusal has to come before the program is
    // looked up.
    auto svn = makeVersionControl(Tool::Subversion, dir.path());
    try {
        svn->Init();
        ADD_FAILURE();
    } catch (const VersionControlError &e) {
        EXPECT_EQ(e.message(), kSvnNoInit);
    }
}

TEST_F(VcsTest, GitIsFoundInTheOptionsFolderOrTheNamedProgram)
{
    // A stand-in client that says who it is.
    const QString folder = dir.filePath("tools");
    QDir().mkpath(folder + "/bin");
    write(folder + "/bin/git", "#!/bin/sh\necho stand-in \"$@\"\n");
    // A newly written file isn't executable, and the client could not be started without this.
    QFile::setPermissions(folder + "/bin/git", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app::cfg().SetString(kGitFolderSetting, folder);
    auto git = makeVersionControl(Tool::Git, dir.path());
    EXPECT_EQ(git->About().program, folder + "/bin/git");
    Result r = runNow(git->CustomCommand("log -1"));
    EXPECT_EQ(r.output.trimmed(), "stand-in log -1");
    app::cfg().SetString(kGitProgramSetting, folder + "/bin/git");
    // Both settings lead to the same path, so the folder is cleared to prove that the named
    // program alone is enough.
    app::cfg().SetString(kGitFolderSetting, QString());
    EXPECT_EQ(makeVersionControl(Tool::Git, dir.path())->Log().program, folder + "/bin/git");
}

TEST_F(VcsTest, ARunnerRefusesASecondCommandAndCanBeStopped)
{
    const QString slow = dir.filePath("slow");
    // With exec, sleep takes the shell's place, so stopping the process leaves no child behind.
    // Its 30 seconds outlast the 10 second wait below, so an end within that wait comes from
    // cancel.
    write(slow, "#!/bin/sh\necho begun\nexec sleep 30\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Invocation what;
    what.program = slow;
    what.folder = dir.path();
    VcsRunner runner;
    bool stopped = false, ended = false;
    QObject::connect(&runner, &VcsRunner::finished, [&](int, bool, bool s) {
        stopped = s;
        ended = true;
    });
    runner.start(what);
    EXPECT_TRUE(runner.running());
    EXPECT_THROW(runner.start(what), VersionControlError);
    runner.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_TRUE(stopped);
}

TEST_F(VcsTest, AMissingFolderIsToldNotBlamedOnTheClient)
{
    if (!have("git"))
        GTEST_SKIP() << "git is not installed";
    auto git = makeVersionControl(Tool::Git, dir.filePath("gone"));
    // Building the invocation must not throw here; the missing folder is reported through the
    // runner's failed signal, whose message runNow adds to the output.
    const Result r = runNow(git->Status());
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.output.contains("Folder not found")) << r.output;
}
