/*
 * Checks that a script cut at its delimiter joins back unchanged and that a piece can be removed
 * or commented out.
 */
#include "editor/sql_map.h"

#include <gtest/gtest.h>

using namespace editor;

TEST(SqlMap, PiecesAreTheWholeScript)
{
    const QString script = "-- head\nselect 1;\nselect 2;\nselect 3; -- tail\n";
    QList<MapPiece> p = mapPieces(script, ";", Dialect::Generic);
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(joinPieces(p), script);
    EXPECT_EQ(pieceCaption(p[1]), "select 2;");
    p.removeAt(1);
    EXPECT_EQ(joinPieces(p), "-- head\nselect 1;\nselect 3; -- tail\n");
}

TEST(SqlMap, ATailWithoutDelimiterIsARow)
{
    const QList<MapPiece> p = mapPieces("select 1; select 2", ";", Dialect::Generic);
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[1].text, " select 2");
}

TEST(SqlMap, CommentingKeepsTheStatementReadable)
{
    QList<MapPiece> p = mapPieces("select 1;\nselect /* x */ 2;\n", ";", Dialect::Generic);
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(commentedPiece(p[0]).text, "/* select 1; */");
    EXPECT_EQ(commentedPiece(p[1]).text, "\n-- select /* x */ 2;\n");
    // The delimiter inside the comment no longer splits, so one piece is left.
    EXPECT_TRUE(mapPieces(joinPieces({commentedPiece(p[0]), p[1]}), ";", Dialect::Generic).size() == 1);
}
