#pragma once
// OLE DB style connection strings: "Provider=X;Data Source=Y;User ID=u;Password=p;...".
// Attributes keep their order; keys compare without regard to case; a value may be wrapped in
// double or single quotes (a doubled quote stands for one) or in braces (which nest), and may then
// hold ";".

#include <QList>
#include <QString>
#include <QStringList>

namespace db {

class ConnectionString
{
public:
    struct Attribute {
        QString key;
        QString value;
        bool operator==(const Attribute &) const = default;
    };

    ConnectionString() = default;
    static ConnectionString parse(const QString &text);

    const QList<Attribute> &attributes() const { return m_attributes; }
    bool isEmpty() const { return m_attributes.isEmpty(); }

    bool contains(const QString &key) const;
    // The value of the last attribute named `key` (a later one overrides an earlier one).
    QString value(const QString &key, const QString &fallback = {}) const;
    // The value under the first of several synonyms present ("User ID", "UID", "User").
    QString value(const QStringList &synonyms, const QString &fallback = {}) const;

    // Replaces the first attribute named `key` (dropping repeats) or appends one.
    void setValue(const QString &key, const QString &value);
    void remove(const QString &key);

    // Back to text, quoting values that need it; parse(toString()) gives the same attributes.
    QString toString() const;

    static bool sameKey(const QString &a, const QString &b);

private:
    QList<Attribute> m_attributes;
};

// Replaces the value of every "Password=" / "Pwd=" attribute in any text (connection strings,
// driver messages, traces) with "***".
QString maskPassword(const QString &text);

} // namespace db
