/*
 * Finds, adds and reads rules and their parameters, which are kept in the order they were added.
 * Name lookups at both levels share one linear search that ignores letter case. The containers own
 * their entries, so a returned pointer lasts until its container is cleared or destroyed, and
 * adding more entries does not move it.
 */
#include "app/rule_list.h"

namespace app {

namespace {
template <typename Vec> int indexOf(const Vec &v, const QString &name)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i]->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}
} // namespace

Parameter *Rule::AddParameter(const QString &name)
{
    // A repeated add returns the old entry with its value untouched.
    if (Parameter *p = GetParameter(name))
        return p;
    m_params.push_back(std::make_unique<Parameter>(name));
    return m_params.back().get();
}

int Rule::IndexofParameter(const QString &name) const { return indexOf(m_params, name); }

Parameter *Rule::GetParameter(const QString &name) const
{
    const int i = IndexofParameter(name);
    return i < 0 ? nullptr : m_params[i].get();
}

Parameter *Rule::GetParameter(int index) const
{
    return index < 0 || index >= ParametersCount() ? nullptr : m_params[index].get();
}

Rule *RuleList::AddRule(const QString &ruleName)
{
    if (Rule *r = GetRule(ruleName))
        return r;
    m_rules.push_back(std::make_unique<Rule>(ruleName));
    return m_rules.back().get();
}

int RuleList::IndexofRule(const QString &name) const { return indexOf(m_rules, name); }

Rule *RuleList::GetRule(const QString &name) const
{
    const int i = IndexofRule(name);
    return i < 0 ? nullptr : m_rules[i].get();
}

Rule *RuleList::GetRule(int index) const
{
    return index < 0 || index >= RulesCount() ? nullptr : m_rules[index].get();
}

// Gives an empty string for a missing rule or parameter as well as for an empty value, and creates
// nothing.
QString RuleList::GetValue(const QString &ruleName, const QString &paramName) const
{
    const Rule *r = GetRule(ruleName);
    const Parameter *p = r ? r->GetParameter(paramName) : nullptr;
    return p ? p->GetValue() : QString();
}

void RuleList::SetValue(const QString &ruleName, const QString &paramName, const QString &newValue)
{
    // Neither add returns null, so the chain needs no checks; missing entries are created on the
    // way.
    AddRule(ruleName)->AddParameter(paramName)->SetValue(newValue);
}

} // namespace app
