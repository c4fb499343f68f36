/*
 * Shows one database table as a form with a single record at a time, and saves changed records
 * back. Generate checks the table name, connects, looks up the key that identifies a row and opens
 * a select; the answer fills the model, builds the editors if there are none and shows a record.
 * Moving to another record or inserting one goes through postThen, so a changed record is saved
 * before the form leaves it. The handlers share m_row, m_key and m_resultId, and answers for any
 * other result id are ignored. m_loading and the model's posting flag keep requests from
 * overlapping.
 */
#include "forms/ui/form_gen.h"

#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "db/error.h"
#include "db/field_types.h"
#include "db/query.h"
#include "db/sql_names.h"
#include "editor/sql_session.h"
#include "editor/ui/result_model.h"
#include "editor/ui/table_model.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace forms {

namespace {

// Columns of these types get a multi-line editor in buildControls instead of a line edit.
bool isMemo(int type)
{
    using T = db::FieldType;
    return type == int(T::Memo) || type == int(T::FmtMemo) || type == int(T::OraClob);
}

// Both the display and the change checks use this text, so they must stay in step. NULL and an
// empty string read the same here: leaving the editor of a NULL column empty does not count as a
// change.
QString shown(const QVariant &v)
{
    return v.isNull() ? QString() : db::Query::plainText(v);
}

} // namespace

TformGen::TformGen(QWidget *parent)
    : app::TDocumentForm(app::DocKind::Form, parent), m_session(new editor::SqlSession(this)),
      m_model(new editor::TableModel(m_session, this)), m_connectLst(new QComboBox(this)),
      m_tabName(new QComboBox(this)), m_scroll(new QScrollArea(this)), m_state(new QLabel(this))
{
    setObjectName("formGen");
    m_connectLst->setObjectName("ConnectLst");
    m_connectLst->setMinimumContentsLength(16);
    m_tabName->setObjectName("TabName");
    m_tabName->setEditable(true);
    // Typed table names are used but not added to the box's own list.
    m_tabName->setInsertPolicy(QComboBox::NoInsert);
    m_tabName->setMinimumContentsLength(24);
    // The box, not its line edit, has the keyboard focus and hands keys to the edit directly.
    m_tabName->installEventFilter(this);
    m_tabName->lineEdit()->installEventFilter(this);
    m_scroll->setObjectName("FormScroll");
    // The panel keeps the size buildControls works out, and the area scrolls over it instead of
    // squeezing it.
    m_scroll->setWidgetResizable(false);
    m_state->setObjectName("FormState");

    auto *bar = new QToolBar(this);
    bar->setObjectName("dbnvgr1");
    bar->addWidget(m_connectLst);
    bar->addWidget(m_tabName);
    auto *gen = new QPushButton(tr("Generate"), this);
    gen->setObjectName("Generate");
    connect(gen, &QPushButton::clicked, this, [this] { Generate(); });
    bar->addWidget(gen);
    bar->addSeparator();
    const struct {
        const char *name;
        QStyle::StandardPixmap icon;
        const char *tip;
        void (TformGen::*slot)();
    } commands[] = {
        {"First", QStyle::SP_MediaSkipBackward, "First record", &TformGen::First},
        {"Prior", QStyle::SP_MediaSeekBackward, "Prior record", &TformGen::Prior},
        {"Next", QStyle::SP_MediaSeekForward, "Next record", &TformGen::Next},
        {"Last", QStyle::SP_MediaSkipForward, "Last record", &TformGen::Last},
        {"Insert", QStyle::SP_FileDialogNewFolder, "Insert record", &TformGen::Insert},
        {"Delete", QStyle::SP_TrashIcon, "Delete record", &TformGen::Delete},
        {"Post", QStyle::SP_DialogApplyButton, "Post edit", &TformGen::Post},
        {"Cancel", QStyle::SP_DialogCancelButton, "Cancel edit", &TformGen::Cancel},
        {"Refresh", QStyle::SP_BrowserReload, "Refresh data", &TformGen::Refresh},
    };
    for (const auto &c : commands) {
        QAction *a = bar->addAction(style()->standardIcon(c.icon), tr(c.tip));
        a->setObjectName(c.name);
        connect(a, &QAction::triggered, this, c.slot);
    }

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addWidget(m_scroll, 1);
    lay->addWidget(m_state);

    // Filled before the signal is connected, so the first filling does not touch the tab caption.
    UpdateConnectionList();
    connect(m_connectLst, &QComboBox::currentTextChanged, this, [this] { UpdateTabCaption(); });
    connect(m_session, &editor::SqlSession::queryOpened, this,
            [this](int id, const QString &, const QStringList &cols, const QList<int> &types,
                   const QList<QVariantList> &rows, bool atEnd) {
                // Generate and Refresh raise m_resultId for each new select, so an answer that
                // comes late for an earlier one is dropped here.
                if (id != m_resultId)
                    return;
                m_loading = false;
                // After Refresh the form stays at the same position if it can: position 12 with 10
                // rows left becomes 9. After Generate m_row is -1, which the clamp turns into 0,
                // the first record. An empty table gives -1, no record.
                const int keep = m_row;
                m_model->setKey(m_key);
                m_model->reset(id, cols, types, rows, atEnd, m_key.hiddenColumn());
                if (m_arrl.isEmpty() && !m_panel)
                    buildControls();
                showRecord(m_model->rowCount() == 0 ? -1 : std::clamp(keep, 0, m_model->rowCount() - 1));
                emit generated(QString());
            });
    connect(m_session, &editor::SqlSession::queryFailed, this, [this](int id, const QString &message) {
        if (id != m_resultId)
            return;
        // Without this a failed select would block every later Generate and Refresh, as both
        // return while m_loading is set.
        m_loading = false;
        tell(message);
        emit generated(message);
    });
    connect(m_model, &editor::TableModel::rowsArrived, this, [this] {
        // A move that had to wait for rows is finished here. m_goTo is cleared before moveTo,
        // because moveTo sets it again when the record is still beyond the fetched rows. INT_MAX
        // comes from Last and means the last row fetched by now.
        if (m_goTo >= 0) {
            const int want = m_goTo;
            m_goTo = -1;
            moveTo(want == INT_MAX ? m_model->rowCount() - 1 : want);
        }
        updateState();
    });
    updateState();
}

