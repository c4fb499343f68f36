#pragma once
// The current object of an object group ("Tables", "Views" …): the settings <group>.Owner and
// <group>.Name that the object tree and the table viewer write when an object is selected.

#include <QString>

namespace app {

// Owner + "." + name when the owner is not empty, else the name.
QString GetName(const QString &objType);
QString GetObjOwner(const QString &objType);
void SetRule(const QString &rulename, const QString &own, const QString &nme);

} // namespace app
