/*
 * Lists the active SQL editor's parameters and lets the user add, edit, delete, load, save and
 * link them. The list joins two sources: the document's own parameters, then rows loaded from
 * files, which stay in the pane until they are linked. Edits go through change(), which finds the
 * document, applies the work, rebuilds the list and reports errors. Lookups of the document,
 * questions, file dialogs and script output run through function members that the constructor
 * fills with defaults. Switching to another document drops the loaded rows.
 */
#include "forms/ui/f_param.h"

#include "app/current_object.h"
#include "app/ui/color_selector.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "connections/profile_dialect.h"
#include "db/error.h"
#include "db/sql_names.h"
#include "editor/ui/sql_form.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace forms {

namespace {

// The Value column shows this much of a long text; the value itself is whole.
constexpr int kShownValue = 1000;

// A file's base name made a parameter name: other characters become "_".
QString nameOfFile(const QString &path)
{
    // "12 rows.v1.txt" has the complete base name "12 rows.v1", which becomes "12_rows_v1" and
    // then "_12_rows_v1", as a name may not start with a digit here.
    QString name = QFileInfo(path).completeBaseName();
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'))
            c = u'_';
    // "$" and "#" are kept inside a name but not accepted as its first character; an empty base
    // name ends up as "_".
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_'))
        name.prepend(u'_');
    return name;
}

} // namespace

