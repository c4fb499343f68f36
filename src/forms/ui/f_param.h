#pragma once
// The "Parameters" pane: lists and edits the parameters of the active SQL editor, loads and saves
// them as a list file, and writes an INSERT that uses them all.

#include "db/param_set.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QToolBar;
class QTreeWidget;

namespace editor {
class TSQLForm;
}

namespace forms {

class TFParam : public QWidget
{
    Q_OBJECT
public:
    explicit TFParam(QWidget *parent = nullptr);

    // The editor whose parameters the pane shows; by default the main window's active SQL editor.
    std::function<editor::TSQLForm *()> owner;
    // Questions the pane asks (tests answer them). askText: false when cancelled.
    std::function<bool(const QString &title, const QString &label, QString &value)> askText;
    // A file to open (`save` false) or to write; empty when cancelled.
    std::function<QString(bool save, const QString &filter)> askFile;
    std::function<void(const QString &message)> showError;
    // Opens a script in a new editor (the main window's SQLUpdate).
    std::function<void(const QString &sql)> openScript;
    // The table of "Generate SQL" as SQL; by default the tree's current table, quoted.
    std::function<QString()> tableName;

    // Rebuilds the list from the owner's parameters (and the loaded rows not linked yet).
    void SQLUpdateParam();

    QTreeWidget *list() const { return ParamBox; }
    QComboBox *types() const { return Types; }
    QToolBar *toolBar() const { return m_bar; }
    // The kind the type list chooses.
    db::ParamKind chosenKind() const;

    // Commands.
    void ParamAddExecute();
    void AddCLOBExecute();
    void AddBLOBExecute();
    void ParamDeleteExecute();
    void ParamClearExecute();
    void ParamUpdateExecute() { SQLUpdateParam(); }
    void ParamChangeNameExecute();
    void ParamEditValueExecute();
    void ParamGenerateExecute();
    void LoadParamExecute();
    void SaveParamExecute();
    void LinkParamsExecute();

    static constexpr const char *kLoadFilter =
        "All Files (*);;Pictures (*.jpg *.bmp);;Videos (*.avi *.flv *.wmv);;Audio (*.mp3 *.wma);;"
        "Text (*.txt);;Documents (*.doc *.rtf)";
    static constexpr const char *kSaveFilter = "Text (*.txt);;All Files (*)";
    static constexpr const char *kInsertText = "insert into %1 values (%2);";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addCommand(const char *name, const QString &hint, int icon, void (TFParam::*handler)());
    void addFileParam(db::ParamKind kind);
    // Runs a command on the owner's parameters: errors are shown, the list is rebuilt after.
    void change(const std::function<void(db::ParamSet &)> &work);
    void ownerMayHaveChanged();
    QList<QStringList> listRows() const;
    int selectedRow() const;

    QToolBar *m_bar;
    QComboBox *Types;
    QTreeWidget *ParamBox;
    QList<QAction *> m_commands;
    // Rows of loaded files, shown after the parameters until they are linked.
    QList<QStringList> m_loaded;
    QPointer<editor::TSQLForm> m_shownOwner;
};

} // namespace forms
