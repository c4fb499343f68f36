/*
 * Shows the statement history as a table with a toolbar and a context menu, on top of a store that
 * holds the rows. The model keeps just a row count and fetches a row from the store when it needs
 * one, so it has to follow the store's signals exactly to stay in step. Clearing and deleting go
 * to the store, and the view hears of them through those signals. Commands on selected rows work
 * with ascending row numbers, which are the same in the view, the model and the store. Statements
 * leave the pane through the sqlUpdate callable.
 */
#include "editor/ui/history_form.h"

#include "app/cfg.h"
#include "app/ui/color_selector.h"
#include "app/ui/main_window.h"
#include "app/web_search.h"
#include "editor/ui/record_tools.h"
#include "platform/folders.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QSet>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace editor {

// m_count is the number of rows the view has been told about. It moves only between a begin and an
// end call, so for a moment it can differ from the store's own count.
HistoryModel::HistoryModel(HistoryStore *store, QObject *parent) : QAbstractTableModel(parent), m_store(store)
{
    // The rows stay in the store: a copy here would make every delete copy the whole history.
    m_count = store->count();
    connect(store, &HistoryStore::appended, this, [this] {
        // A reload may have counted the row already.
        if (m_count >= m_store->count())
            return;
        // The new row goes last: with 4 rows it gets index 4, and the count becomes 5.
        beginInsertRows({}, m_count, m_count);
        ++m_count;
        endInsertRows();
    });
    // A removal comes as two signals, and the begin and end calls must pair up across them. The
    // range is inclusive, so rows 2 to 4 lower the count by 3.
    connect(store, &HistoryStore::aboutToRemove, this, [this](int first, int last) {
        beginRemoveRows({}, first, last);
        m_count -= last - first + 1;
    });
    connect(store, &HistoryStore::removed, this, [this] { endRemoveRows(); });
    // A reset makes the view drop its selection and everything it remembers about rows, so the
    // count can simply be read afresh.
    connect(store, &HistoryStore::reloaded, this, [this] {
        beginResetModel();
        m_count = m_store->count();
        endResetModel();
    });
    // Rows the store did not take are marked as such, and lose the mark once it takes them.
    connect(store, &HistoryStore::savedChanged, this, [this] {
        // The connection is queued, so this runs later from the event loop and uses the count of
        // that moment. With no rows there is no valid index to report.
        if (m_count > 0)
            emit dataChanged(index(0, 0), index(m_count - 1, 4),
                             {Qt::DisplayRole, Qt::ToolTipRole, Qt::ForegroundRole});
    }, Qt::QueuedConnection);
}

// Stores the text and reports a repaint for rows first to last; a negative or too large last means
// the final row. With 10 rows, 3 and -1 give rows 3 to 9, while 12 and 20 give row 9 alone. The
// inner max keeps the clamp's bounds in order when the table is empty and last is -1.
void HistoryModel::setSearch(const QString &text, int first, int last)
{
    m_search = text;
    const int end = m_count - 1;
    last = last < 0 || last > end ? end : last;
    first = std::clamp(first, 0, std::max(0, last));
    if (m_count > 0)
        emit dataChanged(index(first, 0), index(last, 4), {Qt::BackgroundRole});
}

// No change is signalled, so rows already on screen keep their old colours until something
// repaints them.
void HistoryModel::setColors(const QColor &first, const QColor &second, const QColor &found)
{
    m_first = first;
    m_second = second;
    m_found = found;
}

// The table is flat: a valid parent is a row, and rows have no children. Without this check the
// tree view would find the whole history again below each row.
int HistoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }
int HistoryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 5; }

