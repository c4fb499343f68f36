#include "app/duration.h"

#include <gtest/gtest.h>

TEST(DurationTest, Table)
{
    constexpr qint64 s = 1000, mn = 60 * s, h = 60 * mn, d = 24 * h;
    const struct {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, ""},
        {1250, " 1s 250ms"},
        {2 * h, " 2h"},
        {999, " 999ms"},
        {d + h + mn + s + 1, " 1d 1h 1mn 1s 1ms"},
        {qint64(31 * d), " 1m"},                       // 31 days: one month of 30.4375 days, days mod 31 = 0
        {366 * d, "1y 25d"}, // years come without a leading blank; days are counted modulo 31
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::DurationText(c.ms).toStdString(), c.text) << c.ms;

    const QDateTime start(QDate(2026, 12, 14), QTime(23, 59, 59, 500));
    EXPECT_EQ(app::DurationText(start, start.addMSecs(1750)), " 1s 750ms"); // across midnight
}