TformGen::~TformGen()
{
    m_session->cancel();
}

QString TformGen::tabCaption() const
{
    // A note given to the form replaces the usual caption of connection and table.
    if (!GetNote().isEmpty())
        return GetNote() + "  ";
    return QString::fromLatin1(formCaption).arg(GetDBName(), m_table);
}

QString TformGen::GetDBName() const { return m_connectLst->currentText(); }

void TformGen::setConnectionName(const QString &profile)
{
    // A profile that is not in the list is added, so the form can still be tied to it. An empty
    // name that is not found leaves the index at -1, nothing selected.
    int i = m_connectLst->findText(profile);
    if (i < 0 && !profile.isEmpty()) {
        m_connectLst->addItem(profile);
        i = m_connectLst->count() - 1;
    }
    m_connectLst->setCurrentIndex(i);
    // Called directly because the box sends no signal when the index stays the same.
    UpdateTabCaption();
}

void TformGen::UpdateConnectionList()
{
    const QString current = GetDBName();
    // Clearing and refilling would otherwise send a text change for passing states and update the
    // caption each time. The former choice is looked up again by name, and a profile that is gone
    // leaves nothing selected.
    const QSignalBlocker block(m_connectLst);
    m_connectLst->clear();
    for (const connections::ProfileEntry &e : connections::ProfileEntries())
        m_connectLst->addItem(connections::TConnectCenter::profileIcon(e.icon), e.name);
    m_connectLst->setCurrentIndex(m_connectLst->findText(current));
}

bool TformGen::queryClose(app::CloseReason)
{
    if (!modified())
        return true;
    return QMessageBox::question(this, QStringLiteral("Dabrion"),
                                 tr("The changed record of %1 is not saved. Close and lose the changes?")
                                     .arg(m_table))
           == QMessageBox::Yes;
}

