#pragma once
// "SQL Template": templates and snapshots in one tree, a preview, and insertion of a template
// into a new SQL editor with its placeholders expanded.

#include "app/find_strategy.h"
#include "editor/templates.h"

#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace editor {

class TPatternForm : public QWidget, public app::IFindStrategy
{
    Q_OBJECT
public:
    enum NodeKind { Root = 1, Template, MissingTemplate, Snapshot };
    static constexpr int kKindRole = Qt::UserRole;
    static constexpr int kLineRole = Qt::UserRole + 1;

    explicit TPatternForm(const QString &dataFolder, QWidget *parent = nullptr);

    void Reload();
    void AddModules();
    void Delete();
    void Rename();
    void Clear();
    void Insert();
    void FindInTemplate();
    void Find(const QString &text) override;
    void CreateSnapshot();
    QStringList GetTemplates() const;

    QTreeWidget *tree() const { return m_tree; }
    QPlainTextEdit *view() const { return m_view; }
    TemplateStore &store() { return m_store; }

    // Questions and messages (tests answer them).
    std::function<std::optional<QString>(const QString &title, const QString &label, const QString &initial)> ask;
    std::function<bool(const QString &question)> confirm;
    std::function<void(const QString &message)> tell;
    // The active editor's text for a new template or snapshot; nothing without an editor.
    std::function<std::optional<QString>()> editorText;
    // Opens text in a new SQL editor.
    std::function<void(const QString &text)> insert;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void preview(QTreeWidgetItem *item);
    QTreeWidgetItem *current() const;
    std::optional<TemplateEntry> entryOf(QTreeWidgetItem *item) const;
    void guarded(const std::function<void()> &work);

    TemplateStore m_store;
    QTreeWidget *m_tree;
    QPlainTextEdit *m_view;
};

} // namespace editor
