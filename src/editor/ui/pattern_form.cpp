/*
 * Shows the stored templates and snapshots as a tree with two branches and runs the commands on
 * them. A command that changes something reads the current item or the active editor, asks through
 * the replaceable callbacks, alters m_store and then calls Reload, which rebuilds the whole tree
 * from the store. Choosing an item fills the preview pane, and Insert hands on the text of that
 * pane. Two item roles tie a node back to the store: the kind decides what a command may do with
 * it, and the line finds the template's entry again.
 */
#include "editor/ui/pattern_form.h"

#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace editor {

TPatternForm::TPatternForm(const QString &dataFolder, QWidget *parent) : QWidget(parent), m_store(dataFolder)
{
    setObjectName("PatternForm");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    lay->addWidget(bar);
    auto *split = new QSplitter(Qt::Vertical, this);
    m_tree = new QTreeWidget(split);
    m_tree->setObjectName("CodeTree");
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view = new QPlainTextEdit(split);
    m_view->setObjectName("CodeView");
    m_view->setReadOnly(true);
    lay->addWidget(split, 1);

    // Makes one command. The call goes through guarded, so that an exception ends in a message
    // instead of passing through Qt's signal code. Adding the action to the form itself is what
    // lets its shortcut work while the form or one of its children has the focus.
    auto act = [this](const QString &name, const QString &caption, const QString &hint, void (TPatternForm::*op)()) {
        auto *a = new QAction(caption, this);
        a->setObjectName(name);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        connect(a, &QAction::triggered, this, [this, op] { guarded([&] { (this->*op)(); }); });
        addAction(a);
        return a;
    };
    QAction *add = act("AddModules", "New template", "Create new template", &TPatternForm::AddModules);
    add->setShortcut(QKeySequence("Ctrl+N"));
    add->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction *del = act("Delete", "Delete template", {}, &TPatternForm::Delete);
    QAction *ren = act("Rename", "Rename template", {}, &TPatternForm::Rename);
    ren->setShortcut(QKeySequence("F2"));
    ren->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction *find = act("FindInTemplate", "Find in template", {}, &TPatternForm::FindInTemplate);
    QAction *ins = act("OkClick", "Insert template to SQL Editor", {}, &TPatternForm::Insert);
    QAction *snap = act("CreateSnapshot", "Create snapshot", "Create new snapshot", &TPatternForm::CreateSnapshot);
    QAction *clear = act("Clear", "Clear templates", {}, &TPatternForm::Clear);
    QAction *reload = act("Reload", "Reload", "Refresh list", &TPatternForm::Reload);
    QAction *expand = act("TreeExpand", "Expand all", {}, &TPatternForm::Reload);
    // act connects a member of this form in every case. That connection is dropped here, so the
    // action drives the tree alone and does not rebuild it as well.
    disconnect(expand, nullptr, this, nullptr);
    connect(expand, &QAction::triggered, m_tree, &QTreeWidget::expandAll);
    QAction *collapse = act("TreeColapse", "Collapse all", {}, &TPatternForm::Reload);
    disconnect(collapse, nullptr, this, nullptr);
    connect(collapse, &QAction::triggered, m_tree, &QTreeWidget::collapseAll);

    auto *drop = new QMenu(this);
    drop->addActions({clear, expand, collapse, reload});
    auto *addButton = new QToolButton(bar);
    addButton->setDefaultAction(add);
    addButton->setMenu(drop);
    addButton->setPopupMode(QToolButton::MenuButtonPopup);
    bar->addWidget(addButton);
    bar->addActions({del, ren, find, ins, snap});
    auto *popup = new QMenu(this);
    popup->addActions({add, ren, del, clear, snap, reload});
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &p) { popup->popup(m_tree->viewport()->mapToGlobal(p)); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *i) { preview(i); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { guarded([this] { Insert(); }); });

    // Cancel gives nullopt, while OK on an empty line gives an empty string, so callers can tell
    // the two apart.
    ask = [this](const QString &title, const QString &label, const QString &initial) -> std::optional<QString> {
        bool ok = false;
        const QString s = QInputDialog::getText(this, title, label, QLineEdit::Normal, initial, &ok);
        return ok ? std::optional<QString>(s) : std::nullopt;
    };
    confirm = [this](const QString &q) {
        return QMessageBox::question(this, "Confirm", q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    tell = [this](const QString &m) { QMessageBox::information(this, "Info", m); };
    Reload();
}

// Shows the text of a std::exception through tell; exceptions of other types pass on to the
// caller.
void TPatternForm::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        tell(QString::fromUtf8(e.what()));
    }
}