// Draws the icon for a type on first request and keeps it for the rest of the run, as painting
// asks for it again and again. An unknown type gets a grey square with its first letter. ERROR
// gets a circle with an exclamation mark, which tells it from EXEC, whose letter is also E.
QIcon HistoryModel::typeIcon(const QString &type)
{
    static QHash<QString, QIcon> icons;
    if (auto it = icons.constFind(type); it != icons.constEnd())
        return *it;
    static const QHash<QString, QColor> colours{
        {"EXEC", QColor(0x8E, 0x44, 0xAD)},   {"DDL", QColor(0x27, 0x6F, 0xBF)},  {"INSERT", QColor(0x2E, 0x9E, 0x4F)},
        {"DELETE", QColor(0xC0, 0x39, 0x2B)}, {"UPDATE", QColor(0xE6, 0x7E, 0x22)}, {"SELECT", QColor(0x16, 0xA0, 0x85)},
        {"ERROR", QColor(0xE7, 0x4C, 0x3C)},  {"MERGE", QColor(0xD3, 0x54, 0x00)}, {"TCL", QColor(0x7F, 0x8C, 0x8D)},
        {"DCL", QColor(0x34, 0x49, 0x5E)},    {"PLAN", QColor(0xB7, 0x95, 0x0B)}};
    const QColor c = colours.value(type, QColor(0xAA, 0xAA, 0xAA));
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(c.darker(140));
    if (type == "ERROR")
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    else
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(2, 2, 12, 12), Qt::AlignCenter, type == "ERROR" ? "!" : type.left(1));
    icons.insert(type, QIcon(pm));
    return icons.value(type);
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // The test uses m_count and not the store's count, so a row the view has not been told about
    // yet is not served.
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const HistoryRow r = m_store->row(index.row());
    // Unsaved rows form one block at the end of the history, so a single boundary index is enough
    // to tell them apart.
    const bool unsaved = index.row() >= m_store->unsavedFrom();
    switch (role) {
    case Qt::DisplayRole: {
        if (index.column() == 0 && unsaved)
            return r.caption + QStringLiteral(" (not saved)");
        const QString t = index.column() == 0 ? r.caption : r.sub.value(index.column() - 1);
        // Column 0 is the caption and column n is sub[n - 1]; a missing field shows as empty. The
        // SQL column is flattened to one line and cut at 500 characters, which keeps rows at the
        // single height the view assumes.
        return index.column() == 1 ? QString(t).replace('\n', ' ').replace('\r', ' ').left(500) : t;
    }
    case Qt::ToolTipRole:
        // On an unsaved row the write error takes the place of the statement's tooltip, in every
        // column.
        if (unsaved)
            return m_store->writeError();
        return index.column() == 1 ? r.sql().left(2000) : QVariant();
    case Qt::ForegroundRole:
        return unsaved ? QVariant(QBrush(Qt::darkRed)) : QVariant();
    case Qt::DecorationRole:
        return index.column() == 0 ? typeIcon(r.type()) : QVariant();
    case Qt::BackgroundRole:
        // The search is case-sensitive and looks at the full statement, not the shortened text on
        // display. An empty search must be ruled out first, because every string contains the
        // empty one.
        if (!m_search.isEmpty() && r.sql().contains(m_search))
            return QBrush(m_found);
        return QBrush(index.row() % 2 ? m_first : m_second);
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation o, int role) const
{
    // The order must match data(): the caption first, then the entries of sub.
    static const char *titles[] = {"Timestamp", "SQL Text", "Type", "Result", "Connection"};
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return titles[section];
    return {};
}

