#pragma once
// The fourteen object kinds of the object tree: names, schema key prefixes, icons, menus.

#include <QString>

namespace schemas {

struct ObjectKind {
    int kind;                 // 1 … 14, the order categories are built in
    const char *category;     // node label and settings prefix: "Tables"
    const char *keyPrefix;    // tree schema key prefix: "Table"
    int categoryIcon;
    int objectIcon;
    const char *description;  // "Table : "
    const char *menu;         // the main window's pop-up for an object
    const char *createCommand;
};

constexpr int kKindCount = 14;
constexpr int kColumnIcon = 161;
constexpr int kKeyColumnIcon = 14;
constexpr int kTableIcon = 65;
constexpr int kViewIcon = 122;

const ObjectKind &kindAt(int kind); // 1 … 14
// The kind of a category icon (kinds 1 to 13), 0 when none.
int kindOfCategoryIcon(int icon);
// The kind whose objects carry this icon, 0 when none.
int kindOfObjectIcon(int icon);

// Category name of a kind ("Tables"); key prefix of a category name (one trailing "s" dropped).
QString GetObjName(int kind);
QString GenerateName(const QString &category);
void GetImageIndexes(int kind, int &categoryIcon, int &objectIcon);

struct ColumnInfo {
    QString name, owner, source, sql;
};
// The column settings of a category, each empty when missing.
ColumnInfo GetColomnInfo(const QString &category);

} // namespace schemas
