#pragma once
// The list-view document: a list's columns and items as XML, saved and loaded by the windows that
// keep lists in files.
//   <ListView><Columns Count="2"><Column name="A"/>...</Columns>
//   <Items Caption="x" Count="1" Subitem0="y"/>...</ListView>

#include <QList>
#include <QString>
#include <QStringList>

namespace transfer {

struct ListViewItem {
    QString caption;
    QStringList subItems;
};

struct ListViewDoc {
    QStringList columns;
    QList<ListViewItem> items;
};

// Writes the document (no declaration line) through platform::SaveFile; throws db::Error naming the file.
void saveListView(const ListViewDoc &doc, const QString &path);
// Reads a document into `doc`. Unless `keepColumns`, the columns are replaced by the file's; the
// items always are. An error ends the reading silently and keeps what was read so far.
void loadListView(ListViewDoc &doc, const QString &path, bool keepColumns = false);

} // namespace transfer
