#pragma once
// The template index ("Modules.lst": one "name:file" line per template, files "fileN.sql" in the
// data folder) and the snapshot folder. Every command acts on one index line, never on a name.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace editor {

struct TemplateEntry {
    int line = 0;     // index line, from 0
    QString name;
    QString file;     // file name in the data folder; empty for a line without ":"
    bool exists = false;
};

inline constexpr const char *kTemplateNameText = "A template name cannot be empty or contain \":\".";
inline constexpr const char *kNotAFileName = "Not a file name: %1";
inline constexpr qsizetype kPreviewLimit = 10 * 1024 * 1024;

class TemplateStore
{
public:
    // `folder` ends with "/": the data folder.
    explicit TemplateStore(const QString &folder);

    QString indexFile() const;
    QString snapshotDir() const { return m_folder + "snapshot/"; }
    bool hasIndex() const;
    // Sets a damaged index (binary bytes, a file part that is a path) aside as
    // "Modules.lst.damaged-<stamp>" and returns the warning; empty when the index is sound or absent.
    // Throws when a damaged index cannot be set aside or an index cannot be read.
    QString checkIndex();
    QList<TemplateEntry> templates() const;
    // Snapshot file names in listing order.
    QStringList snapshots() const;

    // Each throws with the reason and changes nothing when it fails.
    TemplateEntry add(const QString &name, const QString &text);
    void remove(const TemplateEntry &entry);
    void rename(const TemplateEntry &entry, const QString &newName);
    void clear();
    void removeSnapshot(const QString &name);
    // The new name gets ".snp"; an existing name is refused.
    QString renameSnapshot(const QString &name, const QString &newName);
    // Writes a new snapshot ("_1", "_2" … when the name is taken); its path.
    QString createSnapshot(const QString &text, const QDateTime &when = QDateTime::currentDateTime());

    // The first template (with its file) whose name or text holds `text`, case-sensitive; -1 for none.
    int find(const QString &text) const;
    // The preview text: at most 10 MB; "File not found " for a missing file.
    static QString preview(const QString &path);

    static void checkName(const QString &name);

private:
    QStringList indexLines() const;
    void writeIndex(const QStringList &lines);
    QString m_folder;
};

} // namespace editor