THistoryForm::THistoryForm(HistoryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new HistoryModel(store, this)), m_list(new QTreeView(this))
{
    setObjectName("HistoryFormPane");
    confirm = [this](const QString &q) {
        return QMessageBox::question(this, "History", q, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    sqlUpdate = [](const QString &text, const QString &connection) {
        if (app::TAForm *f = app::TAForm::instance())
            f->SQLUpdate(text, connection);
    };
    // These colours stay in force when there is no main window to supply others.
    bool on = true;
    int first = 16777215, selected = 15780518, last = 15793151;
    if (app::TAForm *f = app::TAForm::instance())
        f->GetColors(on, first, selected, last);
    // The order differs from GetColors: the selected colour goes last here, because the model uses
    // it to mark search hits.
    m_model->setColors(app::TColorSelector::toQColor(first), app::TColorSelector::toQColor(last),
                       app::TColorSelector::toQColor(selected));

    m_list->setObjectName("HistoryList");
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    // The view measures one row and uses that height for all, which keeps a long history quick to
    // lay out. It relies on no cell having several lines.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->header()->resizeSection(0, 230);
    m_list->header()->resizeSection(1, 420);
    m_list->header()->resizeSection(2, 70);
    m_list->header()->resizeSection(3, 160);

    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(16, 16));
    // Builds an action whose handler runs through the main window's guarded() when there is one,
    // and directly otherwise. The toolbar and the menu share the same action objects.
    auto make = [this](QStyle::StandardPixmap icon, const QString &caption, const QString &hint, auto fn) {
        auto *a = new QAction(style()->standardIcon(icon), caption, this);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        connect(a, &QAction::triggered, this, [fn] {
            if (app::TAForm *f = app::TAForm::instance())
                f->guarded(fn);
            else
                fn();
        });
        return a;
    };
    QAction *openSql = make(QStyle::SP_ArrowForward, "Open as SQL", {}, [this] { HistorySQL(); });
    QAction *clear = make(QStyle::SP_TrashIcon, "Clear", "Clear history", [this] { HistoryClear(); });
    QAction *del = make(QStyle::SP_DialogDiscardButton, "Delete", {}, [this] { HistoryDelete(); });
    QAction *save = make(QStyle::SP_DialogSaveButton, "Save", "Save history to file", [this] {
        const QString f = QFileDialog::getSaveFileName(
            this, "Save", QString(),
            "SQL Script (*.sql);;Text file (*.txt);;List (*.lst);;All supported (*.txt *.lst *.sql *.ora);;"
            "All files (*);;Ora files (*.ora)");
        // A name typed without an extension gets one: "log" becomes "log.SQL", while "log.txt" is
        // kept. A cancelled dialog returns an empty name and nothing is saved.
        if (!f.isEmpty())
            HistorySave(QFileInfo(f).suffix().isEmpty() ? f + ".SQL" : f);
    });
    QAction *print = make(QStyle::SP_FileDialogDetailedView, "Print history", {}, [this] {
        QStringList lines;
        for (const HistoryRow &r : m_store->rows())
            lines << (QStringList{r.caption} + r.sub).join(' ');
        QPrinter printer;
        QTextDocument doc(lines.join("\r\n"));
        doc.print(&printer);
    });
    QAction *copy = make(QStyle::SP_DialogApplyButton, "Copy SQL script", "Copy SQL script to clipboard",
                         [this] { HistoryCopySQL(); });
    QAction *copyResult = make(QStyle::SP_DialogApplyButton, "Copy result", "Copy result to clipboard",
                               [this] { HistoryCopyResult(); });
    QAction *search = make(QStyle::SP_FileDialogContentsView, "Select item", {}, [this] {
        bool ok = false;
        const QString t =
            QInputDialog::getText(this, "Find in history", "Enter text to search:", QLineEdit::Normal, m_model->search(), &ok);
        // Cancelling searches again for the current text, so the marks stay; accepting an empty
        // text removes them.
        Find(ok ? t : m_model->search());
    });
    QAction *analyze = make(QStyle::SP_FileDialogInfoView, "Analyze", {},
                            [this] { TInfo::showText(this, m_store->analyze()); });
    QAction *count = make(QStyle::SP_FileDialogInfoView, "Calculate count", {}, [this] {
        QMessageBox::information(this, "History", QString("Record count : %1").arg(m_store->count()));
    });
    QAction *deleteAll = make(QStyle::SP_DialogDiscardButton, "Delete all exclude current", {},
                              [this] { HistoryDeleteAll(); });
    QAction *web = make(QStyle::SP_CommandLink, "Search on web", {}, [this] {
        const QList<int> rows = selectedRows();
        if (!rows.isEmpty())
            app::WebSearch(m_model->row(rows.first()).result());
    });
    for (QAction *a : {clear, save, print, copy, search, analyze, openSql})
        bar->addAction(a);
    auto *menu = new QMenu(this);
    menu->addAction(openSql);
    menu->addSeparator();
    menu->addActions({clear, del, save});
    menu->addSeparator();
    menu->addAction(count);
    menu->addSeparator();
    menu->addActions({copy, copyResult});
    menu->addSeparator();
    menu->addAction(deleteAll);
    menu->addSeparator();
    menu->addAction(web);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &p) { menu->popup(m_list->viewport()->mapToGlobal(p)); });
    // A double click passes on the row's own connection, unlike "Open as SQL", which may join
    // statements from several connections and so names none.
    connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) {
        const HistoryRow &r = m_model->row(i.row());
        sqlUpdate(r.sql(), r.connection());
    });
    connect(m_list, &QTreeView::clicked, this, [this](const QModelIndex &i) { statusFrom(i.row()); });
    // The model connected to this signal earlier, in its own constructor, and Qt calls slots in
    // the order of connection. So rowCount() already includes the new row here; the other way
    // round, the status would describe the row before it.
    connect(m_store, &HistoryStore::appended, this, [this] {
        statusFrom(m_model->rowCount() - 1);
        m_list->scrollToBottom();
    });

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    lay->addWidget(m_list);
}

