#pragma once
// Code completion's data: the word list, the elements other windows register, and the list built
// for a typed prefix. No widgets: the window gives the tree's table nodes as plain texts.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace editor
{

// The Options setting that opens the list while typing (its default is the Options window's).
inline constexpr const char *kSmartAutoComplete = "SmartAutoComplete";

inline constexpr const char *kWordListFile = "Template.lst"; // program folder
inline constexpr const char *kModulesFile = "Modules.lst";   // data folder
inline constexpr const char *kTemplateDetail = "Template";
// The group (and icon) the table window registers its columns under.
inline constexpr int kFieldGroup = 163;

// In the order the list shows them; Column only in the list after "alias.".
enum class EntryKind { Word, Field, Element, Template, Table, Column };

struct CompletionEntry {
    QString text;
    QString detail;
    EntryKind kind = EntryKind::Word;
    int image = -1; // the group of an element
};

struct CompletionElement {
    QString caption;
    int group = 0;
    QString detail;
};

class CodeCompletion
{
public:
    // One entry per non-blank line, sorted ignoring case; a missing file gives none.
    void loadWordList(const QString &path);
    void setWords(QStringList words);
    const QStringList &TemplatesList() const { return m_words; }

    void AddElement(const QString &caption, int group, const QString &detail = {});
    // Removes every element of the group.
    void DeleteElement(int group);
    void Clear() { m_elements.clear(); }
    void BeginUpdate() { ++m_updating; }
    void EndUpdate() { m_updating = m_updating > 0 ? m_updating - 1 : 0; }
    bool updating() const { return m_updating > 0; }
    const QList<CompletionElement> &ElementsList() const { return m_elements; }

    // The entries beginning with `filter` (any case; empty takes all): words, field elements,
    // other elements, template names, then tables. `tableNodes` are the texts of the tables
    // category's children; the owner prefix up to the first "." is dropped. No sorting, no
    // removal of duplicates. `out` is replaced.
    void build(QStringView filter, const QStringList &templateNames, const QStringList &tableNodes,
               QList<CompletionEntry> &out) const;

private:
    QStringList m_words;
    QList<CompletionElement> m_elements;
    int m_updating = 0;
};

bool matchesPrefix(QStringView text, QStringView filter);
// "OWNER.TABLE" gives "TABLE"; a text without "." stays whole.
QString tableNameOfNode(const QString &nodeText);

// The prefix an editor's caret gives with smart completion: the word around `column` of `line`,
// bounded by the nearest blanks, without the punctuation characters no name is typed with.
QString smartPrefix(const QString &line, qsizetype column);
QString removeIgnoredCharacters(QString word);

// The table window's short name of a field type number; a negative number means no field.
QString shortTypeName(int fieldType);

// The text of the template named `name`: the first line of the data folder's index whose name
// matches exactly and whose file exists. Empty when none.
QString templateText(const QString &name);

// Where template names come from; the templates window sets it. None until then.
using TemplateNamesSource = std::function<QStringList()>;
void setTemplateNamesSource(TemplateNamesSource source);
QStringList templateNames();

} // namespace editor
