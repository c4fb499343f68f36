/*
 * Shows one table in a grid, with commands to sort, search, edit, refresh and describe it. Opening
 * is a chain of asynchronous steps: OpenTable saves a changed row, ensureConnected provides the
 * session, prepareAndOpen finds the key and counts the rows, openRows sends the select and
 * rowsOpened fills the model. Each select gets a new m_resultId, and answers carrying another id
 * are dropped. The flags m_opening, m_refreshing, m_finding and the pointer m_question tell the
 * timer and the callbacks what is under way, so each way out of a step has to put them back. Edits
 * wait in the model until postRow sends them.
 */
#include "editor/ui/tbl_form.h"

#include "app/cfg.h"
#include "app/current_object.h"
#include "app/options_settings.h"
#include "app/ui/form_factory.h"
#include "app/ui/icons.h"
#include "app/ui/main_window.h"
#include "connections/profile_dialect.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "db/field_types.h"
#include "db/query.h"
#include "editor/sql_session.h"
#include "editor/ui/form_code.h"
#include "editor/ui/record_tools.h"
#include "editor/ui/result_model.h"
#include "editor/ui/result_grid.h"
#include "editor/ui/table_model.h"
#include "schemas/ui/desc_form.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace editor {

using schemas::ScriptKind;

// Gives access to one function shared by all viewers, empty until somebody assigns it. It is
// called with the table name from the box and the connection profile. A viewer that already exists
// enables its command at its next updateActions.
std::function<void(const QString &, const QString &)> &TTblForm::alterTableHook()
{
    static std::function<void(const QString &, const QString &)> hook;
    return hook;
}

TTblForm::TTblForm(QWidget *parent)
    : app::TDocumentForm(app::DocKind::Table, parent), m_session(new SqlSession(this)),
      m_model(new TableModel(m_session, this)), m_grid(new QTableView(this)), m_connectionBox(new QComboBox(this)),
      m_nameBox(new QComboBox(this)), m_timer(new QTimer(this))
{
    setObjectName("TblForm");
    m_connectionBox->setObjectName("Connections");
    m_connectionBox->setMinimumContentsLength(16);
    m_nameBox->setObjectName("TableName");
    m_nameBox->setEditable(true);
    m_nameBox->setInsertPolicy(QComboBox::NoInsert);
    m_nameBox->setMinimumContentsLength(24);
    // The box, not its line edit, has the keyboard focus and hands keys to the edit directly.
    m_nameBox->installEventFilter(this);
    m_nameBox->lineEdit()->installEventFilter(this);
    m_grid->setObjectName("TableGrid");
    m_grid->setModel(m_model);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->installEventFilter(this);
    m_timer->setInterval(kTimerMs);

    auto *bar = new QToolBar(this);
    bar->setObjectName("TblToolBar");
    bar->setIconSize(QSize(16, 16));
    bar->addWidget(m_connectionBox);
    bar->addWidget(m_nameBox);
    buildCommands(bar);

    m_note = new QLabel(this);
    m_note->setObjectName("TblNote");
    m_note->hide();
    m_busyBar = new QWidget(this);
    auto *busyLay = new QHBoxLayout(m_busyBar);
    busyLay->setContentsMargins(6, 2, 6, 2);
    m_busyLabel = new QLabel(m_busyBar);
    auto *stop = new QPushButton(tr("Cancel"), m_busyBar);
    stop->setObjectName("CancelWork");
    busyLay->addWidget(m_busyLabel, 1);
    busyLay->addWidget(stop);
    m_busyBar->hide();
    connect(stop, &QPushButton::clicked, this, [this] {
        // The search flag goes first: a batch that still arrives after the cancel would otherwise
        // continue the search through rowsArrived.
        m_finding = false;
        m_session->cancel();
        hideBusy();
    });

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    lay->addWidget(m_note);
    lay->addWidget(m_grid, 1);
    lay->addWidget(m_busyBar);

    UpdateConnectionList();
    connect(m_connectionBox, &QComboBox::currentTextChanged, this, [this](const QString &p) {
        UpdateConnection(p);
        UpdateTabCaption();
    });
    connect(m_timer, &QTimer::timeout, this, &TTblForm::refreshRows);
    connect(m_session, &SqlSession::queryOpened, this,
            [this](int id, const QString &, const QStringList &cols, const QList<int> &types,
                   const QList<QVariantList> &rows, bool atEnd, const QString &fetchError) {
                // A late answer belongs to a result that has been replaced. If result 4 is loading
                // when a sort starts result 5, the rows of 4 must not land in the grid under the
                // new order.
                if (id != m_resultId)
                    return;
                rowsOpened(cols, types, rows, atEnd);
                // Rows and an error can come together, when the select opened but reading on
                // failed. The error is stored after rowsOpened because that method clears
                // m_fetchError.
                if (!fetchError.isEmpty()) {
                    m_fetchError = fetchError;
                    tell(fetchError);
                    emit failed(fetchError);
                }
            });
    connect(m_session, &SqlSession::queryFailed, this, [this](int id, const QString &message) {
        if (id != m_resultId)
            return;
        m_opening = false;
        hideBusy();
        if (m_refreshing) {
            // A refresh that fails stops the timer: no error every few seconds.
            m_refreshing = false;
            // setChecked does not emit triggered, so clearing the button alone would leave the
            // timer running.
            m_timer->stop();
            if (QAction *a = ownAction("TimerTable"))
                a->setChecked(false);
        }
        tell(message);
        emit failed(message);
    });
    connect(m_session, &SqlSession::fetchFailed, this, [this](int id, const QString &message) {
        if (id != m_resultId)
            return;
        // The rows read stay; no more are asked for, and no count is claimed.
        m_fetchError = message;
        hideBusy();
        tell(message);
        emit failed(message);
    });
    // This closes the loop of a search: findStep asks for a batch, its arrival calls findStep
    // again, until the text is found, the rows end or the search is cancelled.
    connect(m_model, &TableModel::rowsArrived, this, [this] {
        if (m_finding)
            findStep();
    });
    // The selection model exists only since setModel above. Another setModel on the grid would
    // bring a new one, and this connection would stay with the old.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                // Leaving a changed row saves it, as a data set posts on scrolling.
                if (m_model->dirty() && current.isValid() && current.row() != m_model->editRow())
                    postRow();
            });
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        if (!ResultModel::isBinaryType(m_model->fieldType(i.column())))
            return;
        TBlobFrm &blob = TBlobFrm::shared();
        // The value as shown is taken, so a buffered change to the cell is what the dialog
        // displays.
        blob.Sm = m_model->value(i.row(), i.column()).toByteArray();
        blob.showBuffer();
        blob.exec();
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        auto *menu = new QMenu(this);
        menu->setObjectName("TableGridMenu");
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The empty name stands for a separator. The menu deletes itself on closing, but the
        // actions belong to the form and survive it.
        for (const char *n : {"GenSelect", "GenInsert", "GenUpdate", "GenDelete", "", "InsertRow", "DeleteRow",
                              "PostRow", "CancelRow"}) {
            if (!*n)
                menu->addSeparator();
            else if (QAction *a = ownAction(n))
                menu->addAction(a);
        }
        menu->popup(m_grid->viewport()->mapToGlobal(p));
    });
    connect(m_model, &TableModel::editStarted, this, [this] { updateActions(); });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { updateActions(); });
    applyColors();
    updateActions();
}

