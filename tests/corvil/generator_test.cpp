/*
 * Tests the generators without a window. The first tests compare type texts, identifiers and
 * generated lines as plain values; the fixture tests then run runGenerator on an SQLite file and
 * examine the files, messages and log it leaves. Where mcs, a JDK or openpyxl is installed, the
 * output is also compiled or read back. GTEST_SKIP ends a test on the spot, so on a machine
 * without the tool everything below the skip goes unchecked.
 */
#include "corvil/code_names.h"
#include "corvil/excel.h"
#include "corvil/jsp.h"
#include "corvil/nhibernate.h"
#include "corvil/table_info.h"
#include "corvil_fixture.h"
#include "db/error.h"
#include "test_env.h"
#include "transfer/export_formats.h"

#include <QFile>
#include <QXmlStreamReader>

using namespace corvil;
using namespace corvil::testing;
using T = db::FieldType;

namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file. A check that some
// text is absent would pass on it, so pair such a check with one that expects text.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Checks only that the XML parses, not that its elements mean anything to NHibernate. The error
// text is written only on failure.
bool wellFormedXml(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return *error = f.errorString(), false;
    QXmlStreamReader r(&f);
    // atEnd also turns true at the first error, so a broken file ends the loop instead of hanging
    // it.
    while (!r.atEnd())
        r.readNext();
    if (r.hasError())
        *error = r.errorString() + " at line " + QString::number(r.lineNumber());
    return !r.hasError();
}

// Every line ends in CR LF, and no bare LF stands anywhere.
bool crlfOnly(const QByteArray &bytes)
{
    // For "a\r\nb\n" the counts are 2 and 1, so it fails. Empty bytes fail at endsWith, which
    // means a missing file is caught as well.
    return bytes.endsWith("\r\n") && bytes.count('\n') == bytes.count("\r\n");
}

} // namespace

