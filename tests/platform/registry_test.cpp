#include "platform/reg_ops.h"
#include "platform/registry.h"
#include "registry_fixture.h"

#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Registry;

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase)
{
    reg().setString("\\Software\\Q8W2", "WindowState", "x");
    EXPECT_TRUE(reg().keyExists("software\\q8w2"));
    EXPECT_TRUE(reg().keyExists("SOFTWARE\\Q8W2\\"));
    EXPECT_EQ(reg().value("Software\\Q8W2", "windowstate")->text, "x");
    reg().setInt("software\\q8w2", "WINDOWSTATE", 3);
    EXPECT_EQ(reg().valueNames("Software\\Q8W2").size(), 1);
    EXPECT_EQ(reg().value("Software\\Q8W2", "WindowState")->number, 3);
}

TEST_F(RegistryTest, CreatingAKeyCreatesItsParents)
{
    reg().createKey("a\\b\\c");
    EXPECT_TRUE(reg().keyExists("a"));
    EXPECT_TRUE(reg().keyExists("a\\b"));
    EXPECT_EQ(reg().subKeys("a"), QStringList{"b"});
    EXPECT_EQ(reg().subKeys(""), QStringList{"a"});
}

TEST_F(RegistryTest, DeleteKeyTakesEverythingBelowButNotNeighbours)
{
    reg().setString("t\\db\\one", "v", "1");
    reg().setString("t\\db\\one\\deep", "v", "2");
    reg().setString("t\\db\\one2", "v", "3"); // shares the prefix, not the key
    reg().setString("t\\db\\one]x", "v", "4");
    EXPECT_TRUE(reg().deleteKey("T\\DB\\ONE"));
    EXPECT_FALSE(reg().keyExists("t\\db\\one"));
    EXPECT_FALSE(reg().keyExists("t\\db\\one\\deep"));
    EXPECT_TRUE(reg().valueExists("t\\db\\one2", "v"));
    EXPECT_TRUE(reg().valueExists("t\\db\\one]x", "v"));
}

TEST_F(RegistryTest, CopyAndMoveCarrySubkeysAndValues)
{
    reg().setString("template\\databases\\Prod\\db", "user", "scott");
    reg().setInt("template\\databases\\Prod\\db", "wa", 2);
    reg().setExpandString("template\\databases\\Prod\\db\\sub", "p", "%HOME%");

    ASSERT_TRUE(reg().copyKey("template\\databases\\Prod", "template\\databases\\Copy"));
    EXPECT_EQ(reg().value("template\\databases\\Copy\\db", "user")->text, "scott");
    EXPECT_EQ(reg().value("template\\databases\\Copy\\db", "wa")->number, 2);
    EXPECT_EQ(reg().value("template\\databases\\Copy\\db\\sub", "p")->type, platform::RegType::ExpandString);
    EXPECT_TRUE(reg().keyExists("template\\databases\\Prod"));

    ASSERT_TRUE(reg().moveKey("template\\databases\\Copy", "template\\databases\\Moved"));
    EXPECT_FALSE(reg().keyExists("template\\databases\\Copy"));
    EXPECT_EQ(reg().value("template\\databases\\Moved\\db", "user")->text, "scott");

    // Only the spelling changes when the names differ in case alone.
    ASSERT_TRUE(reg().moveKey("template\\databases\\Moved", "template\\databases\\MOVED"));
    EXPECT_TRUE(reg().subKeys("template\\databases").contains("MOVED"));
    EXPECT_EQ(reg().value("template\\databases\\moved\\db", "user")->text, "scott");

    EXPECT_FALSE(reg().copyKey("template\\databases\\Prod", "template\\databases\\Prod\\inner"));
    EXPECT_FALSE(reg().copyKey("missing", "elsewhere"));
}

TEST_F(RegistryTest, ExpandableTextExpandsOnlyWhenAsked)
{
    qputenv("DABRION_TEST_VAR", "/x");
    reg().setExpandString("k", "v", "%DABRION_TEST_VAR%/y %UNSET_VAR_Q%");
    EXPECT_EQ(reg().value("k", "v")->asText(), "/x/y %UNSET_VAR_Q%");
    EXPECT_EQ(reg().value("k", "v")->asText(false), "%DABRION_TEST_VAR%/y %UNSET_VAR_Q%");
}

TEST_F(RegistryTest, ValueOperationsFallBackToDefaults)
{
    using namespace platform;
    EXPECT_EQ(RegReadString("x", "def", "no\\such\\key"), "def");
    EXPECT_EQ(RegReadInt("x", 7, "no\\such\\key"), 7);
    EXPECT_TRUE(RegReadBool("x", true, "no\\such\\key"));
    RegWriteBool("b", false, "k");
    RegWriteInt("i", 42, "k");
    RegWriteString("s", "text", "k");
    EXPECT_FALSE(RegReadBool("b", true, "k"));
    EXPECT_EQ(RegReadInt("i", 0, "k"), 42);
    EXPECT_EQ(RegReadString("S", "", "K"), "text");
    EXPECT_TRUE(RegValueExists("s", "k"));
    EXPECT_TRUE(RegKeyExists("k"));
    RegDeleteKey("k");
    EXPECT_FALSE(RegKeyExists("k"));
    RegDeleteKey("never\\there"); // errors are ignored
}

TEST_F(RegistryTest, VisitingValuesGivesLowerCaseNamesInOrderAndOnlyThatKey)
{
    reg().setString("H", "SubItem 1 0", "s\u00e9lect");
    reg().setExpandString("H", "Item 1", "%HOME%");
    reg().setInt("H", "Count", -1);
    reg().setString("H\\below", "Item 2", "not this key");
    reg().setString("Hx", "Item 3", "nor this");
    QStringList seen;
    using platform::RegType;
    reg().visitValues("h\\", [&](QByteArrayView name, RegType type, QByteArrayView text, qint64 n) {
        const QString value = type == RegType::Integer ? QString::number(n) : QString::fromUtf8(text);
        seen << QString::fromUtf8(name) + "=" + value;
    });
    EXPECT_EQ(seen, (QStringList{"count=-1", "item 1=%HOME%", "subitem 1 0=s\u00e9lect"}))
        << seen.join(", ").toStdString();
    int calls = 0;
    reg().visitValues("missing", [&](QByteArrayView, RegType, QByteArrayView, qint64) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(RegistryTest, TwoStoresOnOneFileSeeEachOther)
{
    Registry a(dir.filePath("shared.sqlite"));
    Registry b(dir.filePath("shared.sqlite"));
    a.setString("SAVE\\ZQV\\onecopy", "value", "TRUE");
    EXPECT_EQ(b.value("save\\zqv\\ONECOPY", "value")->text, "TRUE");
}

// A writer killed in the middle of its work leaves a sound file holding every committed value.
TEST_F(RegistryTest, SurvivesAKilledWriter)
{
    const QString file = dir.filePath("killed.sqlite");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        Registry r(file);
        for (int i = 0;; ++i) {
            r.setString("stress\\k" + QString::number(i % 50), "v" + QString::number(i), QString(200, 'x'));
            if (i == 500) {
                const char c = 1;
                (void)!::write(ready[1], &c, 1);
            }
        }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    Registry after(file);
    for (int i = 0; i <= 500; ++i)
        EXPECT_TRUE(after.valueExists("stress\\k" + QString::number(i % 50), "v" + QString::number(i))) << i;

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
}