// Rebuilds at each showing, so changes made to the store while the pane was hidden are seen. The
// items are new afterwards, so the former selection is gone.
void TPatternForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    Reload();
}

// Deletes every item first, so no QTreeWidgetItem pointer may be used after a call. "Templates"
// has to stay the first top-level item, with its children in the store's order, because Find and
// GetTemplates go by topLevelItem(0) and Find by the child's position.
void TPatternForm::Reload()
{
    const QStyle *st = style();
    m_tree->clear();
    auto *templates = new QTreeWidgetItem(m_tree, {"Templates"});
    templates->setData(0, kKindRole, Root);
    templates->setIcon(0, st->standardIcon(QStyle::SP_DirIcon));
    QString warning;
    try {
        warning = m_store.checkIndex();
    } catch (const std::exception &e) {
        warning = QString::fromUtf8(e.what());
    }
    // Queued, because Reload also runs in the constructor and in showEvent, where a message box
    // would hold up the building of the tree halfway. The warning appears once control is back in
    // the event loop.
    if (!warning.isEmpty())
        QMetaObject::invokeMethod(this, [this, warning] { tell(warning); }, Qt::QueuedConnection);
    for (const TemplateEntry &e : m_store.templates()) {
        auto *n = new QTreeWidgetItem(templates, {e.name});
        n->setData(0, kKindRole, e.exists ? Template : MissingTemplate);
        n->setData(0, kLineRole, e.line);
        n->setIcon(0, st->standardIcon(e.exists ? QStyle::SP_FileIcon : QStyle::SP_MessageBoxWarning));
    }
    templates->setExpanded(true);
    auto *snaps = new QTreeWidgetItem(m_tree, {"Snapshots"});
    snaps->setData(0, kKindRole, Root);
    snaps->setIcon(0, st->standardIcon(QStyle::SP_DirIcon));
    for (const QString &s : m_store.snapshots()) {
        auto *n = new QTreeWidgetItem(snaps, {s});
        n->setData(0, kKindRole, Snapshot);
        n->setIcon(0, st->standardIcon(QStyle::SP_FileDialogDetailedView));
    }
    snaps->setExpanded(true);
}

QTreeWidgetItem *TPatternForm::current() const { return m_tree->currentItem(); }

// Finds the store's entry by the line kept in the item, not by the shown name, so two templates of
// the same name stay apart. Gives nothing for no item, a root, a snapshot, or a line the store
// does not list any more.
std::optional<TemplateEntry> TPatternForm::entryOf(QTreeWidgetItem *item) const
{
    if (!item)
        return std::nullopt;
    const int kind = item->data(0, kKindRole).toInt();
    if (kind != Template && kind != MissingTemplate)
        return std::nullopt;
    const int line = item->data(0, kLineRole).toInt();
    for (const TemplateEntry &e : m_store.templates())
        if (e.line == line)
            return e;
    return std::nullopt;
}

void TPatternForm::preview(QTreeWidgetItem *item)
{
    if (!item || item->data(0, kKindRole).toInt() == Root) {
        m_view->clear();
        return;
    }
    if (item->data(0, kKindRole).toInt() == Snapshot) {
        // No separator is added here, so snapshotDir() has to end in one.
        m_view->setPlainText(TemplateStore::preview(m_store.snapshotDir() + item->text(0)));
        return;
    }
    const auto e = entryOf(item);
    // The entry's file is taken relative to the folder of the index. With an index at
    // /data/sql/list.txt, section('/', 0, -2) leaves /data/sql, and a file a.sql is read from
    // /data/sql/a.sql.
    m_view->setPlainText(e && e->exists ? TemplateStore::preview(m_store.indexFile().section('/', 0, -2) + "/" + e->file)
                                        : QStringLiteral("File not found "));
}