// The state line has room for the first line only; the whole text is kept for lastMessage and
// shown in the box. The box is opened without waiting, so the caller goes on at once and the box
// deletes itself when closed. Quiet mode leaves out just the box.
void TformGen::tell(const QString &text)
{
    m_lastMessage = text;
    m_state->setText(text.section(u'\n', 0, 0));
    if (m_quiet)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    box->setObjectName("FormMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Runs `then` at once when the wanted connection is already open, otherwise after the session
// reports it opened. A missing profile throws db::Error, so the caller needs a handler for it; a
// failed connection is reported through tell and generated instead, and `then` is not run.
void TformGen::ensureConnected(std::function<void()> then)
{
    const QString profile = GetDBName();
    if (profile.isEmpty())
        throw db::Error(tr("Choose a connection first."));
    const QString cs = connections::ConnectionStringForProfile(profile);
    // The connection string is compared, not the profile name, so a profile whose settings were
    // edited is connected anew.
    if (m_session->connected() && m_openedString == cs) {
        then();
        return;
    }
    m_state->setText(tr("Connecting to %1 …").arg(profile));
    // The handle is shared with the lambda so that it can disconnect itself on the first answer.
    // Otherwise each later opening of the session would run this old `then` again.
    auto c = std::make_shared<QMetaObject::Connection>();
    *c = connect(m_session, &editor::SqlSession::opened, this, [this, c, cs, then](const QString &error) {
        disconnect(*c);
        if (!error.isEmpty()) {
            m_loading = false;
            tell(error);
            emit generated(error);
            return;
        }
        m_openedString = cs;
        then();
    });
    // Another connection string closes the old connection first.
    m_session->openAsync(cs, profile);
}

void TformGen::Generate(const QString &table)
{
    m_tabName->setEditText(table);
    Generate();
}

void TformGen::Generate()
{
    const QString typed = m_tabName->currentText().trimmed();
    // One generation at a time: a second request is ignored until the select has answered or
    // failed.
    if (m_loading)
        return;
    // The old form goes before the new name is checked, so a wrong name leaves an empty form and
    // not the former table's editors. With m_row at -1 the record commands find nothing to save.
    freeControls();
    m_model->clear();
    m_row = -1;
    try {
        // A typed name is one (qualified) identifier, as SQL reads it; nothing else is sent.
        m_table = db::requireIdentifierText(typed);
        UpdateTabCaption();
        m_loading = true;
        ensureConnected([this] {
            const QString table = m_table;
            // Read only now, since the dialect belongs to the connection that ensureConnected has
            // just made ready.
            const db::Dialect d = m_session->dialect();
            if (m_resultId)
                m_session->closeResult(m_resultId);
            m_session->call(
                this,
                [table, d](db::Connection &c, db::Connection &) {
                    // This part works on copies of the table name and dialect and does not touch
                    // the form. The key goes back as a list in the order columns, rowid, ctid, and
                    // the answer below reads it by those positions.
                    const editor::TableKey key = editor::findTableKey(c, table, d);
                    return QVariant(QVariantList{key.columns, key.rowid, key.ctid});
                },
                [this, table, d](const QVariant &v, const QString &error) {
                    if (!error.isEmpty()) {
                        m_loading = false;
                        tell(error);
                        emit generated(error);
                        return;
                    }
                    m_key.columns = v.toList().value(0).toStringList();
                    m_key.rowid = v.toList().value(1).toBool();
                    m_key.ctid = v.toList().value(2).toBool();
                    // The new id must be set before the select is sent, as queryOpened and
                    // queryFailed accept the current id only.
                    m_resultId += 1;
                    m_session->reopen(m_resultId, editor::selectStatement(table, m_key, {}, true, d));
                });
        });
    } catch (const db::Error &e) {
        // Catches what is thrown before the work is handed on, such as a bad name or no chosen
        // connection. Errors from the server arrive in the callbacks.
        m_loading = false;
        tell(e.message());
        emit generated(e.message());
    }
    updateState();
}

void TformGen::freeControls()
{
    // The panel owns every generated control; the lists only watch them.
    for (qsizetype i = m_arrl.size() - 1; i >= 0; --i) {
        delete m_arrm.value(i).data();
        delete m_arrd.value(i).data();
        delete m_arrl.value(i).data();
    }
    // The three lists are emptied together. queryOpened builds new controls only when the captions
    // are empty and the panel pointer is null, which the delete below sees to.
    m_arrl.clear();
    m_arrd.clear();
    m_arrm.clear();
    delete m_panel.data();
}

// Makes a caption and an editor for each column. m_arrl, m_arrd and m_arrm each get one entry per
// column, so an index into any of them is also the model's column number.
void TformGen::buildControls()
{
    auto *panel = new QWidget;
    panel->setObjectName("FormPanel");
    const QStringList cols = m_model->columns();
    // Running top edge of the next row. With line edits 24 pixels high, the first column sits at
    // 10 and the second at 37; if the second is a memo, it ends with y at 37 + 89 + 3 = 129.
    int y = 10;
    for (int i = 0; i < cols.size(); ++i) {
        auto *caption = new QLabel(cols[i], panel);
        caption->move(10, y);
        caption->resize(145, caption->sizeHint().height());
        auto *edit = new QLineEdit(panel);
        edit->setObjectName("Edit_" + cols[i]);
        edit->setGeometry(160, y, 300, edit->sizeHint().height());
        caption->setBuddy(edit);
        m_arrl << caption;
        m_arrd << edit;
        y += edit->height() + 3;
        if (isMemo(m_model->fieldType(i))) {
            // The line edit stays in the list, hidden, to keep the indexes aligned. The memo takes
            // its place, so the height just added is taken back first.
            edit->hide();
            y -= edit->height() + 3;
            auto *memo = new QPlainTextEdit(panel);
            memo->setObjectName("Memo_" + cols[i]);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // Tab moves on to the next field, as in the line edits, instead of typing a tab into
            // the text.
            memo->setTabChangesFocus(true);
            memo->setGeometry(160, y, 300, 89);
            caption->setBuddy(memo);
            m_arrm << memo;
            y += memo->height() + 3;
        } else {
            // An empty pointer holds the place of a column without a memo; other methods test it
            // to choose the editor.
            m_arrm << QPointer<QPlainTextEdit>();
        }
        // Binary columns show a placeholder text instead of their data, so they are read-only even
        // in a table that can be edited.
        const bool editable = m_model->editable() && !editor::ResultModel::isBinaryType(m_model->fieldType(i));
        edit->setReadOnly(!editable);
        if (m_arrm.last())
            m_arrm.last()->setReadOnly(!editable);
    }
    panel->resize(480, y + 10);
    m_scroll->setWidget(panel); // the scroll area owns it from here
    m_panel = panel;
    if (!m_key.editable() && !cols.isEmpty())
        m_state->setText(QString::fromLatin1(editor::readOnlyNoKeyText));
}

QList<QPointer<QWidget>> TformGen::editors() const
{
    // One editor per column, the one the user sees: the memo where there is one, otherwise the
    // line edit.
    QList<QPointer<QWidget>> out;
    for (qsizetype i = 0; i < m_arrd.size(); ++i)
        out << (m_arrm.value(i) ? QPointer<QWidget>(m_arrm[i].data()) : QPointer<QWidget>(m_arrd[i].data()));
    return out;
}

int TformGen::recordCount() const { return m_model->rowCount(); }

// Fills every editor from the model and makes `row` the current record; -1 empties them. Whatever
// was typed and not yet moved to the model is overwritten, so callers save or drop it first.
void TformGen::showRecord(int row)
{
    m_row = row;
    for (qsizetype i = 0; i < m_arrd.size(); ++i) {
        const QVariant v = row >= 0 ? m_model->value(row, int(i)) : QVariant();
        const QString text = editor::ResultModel::isBinaryType(m_model->fieldType(int(i))) && !v.isNull()
                                 ? QStringLiteral("(BLOB)")
                                 : shown(v);
        if (m_arrd[i])
            m_arrd[i]->setText(text);
        if (m_arrm[i])
            m_arrm[i]->setPlainText(text);
        // A NULL and an empty string both leave the line edit blank; the grey placeholder tells
        // them apart.
        if (m_arrd[i])
            m_arrd[i]->setPlaceholderText(row >= 0 && v.isNull() ? QStringLiteral("NULL") : QString());
    }
    updateState();
}

// A change can sit in two places: the model's row buffer, or the editors when collectEdits has not
// run since the typing. Both are checked.
bool TformGen::modified() const
{
    if (m_row < 0)
        return false;
    if (m_model->dirty())
        return true;
    for (qsizetype i = 0; i < m_arrd.size(); ++i) {
        const QString text = m_arrm[i] ? m_arrm[i]->toPlainText() : m_arrd[i] ? m_arrd[i]->text() : QString();
        if (text != shown(m_model->value(m_row, int(i))))
            return true;
    }
    return false;
}

bool TformGen::collectEdits()
{
    if (m_row < 0)
        return false;
    // True only while the form shows the unsaved new record itself.
    const bool isNew = m_model->isNewRow() && m_model->editRow() == m_row;
    for (qsizetype i = 0; i < m_arrd.size(); ++i) {
        // The editor holds the placeholder text, which must not be written back as the column's
        // value.
        if (editor::ResultModel::isBinaryType(m_model->fieldType(int(i))))
            continue;
        const QString text = m_arrm[i] ? m_arrm[i]->toPlainText() : m_arrd[i] ? m_arrd[i]->text() : QString();
        // A new record sends only what was typed: the rest keeps the table's defaults.
        if (isNew ? text.isEmpty() : text == shown(m_model->value(m_row, int(i))))
            continue;
        m_model->setData(m_model->index(m_row, int(i)), text, Qt::EditRole);
    }
    // Asks the model and does not count the loop's changes, so values already in its buffer count
    // too.
    return m_model->dirty();
}

// Saves the current record if it was changed, then runs `then`. With nothing to save `then` runs
// at once; after a refused or failed post it does not run, so the form stays on the record. While
// another post is under way the call is dropped, `then` included.
void TformGen::postThen(std::function<void()> then)
{
    if (m_model->posting())
        return;
    if (!collectEdits()) {
        if (then)
            then();
        return;
    }
    const editor::RowPost post = m_model->pendingPost();
    try {
        // Called for its check alone, as the result is not used: a db::Error thrown here stops the
        // post before anything is sent.
        for (auto it = post.changed.begin(); it != post.changed.end(); ++it)
            editor::fitValue(it.value(), post.types.value(it.key()), post.columns.value(it.key()));
        if (!m_key.editable())
            throw db::Error(QString::fromLatin1(editor::readOnlyNoKeyText));
    } catch (const db::Error &e) {
        tell(e.message());
        emit posted(false);
        return;
    }
    // Set before the call and cleared in its answer; meanwhile Delete, Cancel, Refresh and further
    // posts return at once.
    m_model->setPosting(true);
    updateState();
    // Copies for the work below, which may not depend on form members that could change before it
    // runs.
    const QString table = m_table;
    const editor::TableKey key = m_key;
    const db::Dialect d = m_session->dialect();
    m_session->call(
        this,
        [table, key, post, d](db::Connection &, db::Connection &writer) {
            return QVariant(editor::postRow(writer, table, key, post, d));
        },
        [this, then](const QVariant &v, const QString &error) {
            m_model->setPosting(false);
            if (!error.isEmpty()) {
                // The server's word; the typed values stay in the editors for another try.
                tell(error);
                updateState();
                emit posted(false);
                return;
            }
            // The order matters: the model takes over the returned values, the editors are redrawn
            // from it, and `then` comes last because it may move to another record.
            m_model->commitPost(v.toList());
            showRecord(m_row);
            emit posted(true);
            if (then)
                then();
        });
}

void TformGen::moveTo(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        // Beyond the fetched rows: fetch on and arrive when they come.
        if (row >= m_model->rowCount() && !m_model->atEnd()) {
            // With 50 rows fetched and more to come, Next on the last one asks for row 50: it is
            // noted here, and rowsArrived calls moveTo(50) again. When all rows are fetched the
            // request is ignored and the record stays.
            m_goTo = row;
            m_model->fetchNext();
        }
        return;
    }
    showRecord(row);
}

// These commands read m_row inside the lambda, so the position counts after the post has finished
// and not when the button was pressed.
void TformGen::First() { postThen([this] { moveTo(0); }); }
void TformGen::Prior() { postThen([this] { moveTo(std::max(0, m_row - 1)); }); }
void TformGen::Next() { postThen([this] { moveTo(m_row + 1); }); }

void TformGen::Last()
{
    postThen([this] {
        if (m_model->atEnd()) {
            moveTo(m_model->rowCount() - 1);
        } else {
            // The row number is unknown until the rows arrive, so INT_MAX stands for it. Up to 1
            // << 20 = 1048576 rows are asked for in one go; a longer table ends at the last row
            // fetched, and the state line then still shows a plus sign.
            m_goTo = INT_MAX;
            m_model->fetchNext(1 << 20);
        }
    });
}

void TformGen::Insert()
{
    if (!m_panel || !m_model->editable())
        return;
    // The insertion waits for the post, so the former record is saved before the new row takes
    // over the edit buffer.
    postThen([this] {
        const int at = m_model->insertNewRow(m_row);
        showRecord(at);
        if (!editors().isEmpty() && editors().first())
            editors().first()->setFocus();
    });
}

void TformGen::Delete()
{
    if (m_row < 0 || !m_model->editable() || m_model->posting())
        return;
    // A new record is not in the table yet, so dropping it from the model is enough and no
    // statement is sent.
    if (m_model->isNewRow() && m_model->editRow() == m_row) {
        Cancel();
        return;
    }
    if (!m_quiet && QMessageBox::question(this, QStringLiteral("Dabrion"), tr("Delete record?"))
                        != QMessageBox::Yes)
        return;
    // Changes typed into a record about to be deleted are dropped, not saved.
    m_model->cancelEdits();
    const editor::RowPost post = m_model->deletePost(m_row);
    const int row = m_row;
    const QString table = m_table;
    const editor::TableKey key = m_key;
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
            if (!error.isEmpty()) {
                tell(error);
            } else {
                m_model->removeRowAfterDelete(row);
                // The next record moves up into the same position. Deleting the last of 5,
                // position 4, leaves 4 rows and shows position 3; deleting the only one shows no
                // record.
                showRecord(m_model->rowCount() == 0 ? -1 : std::min(row, m_model->rowCount() - 1));
            }
            emit posted(error.isEmpty());
        });
}

