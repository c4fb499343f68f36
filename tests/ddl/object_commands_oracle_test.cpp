// The object commands for an Oracle profile, read from the selection context without connecting:
// the statements keep their first-written forms, with names quoted part by part.

#include "app/current_object.h"
#include "ddl_test_support.h"
#include "schemas/tree_schema.h"

class OracleCommandsTest : public DdlTest
{
protected:
    void SetUp() override
    {
        DdlTest::SetUp();
        connections::SaveProfile("ORA", "scott_db", "scott", {}, {}, false, {}, "ORACUSTOM.scm", 0,
                                 "Oracle (OraOLEDB.Oracle)", {});
        center->RefreshRoots();
        ASSERT_TRUE(center->FindConnectionNode("ORA"));
        // As connecting would: the schema says which labels carry their owner.
        ASSERT_TRUE(schemas::LoadSchema("ORACUSTOM.scm"));
        select(center->FindConnectionNode("ORA"));
    }
};

TEST_F(OracleCommandsTest, StatementsFollowTheSelectionContext)
{
    struct Case {
        const char *group, *label, *command, *expected;
    };
    const Case cases[] = {
        // Never selected: an empty identifier.
        {"Users", "", "LockUser", "ALTER USER \"\" ACCOUNT LOCK;"},
        {"Users", "SCOTT", "DropUser", "DROP USER \"SCOTT\" CASCADE;"},
        {"Users", "SCOTT", "ExpirePassword", "ALTER USER \"SCOTT\" PASSWORD EXPIRE;"},
        {"Table spaces", "USERS", "DropTablespace", "DROP TABLESPACE \"USERS\" INCLUDING CONTENTS ;"},
        // The owner.name label of a table is two names.
        {"Tables", "SCOTT.EMP", "DropTable", "DROP TABLE \"SCOTT\".\"EMP\";"},
        {"Views", "EMP_V", "DropView", "DROP View \"EMP_V\";"},
        {"Package bodys", "PAY", "DropPackageBody", "DROP PACKAGE BODY \"PAY\";"},
        {"Indexes", "EMP_PK", "RebuildIndex", "ALTER INDEX \"EMP_PK\" REBUILD"},
        {"Triggers", "EMP_T", "DisableTrigger", "ALTER TRIGGER \"EMP_T\" DISABLE;"},
        {"Functions", "F", "TestFunction", "SELECT \"F\" FROM DUAL;"},
        // Without an object node selected, each compile entry compiles its own kind.
        {"Functions", "F", "CompileFunction", "ALTER FUNCTION \"F\" COMPILE;"},
        {"Procedures", "P", "CompileProc", "ALTER PROCEDURE \"P\" COMPILE;"},
        {"Packages", "PAY", "CompilePackage", "ALTER PACKAGE \"PAY\" COMPILE;"},
        {"Package bodys", "PAY", "CompilePackageBody", "ALTER PACKAGE BODY \"PAY\" COMPILE;"},
        {"Synonyms", "S\"Q", "DropSynonym", "DROP SYNONYM \"S\"\"Q\";"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        if (*c.label)
            app::SetRule(c.group, "", c.label);
        EXPECT_EQ(runCommand(c.command), c.expected);
        EXPECT_EQ(activeConnection(), "ORA");
    }
    // A column of a table, both from the selection context.
    app::SetRule("Tables", "", "SCOTT.EMP");
    app::SetRule("Fields", "", "SAL");
    EXPECT_EQ(runCommand("DropField"), "ALTER TABLE \"SCOTT\".\"EMP\" DROP COLUMN \"SAL\";");
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(OracleCommandsTest, TypedNamesStayAsTypedOrQuoted)
{
    QStringList answers = {"HR", "HR.ADDRESS_T"};
    commands->askText = [&](const QString &, const QString &) -> std::optional<QString> {
        return answers.takeFirst();
    };
    EXPECT_EQ(runCommand("DropSchema"), "DROP SCHEMA \"HR\";");
    EXPECT_EQ(runCommand("DropType"), "Drop type HR.ADDRESS_T");
}
