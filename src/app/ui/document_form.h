#pragma once
// The base of every document window that a tab of the main window holds: SQL editor, table viewer,
// object description and generated form. The main window talks to documents only through this.

#include <QWidget>

namespace app {

enum class DocKind { Form = 0, SQL = 1, Description = 2, Table = 3 };

// Why a document is asked to close: its tab alone, or the whole program.
enum class CloseReason { Tab, Exit };

class TDocumentForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDocumentForm(DocKind kind, QWidget *parent = nullptr) : QWidget(parent), m_kind(kind) {}

    DocKind kind() const { return m_kind; }

    // The user-given tab name; shown as the caption when set.
    virtual QString GetNote() const { return m_note; }
    virtual void SetNote(const QString &note)
    {
        m_note = note;
        UpdateTabCaption();
    }
    // The connection profile the document works on (empty for a description).
    virtual QString GetDBName() const { return {}; }
    virtual void setConnectionName(const QString &) {}
    virtual void UpdateConnectionList() {}
    // Opens the document's connection with another login (this connection only).
    virtual void connectAs(const QString &, const QString &) {}
    // The caption the tab shows.
    virtual QString tabCaption() const = 0;
    void UpdateTabCaption() { emit captionChanged(); }

    // SQL editor: the whole text, the working text (selection or whole text), the file.
    virtual QString text() const { return {}; }
    virtual void setText(const QString &) {}
    virtual QString workingText() const { return text(); }
    virtual QString fileName() const { return {}; }
    virtual void setFileName(const QString &) {}
    // Loads a file into the document (only the start of one too big to edit, read-only).
    virtual void loadFile(const QString &) {}
    // Only the start of its file is shown: the record keeps the file's name, never this text.
    virtual bool showsFileStartOnly() const { return false; }
    // The text differs from what its file holds (or it has no file and some text).
    virtual bool isChanged() const { return false; }
    virtual void save() {}
    // Asked before the document closes; false keeps it open (the user cancelled or a save failed).
    virtual bool queryClose(CloseReason) { return true; }
    // True when queryClose(Exit) kept unsaved work for the next start.
    virtual bool keptAtExit() const { return false; }
    // Counts the content as changed (closing it will ask).
    virtual void markUnsaved() {}
    // Table viewer: the table it shows.
    virtual QString tableName() const { return {}; }
    virtual void openTable(const QString &) {}
    // Description: its text.
    virtual QString descText() const { return {}; }
    virtual void setDescText(const QString &) {}

signals:
    void captionChanged();
    // Text or other recorded content changed (the open-tabs record is written soon after).
    void contentChanged();

private:
    DocKind m_kind;
    QString m_note;
};

} // namespace app
