#pragma once
// The settings store. Each setting <name> lives in the key "SAVE\ZQV\<name>" as the text value
// "value"; a default applies until the setting is first written. Names ignore letter case.

#include "app/rule_list.h"

#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

namespace app {

class Cfg
{
public:
    static Cfg &instance();

    bool GetBool(const QString &par, bool defvalue);
    int GetInt(const QString &par, int defvalue);
    QString GetString(const QString &par, const QString &defvalue);
    void SetBool(const QString &par, bool value);
    void SetInt(const QString &par, int value);
    void SetString(const QString &par, const QString &value);
    bool InvertBool(const QString &par);
    void GetList(QStringList &list) const;
    void AddTemporary(const QString &name);
    void FlushTemporary();

    // The stored text, or nothing; remembers no default (the Options window fills its controls so).
    std::optional<QString> peek(const QString &par) const;
    // Writes all pairs in one transaction of the store, with `more` run inside it (other keys of the
    // same save); memory changes only after the commit. Throws the store's message and keeps nothing
    // when any write or the commit fails.
    void setMany(const QList<QPair<QString, QString>> &values, const std::function<void()> &more = {});

    // Forgets what was read; the next read goes to the store again (tests, "Options" reload).
    void reset();

    static QString keyOf(const QString &par) { return "SAVE\\ZQV\\" + par; }

private:
    QString read(const QString &par, const QString &deftext);

    RuleList m_rules;
    QStringList m_temporary;
    mutable std::recursive_mutex m_mutex;
};

// Shorthand for the process-wide store.
inline Cfg &cfg() { return Cfg::instance(); }

} // namespace app