// The session, model and timer are child objects, deleted only after this body and the form's own
// members are gone. Stopping the timer and cancelling the work here keeps them from starting or
// continuing anything in between.
TTblForm::~TTblForm()
{
    m_timer->stop();
    m_session->cancel();
}

// Looks commands up by the object name given in buildCommands, so those names must stay unique
// among the form's actions. Returns null when there is none.
QAction *TTblForm::ownAction(const QString &name) const
{
    for (QAction *a : findChildren<QAction *>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Creates the commands with the object names that updateActions, the pop-up menu and eventFilter
// look up later. It therefore has to run before the first of these, and renaming a command means
// changing it in all of them.
void TTblForm::buildCommands(QToolBar *bar)
{
    auto add = [&](const char *name, QStyle::StandardPixmap icon, const QString &caption, const QString &hint,
                   auto fn, bool onBar = true) {
        auto *a = new QAction(app::standardIcon(icon), caption, this);
        a->setObjectName(name);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        // The shortcut works only while the focus is inside this form, so several open viewers can
        // each have F5 or Ctrl+Return without making it ambiguous. Adding the action to the form
        // itself makes the shortcut work for commands that are not on the bar.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, fn);
        addAction(a);
        if (onBar)
            bar->addAction(a);
        return a;
    };
    // Every command reports its failure instead of letting it escape the event loop.
    auto guard = [this](auto fn) {
        return [this, fn] {
            try {
                fn();
            } catch (const std::exception &e) {
                tell(QString::fromUtf8(e.what()));
            }
        };
    };
    add("UpdateTable", QStyle::SP_BrowserReload, tr("Update table"), {}, guard([this] { UpdateTable(); }))
        ->setShortcut(QKeySequence(Qt::Key_F5));
    QAction *timer = add("TimerTable", QStyle::SP_MediaPlay, tr("Enable or disable update timer..."), {}, [this] {
        // The action is checkable, so by the time triggered arrives its state has already been
        // switched: checked means the user has just turned the timer on.
        if (ownAction("TimerTable")->isChecked())
            m_timer->start();
        else
            m_timer->stop();
    });
    timer->setCheckable(true);
    bar->addSeparator();
    add("GenSelect", QStyle::SP_FileDialogContentsView, tr("Generate \"select\" script"), {},
        [this] { generate(ScriptKind::Select); });
    add("GenInsert", QStyle::SP_FileDialogNewFolder, tr("Generate \"insert\" script"), {},
        [this] { generate(ScriptKind::Insert); });
    add("GenUpdate", QStyle::SP_FileDialogDetailedView, tr("Generate \"update\" script"), {},
        [this] { generate(ScriptKind::Update); });
    add("GenDelete", QStyle::SP_TrashIcon, tr("Generate \"delete\" script"), {},
        [this] { generate(ScriptKind::Delete); });
    bar->addSeparator();
    add("MinimizeFields", QStyle::SP_ToolBarHorizontalExtensionButton, tr("Minimize fields size"), {},
        [this] { SizeColumns(app::optionBool("SizeOnlyFields")); });
    add("AlterTable", QStyle::SP_FileDialogListView, tr("Alter table"), {}, [this] {
        if (alterTableHook())
            alterTableHook()(m_nameBox->currentText().trimmed(), GetDBName());
    });
    add("ShowHideFields", QStyle::SP_FileDialogListView, tr("Show or hide fields"), {},
        [this] { THideForm::ShowField(m_grid); });
    add("GetInfo", QStyle::SP_FileDialogInfoView, tr("Get info"), {}, [this] { showDescription(); });
    add("SortAsc", QStyle::SP_ArrowUp, tr("Sort table asc"), {},
        [this] { sortBy(m_grid->currentIndex().column(), true); });
    add("SortDesc", QStyle::SP_ArrowDown, tr("Sort table desc"), {},
        [this] { sortBy(m_grid->currentIndex().column(), false); });
    add("FindText", QStyle::SP_FileDialogStart, tr("Find text"), {}, [this] {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, tr("Find in table"), tr("Enter text to find"), QLineEdit::Normal, {}, &ok);
        if (ok && !text.isEmpty())
            findText(text);
    });
    // Rows: the keys a data set has, also on the grid's pop-up.
    add("InsertRow", QStyle::SP_FileIcon, tr("Insert row"), {}, [this] { insertRow(); }, false)
        ->setShortcut(QKeySequence(Qt::Key_Insert));
    add("DeleteRow", QStyle::SP_DialogDiscardButton, tr("Delete row"), {}, [this] { deleteRow(); }, false)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    add("PostRow", QStyle::SP_DialogApplyButton, tr("Save row"), {}, [this] { postRow(); }, false)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    add("CancelRow", QStyle::SP_DialogCancelButton, tr("Cancel changes"), {}, [this] { cancelEdits(); }, false);
    if (app::TAForm *f = app::TAForm::instance()) {
        bar->addSeparator();
        // These two are the main window's own actions put on this bar as well, so their enabled
        // state and handlers are kept there and not by updateActions.
        for (const char *n : {"Extract", "FillTable"})
            if (QAction *a = f->action(n))
                bar->addAction(a);
    }
}

// Has to be called after each change of the model's state: opening, editing, posting, cancelling.
// The results of ownAction are used unchecked, so each name here must be one that buildCommands
// has added.
void TTblForm::updateActions()
{
    const bool open = m_model->columnCount() > 0;
    const bool editable = open && m_model->editable() && !m_model->posting();
    for (const char *n : {"SortAsc", "SortDesc", "FindText", "MinimizeFields", "ShowHideFields"})
        ownAction(n)->setEnabled(open);
    // The model buffers one row only, so no second row can be begun while one is changed. During a
    // save, editable is false and all four row commands are off.
    ownAction("InsertRow")->setEnabled(editable && !m_model->dirty());
    ownAction("DeleteRow")->setEnabled(editable && m_grid->currentIndex().isValid());
    ownAction("PostRow")->setEnabled(m_model->dirty() && !m_model->posting());
    ownAction("CancelRow")->setEnabled(m_model->dirty() && !m_model->posting());
    ownAction("AlterTable")->setEnabled(bool(alterTableHook()));
}

// A live session knows its dialect best; before the first connection the profile has to do, so
// that scripts can be generated without connecting.
db::Dialect TTblForm::dialect() const
{
    if (m_session->connected())
        return m_session->dialect();
    return connections::dialectOfProfile(GetDBName());
}

QString TTblForm::GetDBName() const { return m_connectionBox->currentText(); }

void TTblForm::UpdateConnectionList()
{
    const QString current = GetDBName();
    // Clearing and refilling the box would emit currentTextChanged for passing values, and each
    // would run UpdateConnection. If the former profile no longer exists, findText gives -1 and
    // nothing is selected.
    const QSignalBlocker block(m_connectionBox);
    m_connectionBox->clear();
    for (const connections::ProfileEntry &e : connections::ProfileEntries())
        m_connectionBox->addItem(connections::TConnectCenter::profileIcon(e.icon), e.name);
    m_connectionBox->setCurrentIndex(m_connectionBox->findText(current));
}

void TTblForm::UpdateConnectionWithoutOpen(const QString &profile)
{
    const QSignalBlocker block(m_connectionBox);
    int i = m_connectionBox->findText(profile);
    // A profile missing from the list is appended and selected, so a tab keeps its connection
    // name: with three entries in the box the new one gets index 3. An empty name selects nothing.
    if (i < 0 && !profile.isEmpty()) {
        m_connectionBox->addItem(profile);
        i = m_connectionBox->count() - 1;
    }
    m_connectionBox->setCurrentIndex(i);
    UpdateTabCaption();
}

// Switches the profile and, when a table is on show, connects right away, but leaves the displayed
// rows alone: nothing is reopened here. A tab not shown yet stays unconnected until its table is
// opened.
void TTblForm::UpdateConnection(const QString &profile)
{
    UpdateConnectionWithoutOpen(profile);
    // Opened on next use; the string is compared there.
    if (!m_table.isEmpty() && m_shown)
        ensureConnected([] {});
}

// Runs then once the session is connected to the chosen profile, at once if it already is,
// otherwise after the asynchronous opening. On failure then is never run and the error is
// reported. Throws when no profile is selected, so callers outside a command need their own
// handling.
void TTblForm::ensureConnected(std::function<void()> then)
{
    const QString profile = GetDBName();
    const QString cs = connections::ConnectionStringForProfile(profile);
    // The connection string is compared, not just the profile name, so a profile whose settings
    // were edited is connected anew under the same name.
    if (m_session->connected() && m_openedProfile == cs) {
        then();
        return;
    }
    if (profile.isEmpty())
        throw db::Error(tr("Choose a connection first."));
    showBusy(tr("Connecting to %1 …").arg(profile));
    auto c = std::make_shared<QMetaObject::Connection>();
    *c = connect(m_session, &SqlSession::opened, this, [this, c, cs, profile, then](const QString &error) {
        // The handler serves one attempt only. Left connected, it would run this then again at
        // each later opened signal; the shared pointer lets the lambda reach its own connection.
        disconnect(*c);
        hideBusy();
        if (!error.isEmpty()) {
            m_opening = false;
            tell(error);
            emit failed(error);
            return;
        }
        m_openedProfile = cs;
        app::FormFactory::noteConnectionUsed(profile);
        then();
    });
    m_session->openAsync(cs, profile);
}

// Accepts a name with an optional schema: orders with the schema sales becomes sales.orders. Each
// part is checked before they are joined, and a text that is refused throws before any state of
// the form has changed.
void TTblForm::OpenTable(const QString &name, const QString &schema)
{
    // A typed name is the user's SQL, but only ever one (qualified) name: nothing else is sent.
    QString table = db::requireIdentifierText(name);
    if (!schema.isEmpty())
        table = db::requireIdentifierText(schema) + u'.' + table;
    if (m_nameBox->currentText() != table)
        m_nameBox->setEditText(table);
    if (!m_shown) {
        // Restored tabs open their tables when first shown.
        m_pendingTable = table;
        m_table = table;
        UpdateTabCaption();
        return;
    }
    if (m_session->busy())
        m_session->cancel();
    // A changed row belongs to the old table and is saved first. If the save fails, the
    // continuation does not run and the old table stays open with its changes.
    postRow([this, table] {
        m_opening = true;
        ensureConnected([this, table] { prepareAndOpen(table); });
    });
}

// Finds the row key and, unless the RecLimit option is on, counts the rows, then goes on to
// openRows or asks the user first. m_table and m_key keep their old values until openRows, so
// answering No leaves them untouched.
void TTblForm::prepareAndOpen(const QString &table)
{
    // The old result lets go of the server before anything else runs on the connection.
    if (m_resultId)
        m_session->closeResult(m_resultId);
    m_finding = false;
    const bool count = !app::optionBool("RecLimit");
    const db::Dialect d = m_session->dialect();
    showBusy(count ? tr("Counting rows of %1 …").arg(table) : tr("Opening %1 …").arg(table));
    m_session->call(
        this,
        [table, count, d](db::Connection &c, db::Connection &) {
            // The work is given copies and touches no member of the form. The key's parts are
            // packed into a map because a job returns a single QVariant; the second lambda unpacks
            // them.
            QVariantMap out;
            out["count"] = count ? countRows(c, table) : qint64(-1);
            const TableKey key = findTableKey(c, table, d);
            out["key"] = key.columns;
            out["rowid"] = key.rowid;
            out["ctid"] = key.ctid;
            return QVariant(out);
        },
        [this, table](const QVariant &v, const QString &error) {
            hideBusy();
            if (!error.isEmpty()) {
                m_opening = false;
                tell(error);
                emit failed(error);
                app::TAForm *f = app::TAForm::instance();
                if (f)
                    f->UpdateMainCaption();
                return;
            }
            const QVariantMap m = v.toMap();
            TableKey key;
            key.columns = m.value("key").toStringList();
            key.rowid = m.value("rowid").toBool();
            key.ctid = m.value("ctid").toBool();
            const qint64 n = m.value("count").toLongLong();
            m_count = n;
            // Without counting, n is -1: no status text, no question. With a limit of 5000, a
            // table of 5000 rows opens directly and one of 5001 asks first.
            if (n >= 0) {
                setStatus("Record count " + QString::number(n));
                const int limit = app::optionInt("RecLimit5");
                if (n > limit) {
                    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Dabrion"),
                                                QString(kLimitQuestion).arg(limit), QMessageBox::Yes | QMessageBox::No,
                                                this);
                    box->setObjectName("RecLimitQuestion");
                    box->setAttribute(Qt::WA_DeleteOnClose);
                    m_question = box;
                    // Asked without a nested event loop: a timer tick meanwhile finds it and waits.
                    connect(box, &QMessageBox::finished, this, [this, box, table, key](int) {
                        // Closing the box in any way other than Yes counts as No. Then m_opening
                        // has to be cleared here, because no rowsOpened will follow, and the timer
                        // would skip its ticks for good.
                        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
                        m_question = nullptr;
                        if (yes)
                            openRows(table, key);
                        else
                            m_opening = false;
                    });
                    box->open();
                    return;
                }
            }
            openRows(table, key);
        });
}

