// The most-used list: one row per exact text, counts, the first connection and the latest date.

#include "editor/top_ten.h"

#include <gtest/gtest.h>

using namespace editor;

namespace {
HistoryRow row(const QString &caption, const QString &sql, const QString &conn)
{
    return {caption, {sql, "SELECT", "Success.", conn}};
}
} // namespace

TEST(TopTen, CountsTextsExactlyWithFirstConnectionAndLatestDate)
{
    QList<HistoryRow> rows{
        row("2026-12-13 10:00:00 - 10:00:01", "select 1", "a"),
        row("2026-12-14 10:00:00 - 10:00:01", "select 1", "b"),
        row("2026-12-15 10:00:00 - 10:00:01", "select 1", "b"),
        row("2026-12-15 11:00:00 - 11:00:01", "SELECT 1", "a"),
        row("2026-12-15 12:00:00 - 12:00:01", "select 1 ", "a"),
        row("no separator", "x", "c"),
    };
    for (int i = 0; i < 10; ++i)
        rows << row("d - e", "ten", "t");
    for (int i = 0; i < 9; ++i)
        rows << row("d - e", "nine", "n");
    const QList<TopTenRow> top = mostUsed(rows);
    ASSERT_EQ(top.size(), 6);
    EXPECT_EQ(top[0].sql, "ten");
    EXPECT_EQ(top[1].sql, "nine"); // 10 before 9: numbers, not texts
    EXPECT_EQ(top[2].sql, "select 1");
    EXPECT_EQ(top[2].count, 3);
    EXPECT_EQ(top[2].connection, "a");
    EXPECT_EQ(top[2].lastUsed, "2026-12-15 10:00:00"); // a date with "-" stays whole
    // Equal counts: the latest used first.
    EXPECT_EQ(top[3].sql, "x");
    EXPECT_EQ(top[3].lastUsed, "no separator");
    EXPECT_EQ(top[5].sql, "SELECT 1");
    EXPECT_EQ(mostUsed(rows, 2).size(), 2);
}
