#pragma once
// What the description window reads from a grid: its source, its fields and its record count.
// Result windows and table viewers offer it; the description reaches them through a QPointer and
// qobject_cast, so a grid closed in the meantime simply reads as none.

#include <QList>
#include <QObject>
#include <QString>

namespace schemas {

struct DescribedField {
    QString label;
    int type = 0; // a db::FieldType number
    int size = 0;
};

class IDescribedGrid
{
public:
    virtual ~IDescribedGrid() = default;
    // "SQL : " + the query text, or "Table : " + the table name.
    virtual QString describedSource() const = 0;
    // False when the grid's data is not open (the description shows -1 records).
    virtual bool describedOpen() const = 0;
    virtual QList<DescribedField> describedFields() const = 0;
    // The record count as the description shows it: the counted rows, else the rows fetched
    // with "+" while more remain.
    virtual QString describedRecords() const = 0;
};

} // namespace schemas

#define DABRION_IDESCRIBEDGRID_IID "fennic.dabrion.IDescribedGrid/1"
Q_DECLARE_INTERFACE(schemas::IDescribedGrid, DABRION_IDESCRIBEDGRID_IID)
