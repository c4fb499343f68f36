#pragma once
// Ordered named containers: a RuleList holds Rules, a Rule holds Parameters. Names are unique
// within their container and matched without regard to letter case.

#include <QString>
#include <memory>
#include <vector>

namespace app {

class Parameter
{
public:
    explicit Parameter(const QString &name) : m_name(name) {}
    QString GetName() const { return m_name; }
    void SetName(const QString &n) { m_name = n; }
    QString GetValue() const { return m_value; }
    void SetValue(const QString &v) { m_value = v; }

private:
    QString m_name;
    QString m_value;
};

class Rule
{
public:
    explicit Rule(const QString &name) : m_name(name) {}
    QString GetName() const { return m_name; }
    void SetName(const QString &n) { m_name = n; }
    Parameter *AddParameter(const QString &name); // the existing one when present
    bool ParameterExists(const QString &name) const { return IndexofParameter(name) >= 0; }
    int IndexofParameter(const QString &name) const;
    Parameter *GetParameter(const QString &name) const;
    Parameter *GetParameter(int index) const;
    int ParametersCount() const { return static_cast<int>(m_params.size()); }
    void ClearParameters() { m_params.clear(); }

private:
    QString m_name;
    std::vector<std::unique_ptr<Parameter>> m_params;
};

class RuleList
{
public:
    Rule *AddRule(const QString &ruleName); // the existing one when present
    bool RuleExists(const QString &name) const { return IndexofRule(name) >= 0; }
    int IndexofRule(const QString &name) const;
    Rule *GetRule(const QString &name) const;
    Rule *GetRule(int index) const;
    int RulesCount() const { return static_cast<int>(m_rules.size()); }
    void ClearRules() { m_rules.clear(); }
    QString GetValue(const QString &ruleName, const QString &paramName) const;
    void SetValue(const QString &ruleName, const QString &paramName, const QString &newValue);

private:
    std::vector<std::unique_ptr<Rule>> m_rules;
};

} // namespace app
