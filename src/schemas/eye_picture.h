#pragma once
// The schema picture: one box per table with its columns, their types and key marks, laid out in
// rows as wide as the drawing area. Reading and layout are plain functions; the window paints.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace db {
class Connection;
}

namespace schemas {

struct DrawTable {
    QString TableName;
    QStringList Field;
    QStringList FieldType;
    QStringList Keys; // "Y" or "N" per column
    bool operator==(const DrawTable &) const = default;
};

constexpr int kEyeBoxWidth = 200;
constexpr int kEyeStep = 220;
constexpr int kEyeMargin = 10;
constexpr int kEyeRowGap = 5;
constexpr int kEyeWrap = 445;
constexpr int kEyeLine = 20;
constexpr int kEyeHead = 37;
constexpr unsigned kEyeColour = 15594746; // 0x00BBGGRR

inline int eyeBoxHeight(const DrawTable &t) { return kEyeLine * int(t.Field.size()) + kEyeHead; }

struct EyeLayout {
    QList<QRect> boxes; // one per table, at scroll position 0
    int CalcHi = 0;     // the picture's height
    int width = 0;      // the width laid out for
    int tallest = 0;
};

// Boxes left to right every 220 from x 10; a row ends when the width is below the next position
// + 445. A row is as high as the tallest box so far plus 5.
EyeLayout layoutEye(const QList<DrawTable> &tables, int width);
// Index of the first box whose bottom is below `top` (for painting only what shows).
int firstVisibleBox(const EyeLayout &layout, int top);

// The type text of a field type number: the field class name without "T" and "Field".
QString eyeTypeText(int fieldType);

// The last box: "Count : N" and every table name.
DrawTable summaryBox(const QList<DrawTable> &tables);

struct EyeSource {
    bool systemTables = false;
    // The tree schema's table query, used when the provider lists no table.
    QString fallbackSql, fallbackName, fallbackOwner;
};

// Progress (done, total); answering false stops the reading.
using EyeProgress = std::function<bool(int done, int total)>;

// Reads every table's columns, types and keys from the catalogue, never reading rows. A table that
// cannot be described gets the provider's column names with "Unknown" and "N". Empty when stopped.
// Throws db::Error when the table list cannot be read.
std::optional<QList<DrawTable>> readEyeTables(db::Connection &connection, const EyeSource &source,
                                              const EyeProgress &progress = {});

} // namespace schemas
