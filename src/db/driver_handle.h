#pragma once
// Qt hands out the C handle of a driver or result (sqlite3*, PGconn*, SQLHANDLE ...) inside a
// QVariant; reading it is how cancel and the declared types reach what Qt does not wrap.

#include <QVariant>

namespace db {

// The handle held by `v`, or null when it holds none of that size.
template<typename Handle>
Handle driverHandle(const QVariant &v)
{
    if (!v.isValid() || v.metaType().sizeOf() != sizeof(Handle))
        return nullptr;
    return *static_cast<const Handle *>(v.constData());
}

} // namespace db
