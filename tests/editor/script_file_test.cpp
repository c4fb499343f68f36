// A script file reads to the same text whatever its size: a big one is decoded piece by piece as
// it is read, and characters cut by a piece's end, a byte-order mark or a bad byte far into it come
// out as from the whole bytes.

#include "editor/script_file.h"
#include "settings_fixture.h"

#include <QFile>

using namespace editor;

class ScriptFileTest : public SettingsTest
{
};

TEST_F(ScriptFileTest, BigFilesReadAsTheirWholeBytesDecode)
{
    // 41 bytes a line, with two- three- and four-byte characters: piece ends fall inside them.
    const QByteArray line = "INSERT INTO t VALUES ('\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 x');\n";
    QByteArray big;
    while (big.size() < 6 * 1024 * 1024)
        big += line;
    struct Case {
        const char *name;
        QByteArray bytes;
        bool noted;
    };
    QByteArray bad = big;
    bad[bad.size() - 20] = '\xe9';
    const QList<Case> cases = {
        {"UTF-8", big, false},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + big, false},
        {"a byte that is not UTF-8 near the end", bad, true},
        {"a small file", line, false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath("script.sql");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        const ScriptFile read = readScriptFile(path);
        const ScriptFile whole = decodeScript(c.bytes, path);
        EXPECT_EQ(read.text.size(), whole.text.size()) << c.name;
        EXPECT_TRUE(read.text == whole.text) << c.name;
        EXPECT_EQ(read.note, whole.note) << c.name;
        EXPECT_EQ(!read.note.isEmpty(), c.noted) << c.name;
        EXPECT_FALSE(read.text.startsWith(QChar(0xFEFF))) << c.name;
    }
    EXPECT_THROW(readScriptFile(dir.filePath("missing.sql")), std::runtime_error);
}
