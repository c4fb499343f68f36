#include "db/connection_string.h"

#include <QRegularExpression>

namespace db {

namespace {

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

// Reads a quoted or braced value starting at text[i] (the opening character); leaves i after the
// closing one. Braces nest, so "{DRIVER={SQLite3};Database=x}" keeps its inner braces; in quotes a
// doubled quote is one quote. An unterminated value runs to the end of the text.
QString readEnclosed(const QString &text, qsizetype &i)
{
    const QChar open = text[i];
    QString out;
    ++i;
    if (open == u'{') {
        int depth = 1;
        for (; i < text.size(); ++i) {
            if (text[i] == u'{') {
                ++depth;
            } else if (text[i] == u'}' && --depth == 0) {
                ++i;
                return out;
            }
            out += text[i];
        }
        return out;
    }
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == open) {
            if (i + 1 < text.size() && text[i + 1] == open) {
                out += c;
                i += 2;
                continue;
            }
            ++i;
            return out;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

bool ConnectionString::sameKey(const QString &a, const QString &b)
{
    return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
}

ConnectionString ConnectionString::parse(const QString &text)
{
    ConnectionString cs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // key, up to "=" or ";"
        const qsizetype keyStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        QString value;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && (isQuote(text[i]) || text[i] == u'{')) {
                value = readEnclosed(text, i);
                // anything between the closing quote and the next ";" is not part of the value
                while (i < n && text[i] != u';')
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < n && text[i] != u';')
                    ++i;
                value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        if (i < n && text[i] == u';')
            ++i;
        if (!key.isEmpty())
            cs.m_attributes.append({key, value});
    }
    return cs;
}

bool ConnectionString::contains(const QString &key) const
{
    for (const auto &a : m_attributes) {
        if (sameKey(a.key, key))
            return true;
    }
    return false;
}

QString ConnectionString::value(const QString &key, const QString &fallback) const
{
    for (auto it = m_attributes.crbegin(); it != m_attributes.crend(); ++it) {
        if (sameKey(it->key, key))
            return it->value;
    }
    return fallback;
}

QString ConnectionString::value(const QStringList &synonyms, const QString &fallback) const
{
    for (const auto &key : synonyms) {
        if (contains(key))
            return value(key);
    }
    return fallback;
}

void ConnectionString::setValue(const QString &key, const QString &value)
{
    bool placed = false;
    for (qsizetype i = 0; i < m_attributes.size();) {
        if (sameKey(m_attributes[i].key, key)) {
            if (placed) {
                m_attributes.removeAt(i);
                continue;
            }
            m_attributes[i].value = value;
            placed = true;
        }
        ++i;
    }
    if (!placed)
        m_attributes.append({key.trimmed(), value});
}

void ConnectionString::remove(const QString &key)
{
    m_attributes.removeIf([&](const Attribute &a) { return sameKey(a.key, key); });
}

QString ConnectionString::toString() const
{
    QStringList parts;
    for (const auto &a : m_attributes) {
        QString v = a.value;
        const bool needsQuotes = v.contains(u';') || v != v.trimmed()
                                 || (!v.isEmpty() && (isQuote(v[0]) || v[0] == u'{'));
        if (needsQuotes) {
            if (!v.contains(u'"'))
                v = u'"' + v + u'"';
            else if (!v.contains(u'\''))
                v = u'\'' + v + u'\'';
            else
                v = u'"' + v.replace(u'"', QLatin1String("\"\"")) + u'"';
        }
        parts << a.key + u'=' + v;
    }
    return parts.join(u';');
}

QString maskPassword(const QString &text)
{
    // Any key ending in "password" or "pwd" ("Jet OLEDB:Database Password" too); the value is quoted,
    // braced, or runs to ";" or the end of the line, so a free-text message loses at most the rest
    // of that line.
    static const QRegularExpression re(
        QStringLiteral(R"((?:password|pwd)\s*=\s*)"
                       R"(("(?:[^"]|"")*"|'(?:[^']|'')*'|\{(?:[^{}]|\{[^{}]*\})*\}|[^;\r\n]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart(1) - last);
        out += QLatin1String("***");
        last = m.capturedEnd(1);
    }
    out += text.mid(last);
    return out;
}

} // namespace db