// Makes the table current and sends its select with the sort last chosen. The new id is set before
// the statement is sent, so that queryOpened and queryFailed recognise the answer.
void TTblForm::openRows(const QString &table, const TableKey &key)
{
    m_key = key;
    m_table = table;
    m_resultId = ++m_nextResult;
    showBusy(tr("Opening %1 …").arg(table));
    m_session->reopen(m_resultId, selectStatement(table, key, m_sortColumn, m_sortAsc, m_session->dialect()));
}

// Takes the first batch of a result, for an opening and a refresh alike. Both flags are cleared
// here, which lets the timer work again.
void TTblForm::rowsOpened(const QStringList &columns, const QList<int> &types, const QList<QVariantList> &rows,
                          bool atEnd)
{
    hideBusy();
    m_fetchError.clear();
    const bool wasRefresh = m_refreshing;
    m_refreshing = false;
    m_opening = false;
    // The position is remembered before the reset, and only its row and column are used
    // afterwards. After a refresh the table may have become shorter, so a row beyond the rows just
    // read is not restored.
    const QModelIndex keep = m_grid->currentIndex();
    // The key goes in before the rows, and reset is told whether the first column read is the
    // hidden one, so that the model leaves it out of the visible columns.
    m_model->setKey(m_key);
    m_model->reset(m_resultId, columns, types, rows, atEnd, m_key.hiddenColumn());
    if (wasRefresh && keep.isValid() && keep.row() < m_model->rowCount())
        m_grid->setCurrentIndex(m_model->index(keep.row(), keep.column()));
    m_note->setVisible(!m_key.editable());
    m_note->setText(m_key.editable() ? QString() : tr(readOnlyNoKeyText));
    UpdateTabCaption();
    emit contentChanged();
    // A refresh repeats the select for the same table, so the completion list and caption still
    // hold, and column widths set by the user are not undone at every tick.
    if (!wasRefresh) {
        fillCompletion();
        if (app::optionBool("AutoSize"))
            SizeColumns(app::optionBool("SizeOnlyFields"));
        if (app::TAForm *f = app::TAForm::instance())
            f->UpdateMainCaption();
    }
    updateActions();
    emit tableOpened();
}

