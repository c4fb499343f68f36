/*
 * Exercises the template store on real files: an index that ties names to numbered .sql files, and
 * the .snp snapshots beside them. Each test works in its own temporary folder and checks both what
 * the store returns and what is left on disk. Where a bad index is needed, the test writes
 * Modules.lst by hand before it makes the store.
 */
#include "editor/templates.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace editor;

TEST(Templates, CommandsActOnTheirOwnLine)
{
    QTemporaryDir dir;
    TemplateStore s(dir.path() + "/");
    EXPECT_FALSE(s.hasIndex());
    s.add("same", "first text");
    s.add("same", "second text");
    s.add("other", "third");
    QList<TemplateEntry> t = s.templates();
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[1].file, "file1.sql");
    // find searches the texts, not the names: "text" occurs in the first two templates and the
    // lower index is returned.
    EXPECT_EQ(s.find("text"), 0);
    EXPECT_EQ(s.find("third"), 2);
    EXPECT_EQ(s.find("nothing"), -1);
    // Deleting the first of two same-named templates deletes its own file.
    s.remove(t[0]);
    t = s.templates();
    ASSERT_EQ(t.size(), 2);
    // Files are not renumbered after a removal, so row 0 now points at file1.sql. The list has to
    // be read again because the rows have moved up.
    EXPECT_EQ(t[0].file, "file1.sql");
    EXPECT_FALSE(QFile::exists(dir.filePath("file0.sql")));
    s.rename(t[1], "renamed");
    EXPECT_EQ(s.templates()[1].name, "renamed");
    EXPECT_EQ(s.templates()[0].name, "same");
    // The colon separates name and file in an index line, so a name that holds one is refused, as
    // is an empty name. The count of 2 afterwards shows that neither call added or lost an entry.
    EXPECT_THROW(s.add("a:b", "x"), std::runtime_error);
    EXPECT_THROW(s.rename(t[0], ""), std::runtime_error);
    EXPECT_EQ(s.templates().size(), 2);
    // Clearing removes the index but leaves the template texts on disk.
    s.clear();
    EXPECT_FALSE(s.hasIndex());
    EXPECT_TRUE(QFile::exists(dir.filePath("file1.sql")));
}

TEST(Templates, DamagedLinesShowAsMissing)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("Modules.lst"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no colon here\r\nx:../../etc/passwd\r\n");
    f.close();
    TemplateStore s(dir.path());
    const QList<TemplateEntry> t = s.templates();
    // Both lines still give an entry, so that a bad line shows up in the list instead of
    // vanishing.
    ASSERT_EQ(t.size(), 2);
    EXPECT_FALSE(t[0].exists);
    EXPECT_FALSE(t[1].exists);
    EXPECT_EQ(TemplateStore::preview(dir.filePath("missing.sql")), "File not found ");
}

TEST(Templates, ADamagedIndexIsSetAsideAndTold)
{
    struct Case {
        const char *what;
        QByteArray index;
        bool damaged;
    };
    // The binary case needs its explicit length, because a plain C string would end at the zero
    // byte. The 20 bytes are the sound line of 13, the three control bytes and "garb".
    const Case cases[] = {
        {"sound, with a line that names no file", "a:file0.sql\r\nno colon\r\n", false},
        {"Latin-1 name from an old store", "caf\xe9:file0.sql\r\n", false},
        {"binary bytes", QByteArray("a:file0.sql\r\n\x00\x01\x02garbage", 20), true},
        {"a file part that leaves the folder", "x:../../etc/passwd\r\n", true},
        {"an absolute file part", "x:/etc/passwd\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QFile f(dir.filePath("Modules.lst"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.index);
        f.close();
        // The file is there in each case, so the verdict depends on the index alone.
        QFile t(dir.filePath("file0.sql"));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("select 1");
        t.close();
        TemplateStore s(dir.path());
        const QString warning = s.checkIndex();
        EXPECT_EQ(!warning.isEmpty(), c.damaged) << warning.toStdString();
        EXPECT_EQ(s.hasIndex(), !c.damaged);
        const QStringList aside = QDir(dir.path()).entryList({"Modules.lst.damaged-*"});
        EXPECT_EQ(aside.size(), c.damaged ? 1 : 0);
        if (c.damaged) {
            EXPECT_TRUE(warning.contains(aside.value(0))) << warning.toStdString();
            EXPECT_TRUE(s.templates().isEmpty());
            // The templates' own files are never touched.
            EXPECT_TRUE(QFile::exists(dir.filePath("file0.sql")));
            // A new template starts a fresh index.
            s.add("new", "select 2");
            EXPECT_EQ(s.templates().size(), 1);
        }
    }
    // No index at all is not damage.
    QTemporaryDir empty;
    EXPECT_TRUE(TemplateStore(empty.path()).checkIndex().isEmpty());
}

TEST(Templates, SnapshotsNeverOverwrite)
{
    QTemporaryDir dir;
    TemplateStore s(dir.path());
    const QDateTime when(QDate(2026, 12, 15), QTime(20, 5, 7));
    for (const char *locale : {"en_US", "fr_CA", "de_DE"}) {
        QLocale::setDefault(QLocale(locale));
        const QString a = s.createSnapshot("one", when);
        const QString b = s.createSnapshot("two", when);
        // Both snapshots are made for the same moment, so only the _1 suffix keeps the second from
        // taking the first one's name.
        EXPECT_NE(a, b);
        EXPECT_TRUE(b.endsWith("_1.snp")) << b.toStdString();
        const QString name = a.section('/', -1);
        EXPECT_FALSE(name.contains(' ') || name.contains(':') || name.contains('/')) << name.toStdString();
    }
    // The default locale holds for the whole process, so it is set to C here to keep the German
    // one from reaching later tests.
    QLocale::setDefault(QLocale::c());
    const QString first = s.snapshots().value(0);
    EXPECT_THROW(s.renameSnapshot(first, "../x"), std::runtime_error);
    EXPECT_THROW(s.renameSnapshot(first, s.snapshots().value(1)), std::runtime_error);
    EXPECT_EQ(s.renameSnapshot(first, "mine"), "mine.snp");
    EXPECT_TRUE(s.snapshots().contains("mine.snp"));
}