TFParam::TFParam(QWidget *parent) : QWidget(parent)
{
    setObjectName("FParam");
    setWindowTitle(tr("Parameters"));
    // Evaluated on each call, so the pane follows whichever editor is active; it gives null
    // without a main window or when the active form is not an SQL editor.
    owner = [] {
        app::TAForm *w = app::TAForm::instance();
        return w ? qobject_cast<editor::TSQLForm *>(w->forms().GetSQLForm()) : nullptr;
    };
    // On cancel `value` keeps its old text and the result is false, which callers take as "stop
    // here".
    askText = [this](const QString &title, const QString &label, QString &value) {
        bool ok = false;
        const QString v = QInputDialog::getText(this, title, label, QLineEdit::Normal, value, &ok);
        if (ok)
            value = v;
        return ok;
    };
    // Both dialogs return an empty path when cancelled, and callers treat that as nothing to do.
    askFile = [this](bool save, const QString &filter) {
        return save ? QFileDialog::getSaveFileName(this, tr("Save parameters"), QString(), filter)
                    : QFileDialog::getOpenFileName(this, tr("Open"), QString(), filter);
    };
    showError = [this](const QString &message) {
        if (app::TAForm *w = app::TAForm::instance())
            w->ShowErrorMsg(message, "EParam");
        else
            QMessageBox::critical(this, "Error", message);
    };
    openScript = [](const QString &sql) {
        if (app::TAForm *w = app::TAForm::instance())
            w->SQLUpdate(sql, QString());
    };
    // The dialect comes from the active document's profile, or from an empty profile name when
    // there is no document. The last argument tells qualifiedName() whether the label contains a
    // dot.
    tableName = [this]() -> QString {
        const QString label = app::GetName("Tables").trimmed();
        if (label.isEmpty())
            return {};
        editor::TSQLForm *doc = owner ? owner() : nullptr;
        const db::Dialect dialect = connections::dialectOfProfile(doc ? doc->GetDBName() : QString());
        return db::qualifiedName(label, dialect, label.contains(u'.'));
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new QToolBar(this);
    m_bar->setIconSize(QSize(16, 16));
    layout->addWidget(m_bar);

    // In this order: Add (with its drop-down), the type list, then the rest.
    QAction *add = addCommand("ParamAdd", tr("Add parameter"), QStyle::SP_FileDialogNewFolder, &TFParam::ParamAddExecute);
    auto *addMenu = new QMenu(this);
    addMenu->addAction(addCommand("AddCLOB", tr("Add CLOB param"), QStyle::SP_FileIcon, &TFParam::AddCLOBExecute));
    addMenu->addAction(addCommand("AddBLOB", tr("Add BLOB param"), QStyle::SP_DriveHDIcon, &TFParam::AddBLOBExecute));
    add->setMenu(addMenu);
    m_bar->addAction(add);
    // With this mode a click on the button itself still adds a plain parameter, and just the arrow
    // opens the CLOB and BLOB menu.
    if (auto *b = qobject_cast<QToolButton *>(m_bar->widgetForAction(add)))
        b->setPopupMode(QToolButton::MenuButtonPopup);

    Types = new QComboBox(this);
    Types->setObjectName("Types");
    // chosenKind() goes by position, so the order here must match its cases.
    Types->addItems({"String", "Number", "Float", "Date"});
    Types->setToolTip(tr("Type of new parameters and of \"Set value\""));
    m_bar->addWidget(Types);

    // The toolbar takes the commands in the order of this table; each entry names the member
    // function to call.
    const struct {
        const char *name;
        const char *hint;
        QStyle::StandardPixmap icon;
        void (TFParam::*handler)();
    } rest[] = {
        {"ParamDelete", "Delete parameter", QStyle::SP_TrashIcon, &TFParam::ParamDeleteExecute},
        {"ParamClear", "Clear parameters", QStyle::SP_DialogResetButton, &TFParam::ParamClearExecute},
        {"ParamUpdate", "Update parameters", QStyle::SP_BrowserReload, &TFParam::ParamUpdateExecute},
        {"ParamChangeName", "Rename parameter", QStyle::SP_FileDialogContentsView, &TFParam::ParamChangeNameExecute},
        {"ParamEditValue", "Set value", QStyle::SP_FileDialogDetailedView, &TFParam::ParamEditValueExecute},
        {"ParamGenerate", "Generate SQL", QStyle::SP_ArrowRight, &TFParam::ParamGenerateExecute},
        {"LoadParam", "Load parameters from file", QStyle::SP_DialogOpenButton, &TFParam::LoadParamExecute},
        {"SaveParam", "Save parameters to file", QStyle::SP_DialogSaveButton, &TFParam::SaveParamExecute},
        {"LinkParams", "Link params", QStyle::SP_CommandLink, &TFParam::LinkParamsExecute},
    };
    for (const auto &c : rest)
        m_bar->addAction(addCommand(c.name, tr(c.hint), c.icon, c.handler));

    ParamBox = new QTreeWidget(this);
    ParamBox->setObjectName("ParamBox");
    ParamBox->setRootIsDecorated(false);
    ParamBox->setUniformRowHeights(true);
    ParamBox->setColumnCount(4);
    ParamBox->setHeaderLabels({"Name", "Type", "Value", "Value Size"});
    ParamBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ParamBox->header()->setStretchLastSection(false);
    ParamBox->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The keys for hide, delete and edit arrive at the list, not at this widget, so they are
    // caught by a filter.
    ParamBox->installEventFilter(this);
    connect(ParamBox, &QTreeWidget::itemDoubleClicked, this, [this] { ParamEditValueExecute(); });
    // These starting values are what the palette gets when there is no main window to ask.
    bool on = true;
    int first = 0xFFFFFF, selected = 0xF0CAA6, last = 0xF0FBFF;
    if (app::TAForm *w = app::TAForm::instance())
        w->GetColors(on, first, selected, last);
    QPalette p = ParamBox->palette();
    p.setColor(QPalette::Base, app::TColorSelector::toQColor(first));
    p.setColor(QPalette::AlternateBase, app::TColorSelector::toQColor(last));
    p.setColor(QPalette::Highlight, app::TColorSelector::toQColor(selected));
    p.setColor(QPalette::HighlightedText, Qt::black);
    ParamBox->setPalette(p);
    ParamBox->setAlternatingRowColors(on);
    layout->addWidget(ParamBox);
    setFocusProxy(ParamBox);

    // Another editor, or none: the list follows the active one.
    if (app::TAForm *w = app::TAForm::instance()) {
        // One switch of document can raise both signals; ownerMayHaveChanged() ignores the repeat
        // when the document is the same.
        connect(w->pageBin(), &QTabWidget::currentChanged, this, [this] { ownerMayHaveChanged(); });
        connect(&w->forms(), &app::FormFactory::documentsChanged, this, [this] { ownerMayHaveChanged(); });
    }
    // Comes last because it needs the owner function, the list widget and the collected commands.
    SQLUpdateParam();
}

// Every action made here is also kept in m_commands, which is how SQLUpdateParam() can enable or
// disable the toolbar and the drop-down entries together.
QAction *TFParam::addCommand(const char *name, const QString &hint, int icon, void (TFParam::*handler)())
{
    auto *a = new QAction(style()->standardIcon(QStyle::StandardPixmap(icon)), hint, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    m_commands << a;
    return a;
}

// Index 0 and "nothing selected" (-1) both end in the default, String. CLOB and BLOB are not
// offered in the box; their commands pass the kind directly.
db::ParamKind TFParam::chosenKind() const
{
    switch (Types->currentIndex()) {
    case 1:
        return db::ParamKind::Number;
    case 2:
        return db::ParamKind::Float;
    case 3:
        return db::ParamKind::Date;
    default:
        return db::ParamKind::String;
    }
}

// The same document again keeps its loaded rows. Without a document the refresh runs regardless,
// which empties the list and disables the commands.
void TFParam::ownerMayHaveChanged()
{
    editor::TSQLForm *doc = owner ? owner() : nullptr;
    if (doc == m_shownOwner.data() && doc)
        return;
    m_loaded.clear();
    SQLUpdateParam();
}

// The order is a rule the row commands rely on: indexes below params().size() are the document's
// parameters, and the rest, less that size, are positions in m_loaded.
QList<QStringList> TFParam::listRows() const
{
    QList<QStringList> rows;
    if (editor::TSQLForm *doc = owner ? owner() : nullptr)
        rows = db::paramRows(doc->params());
    return rows + m_loaded;
}

// Rebuilds the whole list from listRows() and must run after each change to either source, since
// row numbers in the list are used directly as indexes into them.
void TFParam::SQLUpdateParam()
{
    editor::TSQLForm *doc = owner ? owner() : nullptr;
    m_shownOwner = doc;
    for (QAction *a : std::as_const(m_commands))
        a->setEnabled(doc != nullptr);
    const QList<QStringList> rows = listRows();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const QStringList &row : rows) {
        // Rows are cut or padded to the four columns, because the code below reads shown[2]
        // whatever length a row has.
        QStringList shown = row.mid(0, 4);
        while (shown.size() < 4)
            shown << QString();
        if (shown[2].size() > kShownValue)
            shown[2] = shown[2].left(kShownValue) + QStringLiteral("…");
        auto *item = new QTreeWidgetItem(shown);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    // Read before clear(), which would leave no current item.
    const int current = selectedRow();
    ParamBox->clear();
    ParamBox->addTopLevelItems(items);
    // The selection stays at its position where possible: with three rows and the last one (2)
    // deleted, qBound(0, 2, 1) picks row 1. No earlier selection (-1) picks row 0.
    if (!items.isEmpty())
        ParamBox->setCurrentItem(items[qBound(0, current, int(items.size()) - 1)]);
}

int TFParam::selectedRow() const
{
    QTreeWidgetItem *item = ParamBox->currentItem();
    return item ? ParamBox->indexOfTopLevelItem(item) : -1;
}

// The document is looked up at this moment, not handed over by the caller, and without one the
// work is not run. Exceptions derived from std::exception stop here and do not reach the event
// loop.
void TFParam::change(const std::function<void(db::ParamSet &)> &work)
{
    editor::TSQLForm *doc = owner ? owner() : nullptr;
    if (!doc)
        return;
    QString error;
    try {
        work(doc->params());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Refreshed after a failure too, as the work may have changed something before it threw; the
    // message comes after, when the list is already up to date.
    SQLUpdateParam();
    if (!error.isEmpty() && showError)
        showError(error);
}

void TFParam::ParamAddExecute()
{
    if (!owner || !owner())
        return;
    QString name;
    if (!askText(tr("New Param"), tr("Enter name"), name))
        return;
    name = name.trimmed();
    // Checked before the value is asked for, so a bad name is reported without making the user
    // type a value first.
    try {
        db::checkParamName(name);
    } catch (const db::Error &e) {
        showError(e.message());
        return;
    }
    QString value = QStringLiteral("0");
    if (!askText(tr("New Param"), tr("Enter value"), value))
        return;
    const db::ParamKind kind = chosenKind();
    change([&](db::ParamSet &params) { params.set(db::makeParam(name, kind, value)); });
}

// The value handed to makeParam() is the file's path, not its contents. The name suggested to the
// user is derived from the file name and can be edited.
void TFParam::addFileParam(db::ParamKind kind)
{
    if (!owner || !owner())
        return;
    const QString path = askFile(false, QString::fromLatin1(kLoadFilter));
    if (path.isEmpty())
        return;
    QString name = nameOfFile(path);
    if (!askText(tr("New Param"), tr("Enter name"), name))
        return;
    name = name.trimmed();
    change([&](db::ParamSet &params) { params.set(db::makeParam(name, kind, path)); });
}

void TFParam::AddCLOBExecute() { addFileParam(db::ParamKind::Clob); }

void TFParam::AddBLOBExecute() { addFileParam(db::ParamKind::Blob); }

void TFParam::ParamDeleteExecute()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // With three document parameters and two loaded rows, row 4 is not below 3, so entry 4 - 3 = 1
    // of m_loaded is removed.
    change([&](db::ParamSet &params) {
        if (row < params.size())
            params.removeAt(row);
        else
            m_loaded.removeAt(row - params.size());
    });
}

// Both sources are emptied; clearing the parameters alone would leave the loaded rows in the list.
void TFParam::ParamClearExecute()
{
    change([&](db::ParamSet &params) {
        params.clear();
        m_loaded.clear();
    });
}

void TFParam::ParamChangeNameExecute()
{
    editor::TSQLForm *doc = owner ? owner() : nullptr;
    const int row = selectedRow();
    // Loaded rows are not parameters of the document yet, so renaming skips them.
    if (!doc || row < 0 || row >= doc->params().size())
        return;
    QString name = doc->params().at(row).name;
    if (!askText(tr("Enter new value"), tr("ParamName"), name))
        return;
    change([&](db::ParamSet &params) { params.rename(row, name.trimmed()); });
}

void TFParam::ParamEditValueExecute()
{
    editor::TSQLForm *doc = owner ? owner() : nullptr;
    const int row = selectedRow();
    if (!doc || row < 0 || row >= doc->params().size())
        return;
    QString value = db::paramValueText(doc->params().at(row));
    if (!askText(tr("Enter new value"), tr("Value"), value))
        return;
    // The kind comes from the type box, not from the parameter: setting a value on a Number while
    // the box shows String passes String.
    const db::ParamKind kind = chosenKind();
    change([&](db::ParamSet &params) { params.setValue(row, kind, value); });
}

// Parameters A and B give the list ":A,:B". Loaded rows that have not been linked are left out,
// since the names come from the document alone.
void TFParam::ParamGenerateExecute()
{
    editor::TSQLForm *doc = owner ? owner() : nullptr;
    if (!doc)
        return;
    QStringList names;
    for (const db::Param &p : doc->params().params())
        names << u':' + p.name;
    const QString table = tableName ? tableName() : QString();
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the table
    // name is not replaced again.
    openScript(QString::fromLatin1(kInsertText).arg(table, names.join(u',')));
}

void TFParam::LoadParamExecute()
{
    if (!owner || !owner())
        return;
    const QString path = askFile(false, QString::fromLatin1(kLoadFilter));
    if (path.isEmpty())
        return;
    // The document's parameters stay untouched; change() is used for its error handling and
    // refresh. If reading the file throws, nothing has been appended to m_loaded.
    change([&](db::ParamSet &) { m_loaded += db::loadParamFile(path); });
}

void TFParam::SaveParamExecute()
{
    if (!owner || !owner())
        return;
    const QString path = askFile(true, QString::fromLatin1(kSaveFilter));
    if (path.isEmpty())
        return;
    // Taken from the sources and not from the widget, so long values are saved whole, and loaded
    // rows are saved along with the document's parameters.
    const QList<QStringList> rows = listRows();
    change([&](db::ParamSet &) { db::saveParamFile(path, rows); });
}

void TFParam::LinkParamsExecute()
{
    // The rows are copied before the work starts, because it clears m_loaded; linkParamRows() gets
    // the document's own rows as well as the loaded ones.
    const QList<QStringList> rows = listRows();
    change([&](db::ParamSet &params) {
        m_loaded.clear();
        db::linkParamRows(params, rows);
    });
}

bool TFParam::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ParamBox && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Escape) {
            // Inside a dock the dock itself is hidden, as hiding just the content would leave an
            // empty frame.
            if (auto *dock = qobject_cast<QDockWidget *>(parentWidget()))
                dock->hide();
            else
                hide();
            return true;
        }
        if (k->key() == Qt::Key_Delete) {
            ParamDeleteExecute();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            ParamEditValueExecute();
            return true;
        }
    }
    // Other keys and events go on as usual; returning true above keeps the list from handling a
    // key that has already been used.
    return QWidget::eventFilter(watched, event);
}

} // namespace forms