// Only the texts are compared here; real compilers see them in the fixture tests further down.
TEST(CorvilNames, TypeTextsCompileInBothLanguages)
{
    struct Case {
        T type;
        const char *cs, *java, *getter;
    };
    // The languages part in places: C# has DateTime for all dates and times where Java needs three
    // java.sql types, and Guid is a type of its own in C# but text in Java. Unknown and Variant
    // fall back to the object type.
    const Case cases[] = {
        {T::Char, "string", "String", "getString"},
        {T::WideChar, "string", "String", "getString"},
        {T::FixedChar, "string", "String", "getString"},
        {T::Memo, "string", "String", "getString"},
        {T::FmtMemo, "string", "String", "getString"},
        {T::OraClob, "string", "String", "getString"},
        {T::Smallint, "int", "int", "getInt"},
        {T::Integer, "int", "int", "getInt"},
        {T::Word, "int", "int", "getInt"},
        {T::AutoInc, "int", "int", "getInt"},
        {T::LargeInt, "long", "long", "getLong"},
        {T::BCD, "decimal", "java.math.BigDecimal", "getBigDecimal"},
        {T::Currency, "decimal", "java.math.BigDecimal", "getBigDecimal"},
        {T::Boolean, "bool", "boolean", "getBoolean"},
        {T::Float, "double", "double", "getDouble"},
        {T::Date, "DateTime", "java.sql.Date", "getDate"},
        {T::Time, "DateTime", "java.sql.Time", "getTime"},
        {T::DateTime, "DateTime", "java.sql.Timestamp", "getTimestamp"},
        {T::TimeStamp, "DateTime", "java.sql.Timestamp", "getTimestamp"},
        {T::Blob, "byte[]", "byte[]", "getBytes"},
        {T::Reference, "byte[]", "byte[]", "getBytes"},
        {T::OraBlob, "byte[]", "byte[]", "getBytes"},
        {T::Guid, "Guid", "String", "getString"},
        {T::Unknown, "object", "Object", "getObject"},
        {T::Variant, "object", "Object", "getObject"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(db::fieldTypeName(c.type).toStdString());
        EXPECT_EQ(csharpType(c.type), c.cs);
        EXPECT_EQ(javaType(c.type), c.java);
        EXPECT_EQ(javaGetter(c.type), c.getter);
    }
}

TEST(CorvilNames, NamesBecomeIdentifiers)
{
    struct Case {
        const char *name, *cs, *java;
    };
    // Characters that cannot stand in an identifier become underscores, and a leading digit gets
    // one in front. Keywords take @ in C# and a trailing underscore in Java, each by its own list:
    // boolean is changed only for Java. A lone underscore is a Java keyword too, so the empty name
    // becomes "_" and then "__".
    const Case cases[] = {
        {"EMP", "EMP", "EMP"},           {"order items", "order_items", "order_items"},
        {"2nd value", "_2nd_value", "_2nd_value"}, {"class", "@class", "class_"},
        {"int", "@int", "int_"},         {"boolean", "boolean", "boolean_"},
        {"a-b.c", "a_b_c", "a_b_c"},     {"", "_", "__"},
        {"_", "_", "__"},                {"Größe", "Größe", "Größe"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(csharpIdentifier(c.name), c.cs) << c.name;
        EXPECT_EQ(javaIdentifier(c.name), c.java) << c.name;
    }
    // A member never shares the class's name or the test method's, and fixed names stay apart.
    TableInfo note{"note", {{"note", T::Memo}, {"Test", T::Memo}, {"a b", T::Memo}, {"a_b", T::Memo}}};
    // Names are settled in column order: "a b" becomes a_b first, so the column really called a_b
    // has to take a_b_2.
    EXPECT_EQ(csharpMembers(note), (QStringList{"note_2", "Test_2", "a_b", "a_b_2"}));
    TableInfo cls{"x", {{"Class", T::Memo}, {"class", T::Memo}}};
    // A member Class would need a getter named getClass, which Java's Object already has as a
    // final method. The column "class" is a keyword instead and gets the underscore.
    EXPECT_EQ(javaMembers(cls), (QStringList{"Class_2", "class_"}));
    // A class called DateTime or String would hide the type that generated members are declared
    // with.
    EXPECT_EQ(csharpClassName("DateTime"), "DateTime_");
    EXPECT_EQ(javaClassName("String"), "String_");
    // Quotes, backslashes and line feeds are escaped so that a name cannot end the Java string
    // literal it is written into.
    EXPECT_EQ(javaStringText("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}

TEST(CorvilNames, FilesFollowTheLinesOfTheirKind)
{
    const TableInfo emp{"EMP", {{"EMPNO", T::Integer}, {"ENAME", T::Char}}};
    // The lists are compared whole, including the trailing blanks after the namespace and class
    // names, so a change of layout shows up here.
    EXPECT_EQ(classLines(emp, true, "HelloNHibernate"),
              (QStringList{"using System;", "", "namespace HelloNHibernate ", "{", "public class EMP ", " {",
                           "    public int EMPNO;", "    public string ENAME;", "    public string Test()",
                           "    {", "       return \"Test class!\";", "    }", "  }", "}"}));
    const QStringList map = mappingLines(emp, true, "HelloNHibernate");
    EXPECT_EQ(map.at(2), "<class name=\"HelloNHibernate.EMP, HelloNHibernate\" lazy=\"false\">");
    EXPECT_EQ(map.at(6), "<property name=\"EMPNO\" access=\"field\" column=\"`EMPNO`\"/>");
    // The second argument chooses the back quotes around column names; without them EMPNO stands
    // bare.
    EXPECT_EQ(mappingLines(emp, false, "N").at(6), "<property name=\"EMPNO\" access=\"field\" column=\"EMPNO\"/>");
    // One column: a class but no mapping.
    EXPECT_TRUE(mappingLines(TableInfo{"ONE", {{"A", T::Integer}}}, true, "N").isEmpty());
    // The class is renamed for C#, the mapping keeps the table's and the columns' real names.
    const TableInfo odd{"order items", {{"class", T::Memo}, {"2nd value", T::Float}}};
    const QStringList oddMap = mappingLines(odd, true, "N");
    EXPECT_EQ(oddMap.at(2), "<class name=\"N.order_items, N\" table=\"`order items`\" lazy=\"false\">");
    // The property is class and not @class: the @ belongs to C# source only, and the compiled
    // field has no such sign in its name.
    EXPECT_EQ(oddMap.at(6), "<property name=\"class\" access=\"field\" column=\"`class`\"/>");
    EXPECT_EQ(oddMap.at(7), "<property name=\"_2nd_value\" access=\"field\" column=\"`2nd value`\"/>");
    // Reserved words as table and column names are framed even where framing was not chosen.
    for (const bool frame : {true, false}) {
        const QStringList reserved = mappingLines(TableInfo{"user", {{"select", T::Integer}, {"b", T::Char}}}, frame, "N");
        EXPECT_TRUE(reserved.at(2).contains("table=\"`user`\"")) << reserved.at(2).toStdString();
        EXPECT_TRUE(reserved.at(6).contains("column=\"`select`\"")) << reserved.at(6).toStdString();
    }
    const QStringList bean = beanLines(emp, "p");
    EXPECT_EQ(bean.mid(0, 4), (QStringList{"package p;", "public class EMP ", " {", "private int EMPNO;"}));
    // Three head lines, nine lines for each of the two columns and one closing line make 22.
    EXPECT_EQ(bean.size(), 3 + 2 * 9 + 1);
}

// Each test gets its own folder, database and open connection. The path in out ends in a slash
// because tests append file names to it directly, and the folder is not created here, so a run has
// to make it and a run that writes nothing can be seen to leave none.
class CorvilSqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body on a half-made fixture.
        ASSERT_TRUE(dir.isValid());
        dbPath = testenv::sqliteFile(dir.filePath("fixture.sqlite"));
        out = dir.filePath("out/");
        connection.open("Provider=SQLite;Data Source=" + dbPath + ";");
        for (const QString &sql : sqliteSchema())
            connection.execute(sql);
        tables = connection.tables();
    }

    // A run over every table of the schema. The switches genClass, genMap, genConfig and
    // frameFields keep their defaults, and tests turn off the ones they need. The index 5 goes
    // with the SQLite.cfg.xml that the tests look for.
    RunOptions options(GeneratorType type) const
    {
        RunOptions o;
        o.type = type;
        o.tables = tables;
        o.outputDir = out;
        o.connectionString = "Provider=SQLite;Data Source=" + dbPath + ";";
        o.dbIndex = 5;
        o.programFolder = CORVIL_PROGRAM_DATA;
        o.site = "https://example.org/";
        return o;
    }

    // Declared before the connection and so destroyed after it: the folder is removed only once
    // the connection to the file inside it is gone.
    QTemporaryDir dir;
    QString dbPath, out;
    db::Connection connection;
    QStringList tables;
};

TEST_F(CorvilSqliteTest, ColumnsComeFromTheCatalogueInOrder)
{
    const TableInfo t = readTable(connection, "order items");
    ASSERT_EQ(t.columns.size(), 7);
    EXPECT_EQ(t.columns[1].name, "class");
    EXPECT_EQ(t.columns[3].name, "2nd value");
    EXPECT_EQ(t.columns[3].type, T::Float);
    // An unknown table must throw and not yield an empty column list; the next test sees the same
    // case reported as a message.
    EXPECT_THROW(readTable(connection, "no such table"), db::Error);
}

TEST_F(CorvilSqliteTest, NHibernateOutputCompilesAndParses)
{
    RunOptions o = options(GeneratorType::NHibernate);
    // Only the copy in the options gets the extra name, so the counts below still go by the five
    // real tables.
    o.tables << "no such table";
    Collected c;
    runGenerator(connection, o, c.sink());

    // The table that cannot be read is told; every other table is still generated.
    EXPECT_TRUE(c.messages.filter("error open table : no such table").size() == 1) << c.messages.join('\n').toStdString();
    EXPECT_TRUE(c.log.filter("error open table : no such table").size() == 1);
    EXPECT_EQ(c.messages.filter("Generate class file from table : ").size(), tables.size());
    EXPECT_EQ(c.messages.last(), "Create configuration file...");
    EXPECT_TRUE(c.log.contains("Create class : order items"));
    EXPECT_TRUE(c.log.contains("Configuration file created : " + out + "SQLite.cfg.xml"));

    const QStringList cs = filesIn(out, ".cs");
    EXPECT_EQ(cs.size(), tables.size());
    EXPECT_TRUE(QFile::exists(out + "order_items.cs"));
    EXPECT_TRUE(QFile::exists(out + "_1st.cs"));
    EXPECT_FALSE(QFile::exists(out + "HelloNHibernate._1st.hbm.xml")); // one column: no mapping
    for (const QString &f : cs)
        EXPECT_TRUE(crlfOnly(readAll(f))) << f.toStdString();

    const QStringList xml = filesIn(out, ".xml");
    // Five tables, less "1st" with its single column and no mapping, plus the configuration file:
    // five again.
    EXPECT_EQ(xml.size(), tables.size() - 1 + 1);
    for (const QString &f : xml) {
        QString error;
        EXPECT_TRUE(wellFormedXml(f, &error)) << f.toStdString() << ": " << error.toStdString();
    }
    const QString map = QString::fromUtf8(readAll(out + "HelloNHibernate.order_items.hbm.xml"));
    EXPECT_TRUE(map.contains("column=\"`x&lt;y`\"")) << map.toStdString();
    // The column shares its table's name, so the member is renamed to order_items_2 while the
    // column attribute keeps the real name.
    EXPECT_TRUE(map.contains("<property name=\"order_items_2\" access=\"field\" column=\"`order items`\"/>"));
    const QString config = QString::fromUtf8(readAll(out + "SQLite.cfg.xml"));
    EXPECT_TRUE(config.contains("Provider=SQLite;Data Source=" + dbPath + ";"));
    EXPECT_FALSE(config.contains("%s"));

    if (!haveProgram("mcs"))
        GTEST_SKIP() << "mcs is not installed";
    // All classes are compiled in one call, so a clash between two tables' classes would show as
    // well. They form a library because none of them has a Main.
    const ToolRun r = runTool("mcs", QStringList{"-target:library", "-nowarn:169,649", "-out:" + dir.filePath("gen.dll")} + cs);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST_F(CorvilSqliteTest, SecondRunKeepsTheConfigurationAndRewritesTheRest)
{
    RunOptions o = options(GeneratorType::NHibernate);
    Collected first;
    runGenerator(connection, o, first.sink());
    // Both files are overwritten with marker texts, so the second run shows which of them it
    // replaces.
    QFile cfg(out + "SQLite.cfg.xml");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("<edited/>");
    cfg.close();
    QFile cls(out + "note.cs");
    ASSERT_TRUE(cls.open(QIODevice::WriteOnly));
    cls.write("old");
    cls.close();

    o.genMap = false;
    o.frameFields = false;
    Collected second;
    runGenerator(connection, o, second.sink());
    EXPECT_EQ(readAll(out + "SQLite.cfg.xml"), "<edited/>");
    EXPECT_TRUE(readAll(out + "note.cs").startsWith("using System;"));
    // The messages are searched and not the folder, where the mapping files of the first run still
    // lie.
    EXPECT_TRUE(second.messages.filter("Generate mapping").isEmpty());

    // No table checked: only the configuration is made.
    QDir(out).removeRecursively();
    o.tables.clear();
    Collected none;
    runGenerator(connection, o, none.sink());
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"SQLite.cfg.xml"});
    EXPECT_EQ(none.messages, QStringList{"Create configuration file..."});
}

TEST_F(CorvilSqliteTest, JspPageEscapesValuesAndJavaCompiles)
{
    Collected c;
    runGenerator(connection, options(GeneratorType::Jsp), c.sink());
    EXPECT_EQ(c.messages.filter("Generate jsp from table : ").size(), tables.size()) << c.messages.join('\n').toStdString();
    const QString page = QString::fromUtf8(readAll(out + "order_items.jsp"));
    EXPECT_TRUE(page.contains("out.println(\"<th>x&lt;y</th>\");")) << page.toStdString();
    // The getter is "get" plus the member name, and the member is class_ because class is a Java
    // keyword.
    EXPECT_TRUE(page.contains("out.println(\"<td>\"+Connectorder_items.html(it.getclass_())+\"</td>\");"));
    // No value reaches the page but through the escape.
    for (const QString &line : page.split("\r\n"))
        if (line.contains("it.get"))
            EXPECT_TRUE(line.contains(".html(it.get")) << line.toStdString();
    const QString data = QString::fromUtf8(readAll(out + "Connectorder_items.java"));
    // The name is quoted for SQL because of its blank, and those quotes are then escaped for the
    // Java literal. The test's own literal adds one more layer of backslashes.
    EXPECT_TRUE(data.contains("String sql =\"select * from \\\"order items\\\";\";")) << data.toStdString();
    // JDBC counts columns from 1, so "2nd value", at index 3 in the catalogue, is read as 4.
    EXPECT_TRUE(data.contains("obj.set_2nd_value(rset.getDouble(4));"));
    EXPECT_TRUE(crlfOnly(readAll(out + "order_items.jsp")));

    if (!haveProgram("javac") || !haveProgram("java"))
        GTEST_SKIP() << "javac is not installed";
    // The stored script comes out as text, through the page's own escape.
    QFile check(dir.filePath("EscapeCheck.java"));
    // The helper is put in the package of the generated classes, so it can use them without
    // imports. It passes the stored script through the setter, the getter and html, as the page
    // does.
    ASSERT_TRUE(check.open(QIODevice::WriteOnly));
    check.write("package com.noname.db.connect;\n"
                "public class EscapeCheck { public static void main(String[] a) {\n"
                "order_items it = new order_items(); it.setclass_(\"<script>alert(1)</script>\");\n"
                "System.out.print(Connectorder_items.html(it.getclass_())); } }\n");
    check.close();
    const QString classes = dir.filePath("classes");
    const ToolRun r = runTool("javac", QStringList{"-nowarn", "-encoding", "UTF-8", "-d", classes} +
                                           filesIn(out, ".java") + QStringList{check.fileName()});
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const ToolRun run = runTool("java", {"-cp", classes, "com.noname.db.connect.EscapeCheck"});
    EXPECT_EQ(run.output.trimmed(), "&lt;script&gt;alert(1)&lt;/script&gt;");
}

TEST_F(CorvilSqliteTest, ExcelWorkbooksReadBack)
{
    Collected c;
    RunOptions o = options(GeneratorType::Excel);
    o.programFolder = dir.filePath("noprogram"); // no template there: plain workbooks
    runGenerator(connection, o, c.sink());
    EXPECT_TRUE(c.messages.isEmpty()) << c.messages.join('\n').toStdString();
    EXPECT_EQ(filesIn(out, ".xlsx").size(), tables.size());
    // Names that start with a dot are left out of a listing unless Hidden is given; without it
    // this check could not fail on Unix.
    EXPECT_TRUE(QDir(out).entryList(QStringList{".corvil-*"}, QDir::Files | QDir::Hidden).isEmpty());
    if (!haveOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    // Prints one line for each row with the cells joined by a bar, an empty cell as nothing. The
    // three rows expected are the header and the two inserted ones.
    const char *read = "import openpyxl,sys\n"
                       "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                       "for row in ws.iter_rows(values_only=True): print('|'.join('' if v is None else str(v) "
                       "for v in row))\n";
    // Workbooks are named after the table itself, blank included, unlike the class files, which
    // use the identifier.
    const ToolRun r = runTool("/usr/bin/python3", {"-c", read, out + "order items.xlsx"});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const QStringList rows = r.output.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 3) << r.output.toStdString();
    EXPECT_EQ(rows[0], "id|class|int|2nd value|order items|Test|x<y");
    EXPECT_TRUE(rows[1].startsWith("1|<script>alert(1)</script>|2|1.5|x&y|t|q")) << rows[1].toStdString();
    const ToolRun empty = runTool("/usr/bin/python3", {"-c", read, out + "note.xlsx"});
    EXPECT_EQ(empty.output.trimmed(), "note|where|Class"); // no rows: the header only

    // With export.xlsx beside the program its copy is filled; its other sheets stay.
    const QString prog = dir.filePath("program");
    QDir().mkpath(prog);
    const ToolRun made = runTool("/usr/bin/python3",
                                 {"-c", "import openpyxl,sys\nwb=openpyxl.Workbook()\nwb.active.title='Data'\n"
                                        "wb.create_sheet('Notes')['A1']='kept'\nwb.save(sys.argv[1])\n",
                                  prog + "/export.xlsx"});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    o.programFolder = prog;
    o.tables = QStringList{"order items"};
    // This run replaces the plain "order items.xlsx" left by the first one.
    runGenerator(connection, o, c.sink());
    const ToolRun filled = runTool("/usr/bin/python3",
                                   {"-c", "import openpyxl,sys\nwb=openpyxl.load_workbook(sys.argv[1])\n"
                                          "print(wb.sheetnames, wb['Notes']['A1'].value, wb['Data']['B2'].value)\n",
                                    out + "order items.xlsx"});
    // B2 is the second column in the row below the header, hence the "class" value of the first
    // inserted row.
    EXPECT_EQ(filled.output.trimmed(), "['Data', 'Notes'] kept <script>alert(1)</script>") << filled.output.toStdString();
}

TEST_F(CorvilSqliteTest, BadOutputFoldersAndFilesAreTold)
{
    // A folder that cannot be made: nothing is read or written.
    QFile blocker(dir.filePath("file"));
    // A plain file stands where a folder would be needed, so "file/sub/" cannot be made under any
    // account; permission bits would not stop root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (GeneratorType type : {GeneratorType::NHibernate, GeneratorType::Jsp, GeneratorType::Excel}) {
        RunOptions o = options(type);
        o.outputDir = dir.filePath("file/sub/");
        Collected c;
        try {
            // The error has to leave runGenerator as an exception; returning normally reaches
            // ADD_FAILURE. A bad folder ends the whole run, whereas trouble with one table is only
            // a message.
            runGenerator(connection, o, c.sink());
            ADD_FAILURE() << "no error for " << int(type);
        } catch (const db::Error &e) {
            EXPECT_EQ(e.message(), QString(folderNotWritableText).arg(o.outputDir));
        }
        EXPECT_TRUE(c.messages.isEmpty());
    }

    // One file that cannot be put in place: that table is told, the old entry stays, the others go on.
    QDir().mkpath(out + "note.cs");
    Collected c;
    runGenerator(connection, options(GeneratorType::NHibernate), c.sink());
    // A failed write is reported with the same opening words as a table that cannot be read,
    // followed by the table and the reason.
    EXPECT_EQ(c.messages.filter("error open table : note Cannot write the file").size(), 1) << c.messages.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(out + "note.cs").isDir());
    EXPECT_TRUE(QFile::exists(out + "order_items.cs"));
    // No temporary file is left behind.
    for (const QString &f : QDir(out).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(f.endsWith(".cs") || f.endsWith(".xml")) << f.toStdString();
}

TEST_F(CorvilSqliteTest, OtherTypesAndCancelledRunsWriteNothing)
{
    for (GeneratorType type : {GeneratorType::Ejb, GeneratorType::Custom}) {
        Collected c;
        runGenerator(connection, options(type), c.sink());
        EXPECT_TRUE(c.messages.isEmpty());
    }
    RunOptions jsp = options(GeneratorType::Jsp);
    jsp.genClass = false; // the JSP run follows the class switch
    Collected none;
    runGenerator(connection, jsp, none.sink());
    EXPECT_TRUE(none.messages.isEmpty());
    EXPECT_FALSE(QDir(out).exists());

    transfer::ExportProgress progress;
    // Set before the run starts, so it must stop ahead of the first table, with the cancel text as
    // its only message.
    progress.cancelled = true;
    Collected c;
    RunOptions o = options(GeneratorType::NHibernate);
    o.genConfig = false;
    runGenerator(connection, o, c.sink(), &progress);
    EXPECT_EQ(c.messages, QStringList{cancelledRunText});
    // Unlike the check above, this one allows the folder to exist, as long as no file is in it.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}
