/*
 * Stores a list's columns and items as XML and reads them back. The two functions share a layout
 * that depends on position: the root's first child holds the columns and each later child is one
 * item. An item's sub-items are numbered attributes, with a count that tells the loader how many
 * to ask for.
 */
#include "transfer/list_view_doc.h"
#include "platform/save_file.h"

#include "db/error.h"
#include "transfer/export_job.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace transfer {

void saveListView(const ListViewDoc &doc, const QString &path)
{
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(path, f.errorString()));
    QXmlStreamWriter w(&f);
    w.writeStartElement("ListView");
    w.writeStartElement("Columns");
    w.writeAttribute("Count", QString::number(doc.columns.size()));
    for (const QString &c : doc.columns) {
        w.writeStartElement("Column");
        w.writeAttribute("name", c);
        w.writeEndElement();
    }
    w.writeEndElement();
    for (const ListViewItem &item : doc.items) {
        w.writeStartElement("Items");
        w.writeAttribute("Caption", item.caption);
        w.writeAttribute("Count", QString::number(item.subItems.size()));
        // Attribute names must be unique within an element, hence the index: two sub-items become
        // Subitem0 and Subitem1.
        for (int i = 0; i < item.subItems.size(); ++i)
            w.writeAttribute("Subitem" + QString::number(i), item.subItems[i]);
        w.writeEndElement();
    }
    w.writeEndElement();
    // The writer's error is tested first, so after a failed write commit() is not called.
    if (w.hasError() || !f.commit())
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(path, f.errorString()));
}

void loadListView(ListViewDoc &doc, const QString &path, bool keepColumns)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader r(&f);
    if (!r.readNextStartElement()) // the root, whatever its name
        return;
    // Up to here a missing file or a root without children leaves `doc` as it was.
    if (!r.readNextStartElement()) // its first child: the columns
        return;
    if (!keepColumns) {
        doc.columns.clear();
        while (r.readNextStartElement()) {
            if (r.name() == u"Column")
                doc.columns << r.attributes().value("name").toString();
            r.skipCurrentElement();
        }
    } else {
        // The columns must still be consumed, or the item loop would start inside them.
        r.skipCurrentElement();
    }
    doc.items.clear();
    while (!r.hasError() && r.readNextStartElement()) {
        const QXmlStreamAttributes a = r.attributes();
        ListViewItem item;
        item.caption = a.value("Caption").toString();
        // A missing or unreadable count gives 0 and so no sub-items; a missing SubitemN becomes an
        // empty text, which keeps the later ones in place.
        const int count = a.value("Count").toInt();
        for (int i = 0; i < count; ++i)
            item.subItems << a.value("Subitem" + QString::number(i)).toString();
        doc.items << item;
        r.skipCurrentElement();
    }
}

} // namespace transfer