QString TTblForm::statusNote() const { return m_note->isVisible() ? m_note->text() : QString(); }

void TTblForm::fillCompletion()
{
    if (!app::TAForm::instance())
        return;
    TFormCode *code = TFormCode::instance();
    // The columns of the table before are removed first, under the same code as the new ones are
    // added with; the two numbers have to stay equal.
    code->DeleteElement(163);
    for (int c = 0; c < m_model->columnCount(); ++c)
        code->AddElement(m_model->columns().value(c), 163, db::fieldTypeName(m_model->fieldType(c)));
}

void TTblForm::UpdateTable()
{
    const QString text = m_nameBox->currentText().trimmed();
    app::SetRule("Tables", QString(), text);
    // The box does not insert typed names by itself (NoInsert), so a name is added here, once.
    if (!text.isEmpty() && m_nameBox->findText(text) < 0)
        m_nameBox->addItem(text);
    if (!text.isEmpty()) {
        OpenTable(text, {});
        if (app::TAForm::instance())
            TFormCode::instance()->LoadTemplate(QString());
    }
}

// Repeats the current select with the key and sort order already known, so a tick costs no count
// and no key lookup. The answer arrives in rowsOpened, which sees m_refreshing and keeps the
// current cell.
void TTblForm::refreshRows()
{
    // Never a question, never stacked: a tick while anything is under way is skipped.
    if (m_table.isEmpty() || m_question || m_opening || m_session->busy() || m_model->dirty() || m_finding
        || !m_session->connected())
        return;
    if (m_resultId)
        m_session->closeResult(m_resultId);
    m_refreshing = true;
    m_resultId = ++m_nextResult;
    m_session->reopen(m_resultId, selectStatement(m_table, m_key, m_sortColumn, m_sortAsc, m_session->dialect()));
}

