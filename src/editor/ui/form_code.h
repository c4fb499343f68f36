#pragma once
// The code completion pop-up: one borderless list next to the caret, shared by every SQL editor.
// It filters the editors' keys while it is attached to them.

#include "editor/code_completion.h"
#include "editor/completion_columns.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWidget>
#include <Qsci/qsciscintilla.h>
#include <functional>

class QTreeView;
class QTreeWidgetItem;
class QMenu;
class QKeyEvent;

namespace connections
{
class TConnectCenter;
}

namespace editor
{

class TSQLForm;
class CompletionModel;

class TFormCode : public QWidget
{
    Q_OBJECT
public:
    explicit TFormCode(QWidget *parent = nullptr);
    ~TFormCode() override;

    // The program's one window, made on first use (owned by the main window when there is one).
    static TFormCode *instance();

    // Filters the editor's keys: Ctrl+Space opens the list, the list's keys work while it is
    // open, and a full stop after an alias offers that table's columns. Idempotent.
    void attach(QsciScintilla *editor, std::function<QString()> connectionName);
    // The "Code completion" command on an editor.
    void ShowCompletion(QsciScintilla *editor);

    void SetConnection(const QString &connectionName);
    void UpdateCodeCompletion(const QString &codeEnter);
    void LoadTemplate(const QString &filter);
    // Puts the selected entry in place of the word at the editor's caret.
    void InsertText(const QString &txt);
    // The text of the template the selected entry names.
    QString LoadFromFile() const;
    // Hides the window and forgets the typed prefix.
    void CloseCode();
    // Opens the word list in the user's text editor.
    void Properties();

    void AddElement(const QString &elCaption, int elImageIndex, const QString &subitem = {});
    void DeleteElement(int elImageIndex);
    void Clear();
    void BeginUpdate();
    void EndUpdate();

    CodeCompletion &data() { return m_data; }
    ColumnCache &columnCache() { return m_columns; }
    QTreeView *textList() const { return TextList; }
    const QList<CompletionEntry> &entries() const;
    int selectedRow() const;
    // True while the list offers the columns of one table.
    bool columnMode() const { return m_columnMode; }
    QsciScintilla *activeEditor() const { return m_editor; }

    QString EnteredCode;
    QString Connection;
    bool CodeOpen = false;
    bool Opened = false;

    // The tree node of a connection; the connection pane's by default.
    std::function<QTreeWidgetItem *(const QString &name)> findConnectionNode;
    std::function<bool(const QString &file)> openInEditor;
    std::function<void(const QString &message)> showError;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool editorKeyPress(QsciScintilla *ed, QKeyEvent *k);
    void editorKeyRelease(QsciScintilla *ed, QKeyEvent *k);
    void fullStopTyped(QsciScintilla *ed);
    bool openColumns(QsciScintilla *ed);
    void popUp(QsciScintilla *ed);
    void choose();
    void focusList();
    QStringList tableNodes() const;
    QString connectionOf(QsciScintilla *ed) const;
    void watchCenter();

    QTreeView *TextList;
    CompletionModel *m_model;
    QMenu *m_menu;
    CodeCompletion m_data;
    ColumnCache m_columns;
    QPointer<QsciScintilla> m_editor; // the editor that asked last
    QHash<QsciScintilla *, std::function<QString()>> m_editors;
    QPointer<connections::TConnectCenter> m_center;
    QList<CompletionEntry> m_spare; // the last list's storage, reused by the next rebuild
    QStringList m_columnNames;
    QString m_columnTable;
    bool m_columnMode = false;
    bool m_focusing = false;
    bool m_handingBack = false; // the keyboard is on its way back to the editor
    QSet<int> m_typedLetters; // letter keys pressed as typing and not yet released
};

// Attaches completion to an SQL editor (its constructor calls this); running a statement there
// closes the list.
void attachCompletion(TSQLForm *form);
// The main window's "Code completion": opens the list in the active SQL editor.
void ShowCodeCompletion();

} // namespace editor
