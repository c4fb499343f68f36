/*
 * Gives typed access to single values of the shared Registry instance. Readers fall back to the
 * caller's default when the value is missing or does not convert, and writers return nothing, so a
 * failed write shows up only through the store's own notices.
 */
#include "platform/reg_ops.h"

#include "platform/registry.h"

namespace platform {

QString RegReadString(const QString &name, const QString &def, const QString &key)
{
    const auto v = Registry::instance().value(key, name);
    return v ? v->asText() : def;
}

qint64 RegReadInt(const QString &name, qint64 def, const QString &key)
{
    const auto v = Registry::instance().value(key, name);
    if (!v)
        return def;
    if (v->type == RegType::Integer)
        return v->number;
    // Text is parsed as a decimal number: " 42 " gives 42, while "12abc" or an empty text gives
    // the default.
    bool ok = false;
    const qint64 n = v->text.trimmed().toLongLong(&ok);
    return ok ? n : def;
}

bool RegReadBool(const QString &name, bool def, const QString &key)
{
    const auto v = Registry::instance().value(key, name);
    if (!v)
        return def;
    if (v->type == RegType::Integer)
        return v->number != 0;
    // The integer 2 counts as true above, but the text "2" or "yes" matches neither pair below and
    // gives the default.
    const QString t = v->text.trimmed();
    if (t.compare("TRUE", Qt::CaseInsensitive) == 0 || t == "1")
        return true;
    if (t.compare("FALSE", Qt::CaseInsensitive) == 0 || t == "0")
        return false;
    return def;
}

void RegWriteString(const QString &name, const QString &value, const QString &key)
{
    Registry::instance().setString(key, name, value);
}

void RegWriteInt(const QString &name, qint64 value, const QString &key)
{
    Registry::instance().setInt(key, name, value);
}

void RegWriteBool(const QString &name, bool value, const QString &key)
{
    // Kept as the integer 1 or 0, so RegReadInt can read the flag as well.
    Registry::instance().setInt(key, name, value ? 1 : 0);
}

bool RegValueExists(const QString &name, const QString &key)
{
    return Registry::instance().valueExists(key, name);
}

bool RegKeyExists(const QString &key)
{
    return Registry::instance().keyExists(key);
}

void RegDeleteKey(const QString &key)
{
    Registry::instance().deleteKey(key);
}

} // namespace platform