void TTblForm::sortBy(int column, bool ascending)
{
    // With no current cell the column is -1, value gives an empty name and nothing is sorted. The
    // name is fetched now, since the save in between may move the selection.
    const QString name = m_model->columns().value(column);
    if (name.isEmpty() || m_table.isEmpty())
        return;
    postRow([this, name, ascending] {
        // The database sorts: the fetched rows alone would be the wrong order.
        m_sortColumn = name;
        m_sortAsc = ascending;
        if (m_resultId)
            m_session->closeResult(m_resultId);
        m_opening = true;
        openRows(m_table, m_key);
    });
}

// Starts a search from the first row. It ends with one findDone, true or false, possibly many
// batches later; if the user cancels, no findDone is sent.
void TTblForm::findText(const QString &text)
{
    m_findText = text;
    m_findFrom = 0;
    m_finding = true;
    findStep();
}

// Searches the rows read so far, then asks for more if needed. Within one step the columns come
// before the rows, so a match in column 0, row 900 wins over one in column 1, row 2.
void TTblForm::findStep()
{
    const int rows = m_model->rowCount();
    // Field by field over the rows fetched since the last step; fields the text cannot be a
    // value of are skipped.
    for (int c = 0; c < m_model->columnCount() && m_finding; ++c) {
        const int type = m_model->fieldType(c);
        if (ResultModel::isBinaryType(type))
            continue;
        try {
            fitValue(m_findText, type, QString());
        } catch (const db::Error &) {
            continue;
        }
        for (int r = m_findFrom; r < rows; ++r) {
            const QVariant v = m_model->value(r, c);
            // The whole cell has to equal the text, including case; a part of it is no match, and
            // null cells never match.
            if (!v.isNull() && db::Query::plainText(v) == m_findText) {
                m_finding = false;
                hideBusy();
                m_grid->setCurrentIndex(m_model->index(r, c));
                m_grid->scrollTo(m_model->index(r, c));
                emit findDone(true);
                return;
            }
        }
    }
    m_findFrom = rows;
    if (!m_finding)
        return;
    if (m_model->atEnd()) {
        m_finding = false;
        hideBusy();
        setStatus(tr("\"%1\" was not found.").arg(m_findText));
        emit findDone(false);
        return;
    }
    // A step that finds nothing asks for 10 * 1000 = 10000 rows at once, to save round trips.
    // m_findFrom already stands at the first unread row, so no row is searched twice.
    showBusy(tr("Finding \"%1\" … %L2 rows read").arg(m_findText).arg(rows));
    m_model->fetchNext(10 * TableModel::kBatch);
}

