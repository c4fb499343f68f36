#include "schemas/ini_file.h"

#include "platform/folders.h"

#include <QFile>
#include <QSaveFile>
#include <QStringEncoder>

namespace schemas {

namespace {
const QString kMultiLine = QStringLiteral("@ml:");
}

IniFile::IniFile(const QString &path) : m_path(path) {}

bool IniFile::load()
{
    m_sections.clear();
    if (!QFile::exists(m_path))
        return false;
    Section *current = nullptr;
    for (QString line : platform::readLines(m_path)) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(';'))
            continue;
        if (t.startsWith('[') && t.endsWith(']')) {
            const QString name = t.mid(1, t.size() - 2);
            current = find(name);
            if (!current) {
                m_sections.append({name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!current || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        bool replaced = false;
        for (auto &e : current->entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0) {
                e.second = value;
                replaced = true;
            }
        if (!replaced)
            current->entries.append({key, value});
    }
    return true;
}

bool IniFile::save() const
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString text;
    for (const Section &s : m_sections) {
        text += "[" + s.name + "]\r\n";
        for (const auto &[k, v] : s.entries)
            text += k + "=" + v + "\r\n";
        text += "\r\n";
    }
    QStringEncoder enc(QStringConverter::System);
    f.write(enc.encode(text));
    return f.commit();
}

IniFile::Section *IniFile::find(const QString &section)
{
    for (Section &s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::find(const QString &section) const
{
    return const_cast<IniFile *>(this)->find(section);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    if (const Section *s = find(section))
        for (const auto &[k, v] : s->entries)
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return unescape(v);
    return def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    bool ok = false;
    const int n = readString(section, key, QString::number(def ? 1 : 0)).trimmed().toInt(&ok);
    return ok ? n != 0 : def;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Section *s = find(section);
    if (!s) {
        m_sections.append({section, {}});
        s = &m_sections.last();
    }
    const QString stored = escape(value);
    for (auto &e : s->entries)
        if (e.first.compare(key, Qt::CaseInsensitive) == 0) {
            e.second = stored;
            return;
        }
    s->entries.append({key, stored});
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

QString IniFile::escape(const QString &value)
{
    if (!value.contains('\n') && !value.contains('\r') && !value.startsWith(kMultiLine))
        return value;
    QString out = kMultiLine;
    out.reserve(value.size() + 16);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

QString IniFile::unescape(const QString &stored)
{
    if (!stored.startsWith(kMultiLine))
        return stored;
    QString out;
    for (qsizetype i = kMultiLine.size(); i < stored.size(); ++i) {
        const QChar c = stored[i];
        if (c == '\\' && i + 1 < stored.size()) {
            const QChar n = stored[++i];
            out += n == 'n' ? QChar('\n') : n == 'r' ? QChar('\r') : n;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace schemas
