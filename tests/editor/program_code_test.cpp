#include "editor/program_code.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace editor;

namespace {

const QString kSources[] = {
    "select 'x' from dual",
    "select \"Name\" from t\nwhere a = 'it''s'",
    "select 'c:\\dir\\' from t\\",
    "select '??=' as trigraph, '?' from t",
    "select\t1,\t'tab'",
    "select 'line one\nline two' from t",
    QString(1000, u'x') + " from t",
    "select 1\rfrom t\r",
    QString::fromUtf8("select 'é 日本' from t"),
    "select 1\r\n\r\nfrom t\r\n",
};

// The source with every line break made "\n", as the literals hold it.
QString expected(QString s)
{
    return s.replace("\r\n", "\n").replace('\r', '\n');
}

QString run(const QString &program, const QStringList &args, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString()
                               << p.readAllStandardOutput().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void write(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

} // namespace

TEST(ProgramCode, SpecExamples)
{
    EXPECT_EQ(sqlToCode("SELECT 'x'\nFROM DUAL", CodeLanguage::Delphi), "'SELECT ''x'''#10 +\r\n'FROM DUAL'\r\n");
    EXPECT_EQ(sqlToCode("a \"b\"\nc\\", CodeLanguage::Cpp), "\"a \\\"b\\\"\\n\"\r\n\"c\\\\\"\r\n");
    EXPECT_EQ(sqlToCode("it's \\", CodeLanguage::Php), "'it\\'s \\\\'");
    EXPECT_EQ(sqlToCode("", CodeLanguage::Cpp), "");
    EXPECT_EQ(sqlToCode("", CodeLanguage::Php), "''");
}

TEST(ProgramCode, CppLiteralsCompileToTheSource)
{
    const QString gxx = QStandardPaths::findExecutable("g++");
    if (gxx.isEmpty())
        GTEST_SKIP() << "g++ is not installed";
    QTemporaryDir dir;
    QString program = "#include <cstdio>\nconst char *s[] = {\n";
    for (const QString &src : kSources)
        program += sqlToCode(src, CodeLanguage::Cpp) + ",\n";
    program += "};\nint main() { for (const char *x : s) { std::fputs(x, stdout); std::fputc(0, stdout); } }\n";
    write(dir.filePath("t.cpp"), program);
    run(gxx, {"-std=c++20", "-Werror", "-Wall", "-o", "t", "t.cpp"}, dir.path());
    const QStringList out = run(dir.filePath("t"), {}, dir.path()).split(QChar(0));
    for (int i = 0; i < int(std::size(kSources)); ++i)
        EXPECT_EQ(out.value(i), expected(kSources[i])) << i;
}

TEST(ProgramCode, DelphiLiteralsCompileToTheSource)
{
    const QString fpc = QStandardPaths::findExecutable("fpc");
    if (fpc.isEmpty())
        GTEST_SKIP() << "fpc is not installed";
    QTemporaryDir dir;
    QString program = "program t;\n{$mode delphi}{$codepage utf8}{$H+}\nvar s: UTF8String;\nbegin\n";
    for (const QString &src : kSources)
        program += "s := " + sqlToCode(src, CodeLanguage::Delphi) + ";\nWrite(s, #0);\n";
    program += "end.\n";
    write(dir.filePath("t.pas"), program);
    run(fpc, {"-Mdelphi", "-ot", "t.pas"}, dir.path());
    const QStringList out = run(dir.filePath("t"), {}, dir.path()).split(QChar(0));
    for (int i = 0; i < int(std::size(kSources)); ++i)
        EXPECT_EQ(out.value(i), expected(kSources[i])) << i;
}

TEST(ProgramCode, PhpLiteralRunsToTheSource)
{
    const QString php = QStandardPaths::findExecutable("php");
    if (php.isEmpty())
        GTEST_SKIP() << "php-cli is not installed";
    QTemporaryDir dir;
    QString program = "<?php\n";
    for (const QString &src : kSources)
        program += "echo " + sqlToCode(src, CodeLanguage::Php) + ", \"\\0\";\n";
    write(dir.filePath("t.php"), program);
    const QStringList out = run(php, {"t.php"}, dir.path()).split(QChar(0));
    for (int i = 0; i < int(std::size(kSources)); ++i)
        EXPECT_EQ(out.value(i), kSources[i]) << i;
}