// Collects what a script generator needs from the grid: names, types, key positions and, if a cell
// is current, that row's values. Without a grid only a table name and dialect are available, the
// name coming from "Tables" when this viewer has none.
QString TTblForm::script(ScriptKind kind) const
{
    schemas::ScriptInput in;
    in.dialect = dialect();
    // With a grid it is always this viewer's own table, whatever the tree selected since.
    in.table = m_table;
    in.hasGrid = m_model->columnCount() > 0;
    if (in.hasGrid) {
        in.fields = m_model->columns();
        in.types = m_model->types();
        const QModelIndex i = m_grid->currentIndex();
        if (i.isValid()) {
            in.values = m_model->rowValues(i.row());
            in.selectedColumn = i.column();
        }
        in.keyColumns = m_model->keyColumnIndexes();
    } else {
        in.table = schemas::tableSqlOfLabel(m_table.isEmpty() ? app::GetName("Tables") : m_table, in.dialect);
    }
    return schemas::tableScript(kind, in);
}

void TTblForm::generate(ScriptKind kind)
{
    const QString text = script(kind);
    // A function set in sqlUpdate takes the text instead of the main window.
    if (sqlUpdate) {
        sqlUpdate(text);
        return;
    }
    if (app::TAForm *f = app::TAForm::instance()) {
        QString profile;
        if (auto *c = connections::TConnectCenter::instance())
            profile = c->GetLastConnection();
        f->SQLUpdate(text, profile);
    }
}