void TPatternForm::AddModules()
{
    // An unset callback counts the same as no open editor.
    const auto text = editorText ? editorText() : std::nullopt;
    if (!text) {
        tell("Open an SQL editor with the text of the new template first.");
        return;
    }
    const auto name = ask("New item", "Enter name", QString());
    if (name)
        m_store.add(*name, *text);
    Reload();
}

// The tests run from left to right, so a root or an empty selection does not bring up the
// question. A template whose file is missing can be deleted too, since entryOf accepts both
// template kinds.
void TPatternForm::Delete()
{
    QTreeWidgetItem *item = current();
    if (!item || item->data(0, kKindRole).toInt() == Root || !confirm("Delete selected?"))
        return;
    if (item->data(0, kKindRole).toInt() == Snapshot)
        m_store.removeSnapshot(item->text(0));
    else if (const auto e = entryOf(item))
        m_store.remove(*e);
    Reload();
}

void TPatternForm::Rename()
{
    QTreeWidgetItem *item = current();
    if (!item || item->data(0, kKindRole).toInt() == Root)
        return;
    const auto name = ask("Rename", "Enter new name", item->text(0));
    // Cancel and an unchanged name both leave before the store is touched.
    if (!name || *name == item->text(0))
        return;
    if (item->data(0, kKindRole).toInt() == Snapshot)
        m_store.renameSnapshot(item->text(0), *name);
    else if (const auto e = entryOf(item))
        m_store.rename(*e, *name);
    Reload();
}

void TPatternForm::Clear()
{
    if (!confirm("Clear all?"))
        return;
    m_store.clear();
    Reload();
}

// Passes on what the preview pane holds, not a fresh read from the store, so it relies on preview
// having run when the item became current. Snapshots can be inserted as well. A template without
// its file is refused, because its pane holds only the "not found" notice.
void TPatternForm::Insert()
{
    QTreeWidgetItem *item = current();
    if (!item || item->data(0, kKindRole).toInt() == Root || item->data(0, kKindRole).toInt() == MissingTemplate)
        return;
    if (insert)
        insert(m_view->toPlainText());
}

void TPatternForm::FindInTemplate()
{
    const auto text = ask("Find in tree", "Enter text to find", QString());
    if (text && !text->isEmpty())
        Find(*text);
}

// The store's result is used as a child position under "Templates": 2 selects the third one. A
// negative result, or one beyond the children the tree has now, is told as not found. Selecting
// the item also fills the preview through currentItemChanged.
void TPatternForm::Find(const QString &text)
{
    const int i = m_store.find(text);
    QTreeWidgetItem *root = m_tree->topLevelItem(0);
    if (i < 0 || !root || i >= root->childCount()) {
        tell("Text not found");
        return;
    }
    m_tree->setCurrentItem(root->child(i));
}

void TPatternForm::CreateSnapshot()
{
    const auto text = editorText ? editorText() : std::nullopt;
    if (!text) {
        tell("Open an SQL editor first.");
        return;
    }
    const QString file = m_store.createSnapshot(*text);
    // Comes before the message, which is modal by default, so the new snapshot is already in the
    // tree while the user reads it.
    Reload();
    tell("Snapshot " + file.section('/', -1) + " created! ");
}

// Reads the names from the tree and not from the store, so it gives the list as of the last
// Reload, templates with a missing file included.
QStringList TPatternForm::GetTemplates() const
{
    QStringList out;
    if (QTreeWidgetItem *root = m_tree->topLevelItem(0))
        for (int i = 0; i < root->childCount(); ++i)
            out << root->child(i)->text(0);
    return out;
}

} // namespace editor
