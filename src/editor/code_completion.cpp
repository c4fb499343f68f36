/*
 * Holds what code completion can offer and turns a typed prefix into the list to show. Words come
 * from a file and elements are registered by group; build() filters both, together with the
 * template names and table nodes its caller passes in, through matchesPrefix(). smartPrefix() cuts
 * such a prefix out of an editor line. Template names come from a callback kept in one static for
 * the whole program, while templateText() finds a template's body through an index in the data
 * folder.
 */
#include "editor/code_completion.h"

#include "platform/folders.h"

#include <QFileInfo>
#include <algorithm>

namespace editor
{

namespace
{

// The callback is created on the first call and starts out empty, which templateNames() answers
// with an empty list.
TemplateNamesSource &templateSource()
{
    static TemplateNamesSource source;
    return source;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

void CodeCompletion::loadWordList(const QString &path)
{
    QStringList words;
    if (QFileInfo::exists(path)) {
        const QString text = platform::readTextFile(path);
        for (QStringView line : QStringView(text).split(u'\n')) {
            // Splitting at LF leaves the CR of a CRLF line in place, where it would become part of
            // the word.
            if (line.endsWith(u'\r'))
                line.chop(1);
            // Only the test trims: a kept word retains its leading and trailing blanks.
            if (!line.trimmed().isEmpty())
                words << line.toString();
        }
    }
    setWords(std::move(words));
}

void CodeCompletion::setWords(QStringList words)
{
    // Stable, so words that differ only in case keep the order they came in.
    std::stable_sort(words.begin(), words.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    m_words = std::move(words);
}

void CodeCompletion::AddElement(const QString &caption, int group, const QString &detail)
{
    m_elements.append({caption, group, detail});
}

void CodeCompletion::DeleteElement(int group)
{
    m_elements.removeIf([group](const CompletionElement &e) { return e.group == group; });
}

void CodeCompletion::build(QStringView filter, const QStringList &templateNames,
                           const QStringList &tableNodes, QList<CompletionEntry> &out) const
{
    out.clear();
    for (const QString &w : m_words)
        if (matchesPrefix(w, filter))
            out.append({w, {}, EntryKind::Word, -1});
    // Two passes over the same list put the fields ahead of the other elements without sorting;
    // within a pass the order of registration stays.
    for (const CompletionElement &e : m_elements)
        if (e.group == kFieldGroup && matchesPrefix(e.caption, filter))
            out.append({e.caption, e.detail, EntryKind::Field, e.group});
    for (const CompletionElement &e : m_elements)
        if (e.group != kFieldGroup && matchesPrefix(e.caption, filter))
            out.append({e.caption, e.detail, EntryKind::Element, e.group});
    for (const QString &t : templateNames)
        if (matchesPrefix(t, filter))
            out.append({t, kTemplateDetail, EntryKind::Template, -1});
    for (const QString &node : tableNodes) {
        // Compare without copying: most of thousands of tables do not match.
        const qsizetype dot = node.indexOf(u'.');
        const QStringView name = dot < 0 ? QStringView(node) : QStringView(node).sliced(dot + 1);
        if (matchesPrefix(name, filter))
            out.append({dot < 0 ? node : name.toString(), {}, EntryKind::Table, -1});
    }
}

bool matchesPrefix(QStringView text, QStringView filter)
{
    return filter.isEmpty() || text.startsWith(filter, Qt::CaseInsensitive);
}

QString tableNameOfNode(const QString &nodeText)
{
    const qsizetype dot = nodeText.indexOf(u'.');
    return dot < 0 ? nodeText : nodeText.mid(dot + 1);
}

QString smartPrefix(const QString &line, qsizetype column)
{
    // With "from emp; x" and column 7 the bounds run from 5 to 9, which gives "emp;" and, without
    // the punctuation, "emp". Clamping lets a column outside the line count as its nearest end.
    column = std::clamp<qsizetype>(column, 0, line.size());
    qsizetype start = column;
    while (start > 0 && !isBlank(line[start - 1]))
        --start;
    qsizetype end = column;
    while (end < line.size() && !isBlank(line[end]) && line[end] != u'\r' && line[end] != u'\n')
        ++end;
    return removeIgnoredCharacters(line.mid(start, end - start));
}

QString removeIgnoredCharacters(QString word)
{
    // Punctuation around a typed name that no entry is looked up by (the 29 characters).
    static const QString ignored = QStringLiteral(";.,/:'\"<>?~[]{}!`@#$%^&*()_+|");
    word.removeIf([](QChar c) { return ignored.contains(c); });
    return word;
}

QString shortTypeName(int fieldType)
{
    if (fieldType < 0)
        return QStringLiteral("Nil");
    switch (fieldType) {
    case 0:
        return QStringLiteral("Unknown");
    case 1:
    case 23:
    case 24:
        return QStringLiteral("string");
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 14:
    case 25:
    case 37:
        return QStringLiteral("int");
    case 5:
        return QStringLiteral("bool");
    case 6:
        return QStringLiteral("double");
    case 9:
    case 10:
    case 11:
    case 26:
        return QStringLiteral("DateTime");
    case 28:
        return QStringLiteral("bytep[");
    case 36:
        return QStringLiteral("Time");
    default:
        break;
    }
    // These ranges go round the numbers answered above, such as 14, 25, 26 and 28. A number in
    // neither place, 38 for example, gives an empty string.
    if (fieldType == 12 || fieldType == 13 || (fieldType >= 15 && fieldType <= 22) || fieldType == 27 ||
        (fieldType >= 29 && fieldType <= 35))
        return QStringLiteral("byte[]");
    return {};
}

QString templateText(const QString &name)
{
    const QString folder = platform::dataFolder();
    for (const QString &line : platform::readLines(folder + kModulesFile)) {
        const qsizetype colon = line.indexOf(u':');
        // The first colon ends the name, so a name cannot contain one but the file part can.
        if (colon < 0 || QStringView(line).left(colon) != name)
            continue;
        // Joined without a separator, so the data folder's path has to end in one. An index line
        // whose file is gone is passed over and a later line of the same name can still answer.
        const QString file = folder + line.mid(colon + 1);
        if (QFileInfo(file).isFile())
            return platform::readTextFile(file);
    }
    return {};
}

void setTemplateNamesSource(TemplateNamesSource source)
{
    templateSource() = std::move(source);
}

QStringList templateNames()
{
    const TemplateNamesSource &source = templateSource();
    return source ? source() : QStringList();
}

} // namespace editor