// Sets each width from the header and, unless onlyFields is set, the widest text among the rows
// read. A header of 80 pixels gives 86, a cell of 100 gives 106, so the column becomes 112; 600 is
// the ceiling. From 10000 rows on the cells are not measured, which would take too long, and
// binary columns go by their header alone.
void TTblForm::SizeColumns(bool onlyFields)
{
    const int columns = m_model->columnCount();
    const QFontMetrics fm(m_grid->font());
    const int rows = m_model->rowCount();
    for (int c = 0; c < columns; ++c) {
        int w = fm.horizontalAdvance(m_model->columns().value(c)) + 6;
        if (!onlyFields && rows < 10000)
            for (int r = 0; r < rows; ++r)
                if (!ResultModel::isBinaryType(m_model->fieldType(c)))
                    w = std::max(w, fm.horizontalAdvance(m_model->data(m_model->index(r, c), Qt::DisplayRole)
                                                              .toString()) + 6);
        m_grid->setColumnWidth(c, std::min(w + 6, 600));
    }
}

void TTblForm::showDescription()
{
    app::TAForm *f = app::TAForm::instance();
    if (!f)
        return;
    auto *desc = qobject_cast<schemas::TIForm *>(f->forms().CreateDescFormNote(QString(), QString()));
    if (desc) {
        desc->Tablename = m_table;
        desc->CreateInfo(this);
        desc->UpdateTabCaption();
    }
}

// IDescribedGrid ---------------------------------------------------------------------------------

QString TTblForm::describedSource() const { return "Table : " + m_table; }
bool TTblForm::describedOpen() const { return m_model->columnCount() > 0; }

QList<schemas::DescribedField> TTblForm::describedFields() const
{
    QList<schemas::DescribedField> out;
    for (int c = 0; c < m_model->columnCount(); ++c)
        out.append({m_model->columns().value(c), m_model->fieldType(c), 0});
    return out;
}

// The counted total wins if there is one. Otherwise the rows read are given: 2000 at the end of
// the data, 2000+ while more can follow, and a remark after the number if reading broke off.
QString TTblForm::describedRecords() const
{
    if (m_count >= 0)
        return QString::number(m_count);
    if (!m_fetchError.isEmpty())
        return QString::number(m_model->fetched()) + tr(" read before an error");
    return QString::number(m_model->fetched()) + (m_model->atEnd() ? QString() : QStringLiteral("+"));
}

// Rows -------------------------------------------------------------------------------------------

void TTblForm::postRow(std::function<void()> then)
{
    // Nothing to save means then runs at once. While another save is running the call does
    // nothing, and then is not run either.
    if (!m_model->dirty() || m_model->posting()) {
        if (!m_model->posting() && then)
            then();
        return;
    }
    // The post is a copy of the buffer, so the job does not depend on the model. The row number is
    // kept to lead the user back if the save is refused.
    const RowPost post = m_model->pendingPost();
    const int row = m_model->editRow();
    // Returns to the unsaved row. Since that is the model's editRow, the currentRowChanged handler
    // does not take the move for leaving the row and starts no second save. Without a current cell
    // the column would be -1, hence the max.
    const auto back = [this, row] {
        if (row < m_model->rowCount())
            m_grid->setCurrentIndex(m_model->index(row, std::max(0, m_grid->currentIndex().column())));
    };
    // A value that does not fit its column is refused here, before anything is sent.
    try {
        for (auto it = post.changed.begin(); it != post.changed.end(); ++it)
            fitValue(it.value(), post.types.value(it.key()), post.columns.value(it.key()));
        if (!m_key.editable())
            throw db::Error(readOnlyNoKeyText);
    } catch (const db::Error &e) {
        tell(QString::fromUtf8(e.what()));
        // This can run inside currentRowChanged, while the grid is still moving to the new row.
        // Going back waits for the next pass of the event loop, so that the move does not override
        // it.
        QTimer::singleShot(0, this, back);
        emit posted(false);
        return;
    }
    // Set before the job starts: it locks the grid and makes a second postRow return early. The
    // callback clears it on success and failure alike, or the row commands would stay disabled.
    m_model->setPosting(true);
    updateActions();
    const QString table = m_table;
    const TableKey key = m_key;
    const db::Dialect d = m_session->dialect();
    // The statement goes through the second connection the job receives, whereas the counting in
    // prepareAndOpen uses the first.
    m_session->call(
        this,
        [table, key, post, d](db::Connection &, db::Connection &writer) {
            return QVariant(editor::postRow(writer, table, key, post, d));
        },
        [this, back, then](const QVariant &v, const QString &error) {
            m_model->setPosting(false);
            if (!error.isEmpty()) {
                // The server's word; the changes stay for another try or Esc.
                tell(error);
                back();
                updateActions();
                emit posted(false);
                return;
            }
            m_model->commitPost(v.toList());
            updateActions();
            emit posted(true);
            if (then)
                then();
        });
}

