#pragma once
// The small registry value operations used across the program. A key that cannot be opened reads
// as the default; writes create the key.

#include <QString>

namespace platform {

QString RegReadString(const QString &name, const QString &def, const QString &key);
qint64 RegReadInt(const QString &name, qint64 def, const QString &key);
bool RegReadBool(const QString &name, bool def, const QString &key);
void RegWriteString(const QString &name, const QString &value, const QString &key);
void RegWriteInt(const QString &name, qint64 value, const QString &key);
void RegWriteBool(const QString &name, bool value, const QString &key);
bool RegValueExists(const QString &name, const QString &key);
bool RegKeyExists(const QString &key);
void RegDeleteKey(const QString &key);

} // namespace platform