void TformGen::Post() { postThen({}); }

void TformGen::Cancel()
{
    if (m_model->posting())
        return;
    const int row = m_row;
    // Read before cancelEdits, which ends the new-row state this depends on.
    const bool wasNew = m_model->isNewRow() && m_model->editRow() == row;
    m_model->cancelEdits();
    // Dropping a new record goes back to the one before it: from position 3 to 2, and from 0 to 0
    // again if rows are left.
    showRecord(m_model->rowCount() == 0 ? -1 : std::clamp(wasNew ? row - 1 : row, 0, m_model->rowCount() - 1));
}

// Runs the select again with the same table and key. The editors and m_row are kept, so
// queryOpened refills the existing form near the same position. Unsaved changes stop it, as the
// new rows would overwrite them.
void TformGen::Refresh()
{
    if (!m_panel || m_loading || m_model->posting() || m_table.isEmpty())
        return;
    if (modified()) {
        tell(tr("Post or cancel the changed record first."));
        return;
    }
    m_loading = true;
    m_session->closeResult(m_resultId);
    m_resultId += 1;
    m_session->reopen(m_resultId, editor::selectStatement(m_table, m_key, {}, true, m_session->dialect()));
}

// Shows for example "Record 3 of 50+", where the plus means that more rows can be fetched. With
// neither a record nor a panel the text is left alone, so a connecting or error message stays
// readable.
void TformGen::updateState()
{
    // Why nothing can be changed stays in sight beside the record number.
    const QString readOnly =
        m_panel && !m_key.editable() ? QStringLiteral("  ") + QString::fromLatin1(editor::readOnlyNoKeyText) : QString();
    if (m_row >= 0)
        m_state->setText(tr("Record %1 of %2%3").arg(m_row + 1).arg(m_model->rowCount())
                             .arg(m_model->atEnd() ? QString() : QStringLiteral("+")) + readOnly);
    else if (m_panel)
        m_state->setText(tr("No records") + readOnly);
}

bool TformGen::eventFilter(QObject *o, QEvent *e)
{
    if ((o == m_tabName || o == m_tabName->lineEdit()) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Generate();
            // The key is used up here, so the box does not act on it as well.
            return true;
        }
        if (key == Qt::Key_Escape) {
            // Escape in the name box closes the form's tab.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (auto *w = app::TAForm::instance())
                        if (const int page = w->forms().pageBin()->indexOf(this); page >= 0)
                            w->forms().DeleteForm(page);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    return app::TDocumentForm::eventFilter(o, e);
}

} // namespace forms