// Refused during a save, because the callback of postRow still needs the buffer, either to commit
// it or to keep it.
void TTblForm::cancelEdits()
{
    if (m_model->posting())
        return;
    m_model->cancelEdits();
    updateActions();
}

void TTblForm::insertRow()
{
    if (!m_model->editable() || m_model->dirty())
        return;
    const int at = m_model->insertNewRow(m_grid->currentIndex().row());
    m_grid->setCurrentIndex(m_model->index(at, 0));
    updateActions();
}

void TTblForm::deleteRow()
{
    const int row = m_grid->currentIndex().row();
    if (row < 0 || !m_model->editable() || m_model->posting())
        return;
    // A new row has never been sent, so there is nothing to delete in the database; dropping the
    // buffer removes it.
    if (m_model->editRow() == row && m_model->isNewRow()) {
        cancelEdits();
        return;
    }
    if (QMessageBox::question(this, QStringLiteral("Dabrion"), tr("Delete record?")) != QMessageBox::Yes)
        return;
    // The statement's input is taken before the job starts, and the row leaves the grid only when
    // the server has confirmed. On an error it stays where it is.
    const RowPost post = m_model->deletePost(row);
    const QString table = m_table;
    const TableKey key = m_key;
    const db::Dialect d = m_session->dialect();
    m_model->setPosting(true);
    m_session->call(
        this,
        [table, key, post, d](db::Connection &, db::Connection &writer) {
            editor::postRow(writer, table, key, post, d);
            return QVariant();
        },
        [this, row](const QVariant &, const QString &error) {
            m_model->setPosting(false);
            if (!error.isEmpty())
                tell(error);
            else
                m_model->removeRowAfterDelete(row);
            updateActions();
            emit posted(error.isEmpty());
        });
}

// True lets the form close. Only a changed row raises the question, and any answer but Yes keeps
// the form open.
bool TTblForm::queryClose(app::CloseReason)
{
    if (!m_model->dirty())
        return true;
    return QMessageBox::question(this, QStringLiteral("Dabrion"),
                                 tr("The changed row of %1 is not saved. Close and lose the changes?").arg(m_table))
           == QMessageBox::Yes;
}

// Window -----------------------------------------------------------------------------------------

QString TTblForm::tabCaption() const
{
    if (!GetNote().isEmpty())
        return GetNote() + "  ";
    if (m_table.isEmpty() && GetDBName().isEmpty())
        return QString::fromLatin1(kCaption);
    return QString("%1 :: %2  ").arg(GetDBName(), m_table);
}

// The message is kept in m_lastError even when there is no main window to show it.
void TTblForm::tell(const QString &message)
{
    m_lastError = message;
    if (app::TAForm *f = app::TAForm::instance())
        f->ShowErrorMsg(message, "EDatabaseError");
}

void TTblForm::setStatus(const QString &text)
{
    if (app::TAForm *f = app::TAForm::instance())
        f->SetStatus(text);
}

// One bar serves connecting, counting, opening and searching. Calls are not counted: a later text
// replaces the earlier one, and a single hideBusy hides the bar whatever was shown before.
void TTblForm::showBusy(const QString &text)
{
    m_busyLabel->setText(text);
    m_busyBar->show();
}

void TTblForm::hideBusy() { m_busyBar->hide(); }

void TTblForm::applyColors()
{
    const RowColors c = applyGridColors(m_grid);
    m_model->setColors(c.on, c.first, c.second);
}

void TTblForm::showEvent(QShowEvent *e)
{
    app::TDocumentForm::showEvent(e);
    if (m_shown)
        return;
    // Has to be set before the parked table is opened, because OpenTable would otherwise park it
    // again. Later show events return above and reopen nothing.
    m_shown = true;
    if (!m_pendingTable.isEmpty()) {
        const QString t = std::exchange(m_pendingTable, QString());
        // The opening waits until the show event is finished. It then runs straight from the event
        // loop, where no caller could catch an exception, so errors are caught and reported here.
        QTimer::singleShot(0, this, [this, t] {
            try {
                OpenTable(t, {});
            } catch (const std::exception &ex) {
                tell(QString::fromUtf8(ex.what()));
            }
        });
    }
}

bool TTblForm::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if ((watched == m_nameBox || watched == m_nameBox->lineEdit())
            && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            ownAction("UpdateTable")->trigger();
            return true;
        }
        // Escape is taken only when there are changes to drop; otherwise it goes on to the normal
        // handling. During a save the key is swallowed, but cancelEdits leaves the buffer alone.
        if (watched == m_grid && k->key() == Qt::Key_Escape && m_model->dirty()) {
            cancelEdits();
            return true;
        }
    }
    return app::TDocumentForm::eventFilter(watched, e);
}

} // namespace editor