// The selection model gives no useful order, so the rows are sorted: picking row 7 and then row 2
// yields 2, 7. Callers rely on this when they take the first entry as the topmost row.
QList<int> THistoryForm::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : m_list->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void THistoryForm::Find(const QString &text)
{
    // Only the rows in sight are told: a view walks every row of a changed range, and the others
    // read the search text when they are painted.
    const QModelIndex top = m_list->indexAt(QPoint(0, 0));
    const QModelIndex bottom = m_list->indexAt(QPoint(0, m_list->viewport()->height() - 1));
    // When the rows end above the bottom edge there is no index there, and -1 lets setSearch run
    // to the last row.
    m_model->setSearch(text, top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : -1);
    m_list->viewport()->update();
}

// Joins the selected statements from top to bottom, each followed by the delimiter and a line
// break: "select 1" and "select 2" give "select 1;", then "select 2;". No selection gives an empty
// text, which HistorySQL takes as nothing to do.
QString THistoryForm::openAsSql() const
{
    const QString delimiter = app::cfg().GetString("SQLDelimiter", ";");
    QString text;
    for (int r : selectedRows())
        text += m_model->row(r).sql() + delimiter + "\r\n";
    return text;
}

void THistoryForm::HistorySQL()
{
    const QString text = openAsSql();
    if (!text.isEmpty())
        sqlUpdate(text, QString());
}

void THistoryForm::HistoryClear()
{
    if (!confirm("Clear history?"))
        return;
    m_store->clear();
    // The tooltip still quotes the result of a row that is now gone.
    m_list->setToolTip(QString());
}

void THistoryForm::HistoryDelete()
{
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty() && confirm("Delete selected?"))
        m_store->removeRows(rows);
}

void THistoryForm::HistoryDeleteAll()
{
    const QList<int> keep = selectedRows();
    // With nothing selected there is no row to keep, and going on would delete the whole history.
    if (keep.isEmpty())
        return;
    // A set keeps the lookup cheap in the loop over all rows. With 5 rows and 1 and 3 selected,
    // rows 0, 2 and 4 are dropped, in ascending order.
    const QSet<int> kept(keep.begin(), keep.end());
    QList<int> drop;
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (!kept.contains(i))
            drop << i;
    m_store->removeRows(drop);
    // The kept rows stay selected.
    m_list->selectAll();
}

void THistoryForm::HistorySave(const QString &file)
{
    QFile::remove(file);
    QStringList lines;
    // Fields are joined as they are stored, so a statement with line breaks spreads its row over
    // several lines of the file.
    for (const HistoryRow &r : m_store->rows())
        lines << (QStringList{r.caption} + r.sub).join('\t');
    platform::writeLines(file, lines);
}

// Takes the topmost selected row only; with no selection the clipboard keeps its contents.
void THistoryForm::HistoryCopySQL()
{
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(m_model->row(rows.first()).sql());
}

void THistoryForm::HistoryCopyResult()
{
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(m_model->row(rows.first()).result());
}

// Puts a row's result in the list's tooltip and the main window's status. The number in brackets
// is the size of the history, not the row's position: any row out of 5 reads "(5) Result : ...". A
// row outside the table is ignored.
void THistoryForm::statusFrom(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString text = QString("(%1) Result : %2").arg(m_model->rowCount()).arg(m_model->row(row).result());
    m_list->setToolTip(text);
    if (app::TAForm *f = app::TAForm::instance())
        f->SetStatus(text);
}

void THistoryForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F1) {
        app::TAForm *f = app::TAForm::instance();
        // F1 looks up the main window's status text, which is where statusFrom puts the result of
        // the row last clicked or added. The key is used up here and does not reach the base
        // class.
        app::WebSearch(selectedRows().isEmpty() || !f ? QString() : f->statusText());
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace editor
