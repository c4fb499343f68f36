/*
 * Runs the SQL editor document: text control, connection selector, toolbar, result tabs and the
 * bar of a running script. A command first makes sure that the chosen profile is connected; when
 * it is not, the session connects on its worker and the command calls itself again afterwards. run
 * then clears what the last run left and hands the text to the session, whose signals fill the
 * output pane, result tabs, error marks and status. Parser and session offsets count characters
 * while the text control counts UTF-8 bytes, so positions are converted between them.
 */
#include "editor/ui/sql_form.h"

#include "app/cfg.h"
#include "app/notify.h"
#include "app/options_settings.h"
#include "app/ui/form_factory.h"
#include "app/ui/icons.h"
#include "app/ui/main_window.h"
#include "app/web_search.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "editor/recent_files.h"
#include "editor/sql_parser.h"
#include "editor/sql_session.h"
#include "editor/ui/editor_keys.h"
#include "editor/ui/error_marks.h"
#include "editor/ui/ex_form.h"
#include "editor/recovery.h"
#include "editor/ui/form_code.h"
#include "editor/ui/result_model.h"
#include "editor/ui/sql_text_edit.h"
#include "lexer/sql_lexer.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "schemas/tree_schema.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSplitter>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace editor {

namespace {

// Null when there is no main window; the callers below test for that before they use it.
app::TAForm *mainForm() { return app::TAForm::instance(); }

} // namespace

TSQLForm::TSQLForm(QWidget *parent)
    : app::TDocumentForm(app::DocKind::SQL, parent), GSQL(new SqlTextEdit(this)), ConnectLst(new QComboBox(this)),
      Grids(new QTabWidget(this)), m_split(new QSplitter(Qt::Vertical, this)), m_runBar(new QWidget(this)),
      m_runLabel(new QLabel(this)), m_runClock(new QTimer(this)), m_lastFilesMenu(new QMenu(this)),
      PNotify(new app::TNotify(this)), m_session(new SqlSession(this))
{
    setObjectName("SQLForm");
    // SmartExec and ExecCurrent put their warning through this callable, so replacing it changes
    // how the question is answered without touching them.
    ask = [this](const QString &q) {
        return QMessageBox::question(this, QApplication::applicationDisplayName(), q,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // Gives back the pressed button as an int, because the caller has to tell Cancel from No.
    askSave = [this](const QString &q) {
        return int(QMessageBox::question(this, QApplication::applicationDisplayName(), q,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                         QMessageBox::Yes));
    };
    saveFileName = [this] {
        return QFileDialog::getSaveFileName(
            this, tr("Save as"), m_fileName,
            "SQL Script (*.sql);;Text file (*.txt);;List (*.rman);;All supported (*.txt *.lst *.sql *.ora *.rman "
            "*.snp);;All files (*);;Ora files (*.ora);;Snapshots (*.snp)");
    };

    // The text.
    GSQL->setObjectName("GSQL");
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Colours, capitals, folding and bracket pairs come from the SQL analyzer.
    lexer::attachLexer(GSQL);
    GSQL->setMarginType(0, QsciScintilla::NumberMargin);
    GSQL->setMarginsFont(mono);
    GSQL->setMarginWidth(0, "000000"); // five digits and room, measured in the margin's own font
    GSQL->setCaretLineVisible(true);
    GSQL->setCaretLineBackgroundColor(QColor(0xF4, 0xF7, 0xFC));
    // New scripts use LF; a loaded file keeps its own line ends (see ReloadFilename).
    GSQL->setEolMode(QsciScintilla::EolUnix);
    GSQL->setTabWidth(4);
    GSQL->setAutoIndent(true);
    GSQL->setWrapMode(QsciScintilla::WrapNone);
    // Turned off before a big text goes in, not after: the insertion itself would lay it all out.
    connect(GSQL, &QsciScintillaBase::SCN_MODIFIED, this, [this](int, int type, const char *, int length) {
        // The notice comes before the text goes in, so the present length plus the incoming one is
        // the size the script is about to have.
        if ((type & QsciScintillaBase::SC_MOD_BEFOREINSERT) && GSQL->wrapMode() != QsciScintilla::WrapNone &&
            GSQL->length() + length > kWrapLimit) {
            GSQL->setWrapMode(QsciScintilla::WrapNone);
            status(tr("Word wrap is off while the script is over %1 MB.").arg(kWrapLimit / (1024 * 1024)));
        }
    });
    GSQL->installEventFilter(new EditorKeyFilter(this));
    connect(GSQL, &QsciScintilla::textChanged, this, &TSQLForm::contentChanged);
    // In a big text the change notifications are off (see adaptToSize); content updates still come.
    connect(GSQL, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        // In a smaller text textChanged already emits contentChanged; without the m_bigText test
        // it would go out twice there.
        if (m_bigText && (updated & QsciScintillaBase::SC_UPDATE_CONTENT))
            emit contentChanged();
    });
    connect(GSQL, &QsciScintilla::modificationChanged, this, [this] { UpdateTabCaption(); });
    // Counted across all editors of the process, so the numbers start at 1 and a closed editor's
    // number does not come back.
    static int scripts = 0;
    m_scriptNumber = ++scripts;
    m_recoveryId = Recovery::newId();
    m_recoveryTimer = new QTimer(this);
    m_recoveryTimer->setSingleShot(true);
    m_recoveryTimer->setInterval(Recovery::kDelayMs);
    connect(m_recoveryTimer, &QTimer::timeout, this, &TSQLForm::keepForRecovery);
    // Started by the first change after a save; steady typing does not push it further away.
    connect(this, &TSQLForm::contentChanged, m_recoveryTimer, [this] {
        // An active timer is left alone: keepForRecovery runs kDelayMs after the first change,
        // however many follow in between.
        if (!m_recoveryTimer->isActive())
            m_recoveryTimer->start();
    });
    connect(this, &TSQLForm::contentChanged, this, &TSQLForm::adaptToSize);
    setFocusProxy(GSQL);

    // The toolbar with the connection selector.
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(16, 16));
    buildToolbar(bar);
    ConnectLst->setObjectName("ConnectLst");
    ConnectLst->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ConnectLst, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (app::TAForm *m = mainForm())
            if (QMenu *menu = m->treePopup("TopMenu"))
                menu->popup(ConnectLst->mapToGlobal(p));
    });
    ConnectLst->setMinimumContentsLength(18);
    ConnectLst->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The caption carries the profile name, so it is redrawn. Choosing another profile also counts
    // as a content change and thereby starts the recovery timer, as typing does.
    connect(ConnectLst, &QComboBox::currentIndexChanged, this, [this] {
        UpdateTabCaption();
        emit contentChanged();
    });
    bar->addSeparator();
    bar->addWidget(ConnectLst);

    // The running bar: what runs, for how long, and a way to stop it.
    auto *runLay = new QHBoxLayout(m_runBar);
    runLay->setContentsMargins(6, 2, 6, 2);
    auto *cancel = new QPushButton(tr("Cancel"), m_runBar);
    cancel->setObjectName("CancelRun");
    connect(cancel, &QPushButton::clicked, this, &TSQLForm::cancelRun);
    runLay->addWidget(m_runLabel, 1);
    runLay->addWidget(cancel);
    m_runBar->setStyleSheet("background: #FFF6D5;");
    m_runBar->hide();
    m_runClock->setInterval(200);
    // m_statementsRun counts finished statements, so the one running is the next: after 2 finished
    // ones the bar says statement 3. The time is shown in tenths, 1540 ms as 1.5 s.
    connect(m_runClock, &QTimer::timeout, this, [this] {
        m_runLabel->setText(tr("Running statement %1 … %2 s")
                                .arg(m_statementsRun + 1)
                                .arg(m_runStarted.msecsTo(QDateTime::currentDateTime()) / 1000.0, 0, 'f', 1));
    });

    Grids->setObjectName("Grids");
    Grids->setTabsClosable(true);
    Grids->setDocumentMode(true);
    Grids->hide();
    connect(Grids, &QTabWidget::tabCloseRequested, this, [this](int i) {
        // The output pane has no result in the session, so deleting it is enough. For a result tab
        // the session is told first, while the tab still exists to give its result id. The whole
        // pane hides once its last tab is gone.
        if (Grids->widget(i) == m_output) {
            delete m_output;
            Grids->setVisible(Grids->count() > 0);
            return;
        }
        if (auto *r = qobject_cast<TExForm *>(Grids->widget(i)))
            m_session->closeResult(r->model()->resultId());
        delete Grids->widget(i);
        Grids->setVisible(Grids->count() > 0);
    });
    m_split->addWidget(GSQL);
    m_split->addWidget(Grids);
    m_split->setStretchFactor(0, 3);
    m_split->setStretchFactor(1, 2);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    m_fileStartBanner = new QLabel(this);
    m_fileStartBanner->setObjectName("FileStartBanner");
    m_fileStartBanner->setWordWrap(true);
    m_fileStartBanner->setStyleSheet("background: #fff4c2; padding: 4px");
    m_fileStartBanner->hide();
    lay->addWidget(m_fileStartBanner);
    lay->addWidget(m_split, 1);
    lay->addWidget(m_runBar);

    m_marks = std::make_unique<ErrorMarks>(GSQL);
    // Remembers the bounds of the statement now running; onErrorAt needs them to mark the
    // statement around an error. They count from the start of the text that was run, not of the
    // editor's text.
    connect(m_session, &SqlSession::statementStarted, this, [this](qsizetype start, qsizetype end) {
        m_statementStart = start;
        m_statementEnd = end;
    });
    connect(m_session, &SqlSession::message, this, [this](const QString &text) { output()->addMessage(text); });
    connect(m_session, &SqlSession::errorAt, this, &TSQLForm::onErrorAt);
    connect(m_session, &SqlSession::queryOpened, this, &TSQLForm::onQueryOpened);
    connect(m_session, &SqlSession::statementFinished, this, &TSQLForm::onStatementFinished);
    connect(m_session, &SqlSession::finished, this, &TSQLForm::onRunFinished);

    PNotify->setFilter(app::TNotify::Filters(app::TNotify::fnSize) | app::TNotify::fnLastWrite |
                       app::TNotify::fnFileName);
    PNotify->setMonitorSubtree(false);
    // The callback holds a bare `this`, which is why the destructor switches the watcher off
    // before anything else.
    PNotify->OnChange = [this](app::TNotify *) { fileChanged(); };

    // Comes after the selector's change handler is connected; UpdateConnection blocks the signals
    // itself, so filling the list does not count as an edit.
    UpdateConnection(QString());
    attachCompletion(this);
    // The command table's keys run their commands from the editor too.
    freeKeys(GSQL, commandKeys(this));
    GSQL->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GSQL, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { contextMenu()->popup(GSQL->mapToGlobal(p)); });
    // The list of recent files is shared through the main window, so it is loaded only by an
    // editor that finds it empty.
    if (app::TAForm *m = mainForm(); m && m->Last10Files.isEmpty())
        m->Last10Files = LoadLastFiles();
    reloadRecentMenus();
}

// A recovery copy outlives the form only when m_keepRecovery is set; otherwise closing removes the
// copy kept under this editor's id.
TSQLForm::~TSQLForm()
{
    PNotify->setActive(false);
    // Closed on purpose: saved, discarded or kept in the open-tabs record at exit.
    if (!m_keepRecovery)
        Recovery::remove(m_recoveryId);
}

// Fills the toolbar through one helper, which gives an action its name, hint, key and handler. The
// object names matter beyond the toolbar: contextMenu looks some of these actions up by them.
void TSQLForm::buildToolbar(QToolBar *bar)
{
    auto add = [&](const char *name, QStyle::StandardPixmap icon, const QString &caption, const QString &hint,
                   const QString &keys, auto fn) {
        auto *a = new QAction(app::standardIcon(icon), caption, this);
        a->setObjectName(name);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        if (!keys.isEmpty()) {
            a->setShortcut(QKeySequence(keys));
            // Limits the key to this form and its children. With several editors open, F5 would
            // otherwise belong to more than one action and Qt would treat it as ambiguous.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        // With a main window the command runs inside its guarded() wrapper; without one it is
        // called directly.
        connect(a, &QAction::triggered, this, [fn] {
            if (app::TAForm *m = mainForm())
                m->guarded(fn);
            else
                fn();
        });
        // The action has to sit on the form as well as on the toolbar: its key works only within
        // the widget that holds it, and the text control is not a child of the toolbar.
        addAction(a);
        bar->addAction(a);
        return a;
    };
    add("SmartExec", QStyle::SP_MediaPlay, tr("Execute"), tr("Execute"), "F5", [this] { SmartExec(); });
    add("ExecCurrent", QStyle::SP_MediaSkipForward, tr("Execute statement at cursor"),
        tr("Execute the statement the cursor stands in"), "Ctrl+Return", [this] { ExecCurrent(); });
    add("ExecEach", QStyle::SP_MediaSeekForward, tr("ExecEach"), tr("Exec each script"), "Ctrl+F5",
        [this] { ExecEach(); });
    add("Plan", QStyle::SP_FileDialogInfoView, tr("Explain plan"), {}, "Shift+F5", [this] { Plan(); });
    add("CancelRun", QStyle::SP_BrowserStop, tr("Cancel"), tr("Cancel the running statement"), {},
        [this] { cancelRun(); });
    bar->addSeparator();
    add("NewScript", QStyle::SP_FileIcon, tr("New script"), {}, {}, [this] { NewScript(); });
    QAction *load = add("Load", QStyle::SP_DialogOpenButton, tr("Load from file"), {}, {}, [this] {
        const QString f = QFileDialog::getOpenFileName(
            this, tr("Load from file"), QString(),
            "All types (*.sql *.snp *.txt *.ora);;SQL Scripts (*.sql);;Snapshots (*.snp);;Text (*.txt);;"
            "Ora files (*.ora);;All files (*)");
        if (!f.isEmpty())
            ReloadFilename(f);
    });
    load->setMenu(m_lastFilesMenu);
    // The button exists only once the action is on the toolbar, which add has done. In this mode a
    // click opens the file dialog and the arrow drops down the recent files.
    if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(load)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
    add("ReloadFile", QStyle::SP_BrowserReload, tr("Reload file"), {}, {}, [this] {
        if (!m_fileName.isEmpty())
            ReloadFilename(m_fileName);
    });
    add("Save", QStyle::SP_DialogSaveButton, tr("Save"), tr("Save script"), {}, [this] { save(); });
    add("SaveAs", QStyle::SP_DriveFDIcon, tr("Save as"), {}, {}, [this] { SaveAs(); });
    add("SendMail", QStyle::SP_CommandLink, tr("Send by mail"), {}, {}, [this] { SendMail(); });
    add("PrintSQL", QStyle::SP_FileDialogContentsView, tr("Print "), {}, {}, [this] {
        QsciPrinter printer;
        printer.setDocName("SQL Editor");
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            printer.printRange(GSQL);
    });
    bar->addSeparator();
    add("CommentBlock", QStyle::SP_FileDialogDetailedView, tr("Comment block"), {}, {}, [this] { CommentBlock(); });
    add("CommentLine", QStyle::SP_FileDialogListView, tr("Comment line"), {}, {}, [this] { CommentLine(); });
    add("Snapshot", QStyle::SP_DialogApplyButton, tr("Snapshot"), tr("Create snapshot"), {}, [this] {
        const QString f = Snapshot();
        if (!f.isEmpty())
            QMessageBox::information(this, "Info", "Snapshot has created! File : " + f);
    });
    add("IncreaseZoom", QStyle::SP_ArrowUp, tr("Zoom in"), tr("Zoom in"), {}, [this] { GSQL->zoomIn(1); });
    add("DecreaseZoom", QStyle::SP_ArrowDown, tr("Decrease zoom"), tr("Decrease zoom"), "Ctrl+Shift+9",
        [this] { GSQL->zoomOut(1); });
    add("NoZoom", QStyle::SP_DialogResetButton, tr("Normal zoom"), tr("Normal zoom"), "Ctrl+Shift+0",
        [this] { GSQL->zoomTo(0); });
}

// A note takes the place of both profile and script title. Otherwise, with profile Test and a
// scriptTitle() of a.sql, a changed script reads "Test :: a.sql*" followed by two blanks.
QString TSQLForm::tabCaption() const
{
    const QString changed = isChanged() ? QStringLiteral("*") : QString();
    if (!GetNote().isEmpty())
        return GetNote() + changed + "  ";
    const QString profile = GetDBName();
    return (profile.isEmpty() ? QString() : profile + " :: ") + scriptTitle() + changed + "  ";
}

// Empty when no profile is chosen; ConnectToCurrentDB takes that as a reason to refuse.
QString TSQLForm::GetDBName() const { return ConnectLst->currentIndex() >= 0 ? ConnectLst->currentText() : QString(); }

QString TSQLForm::text() const { return GSQL->text(); }

void TSQLForm::setText(const QString &text)
{
    // Putting the text in marks the document as modified, so the mark is cleared afterwards and
    // not before. adaptToSize is called outright because, after a big text, the change notices
    // that lead to it are off.
    GSQL->setText(text);
    setChanged(false);
    adaptToSize();
}

void TSQLForm::showEvent(QShowEvent *event)
{
    app::TDocumentForm::showEvent(event);
    if (m_shownOnce)
        return;
    // Word wrap waits for the first showing: until then setWordWrap only notes the wish, and a
    // script loaded into a hidden tab is not laid out for wrapping.
    m_shownOnce = true;
    if (m_wantWrap && GSQL->length() <= kWrapLimit)
        GSQL->setWrapMode(QsciScintilla::WrapWord);
}

void TSQLForm::setWordWrap(bool on)
{
    // The wish is kept even when the script is too big to wrap now; adaptToSize reads it and turns
    // wrapping on when the text has shrunk enough.
    m_wantWrap = on;
    if (!m_shownOnce)
        return;
    if (!on)
        GSQL->setWrapMode(QsciScintilla::WrapNone);
    else if (GSQL->length() <= kWrapLimit)
        GSQL->setWrapMode(QsciScintilla::WrapWord);
    else
        status(tr("Word wrap comes back when the script is under %1 MB.").arg(kWrapLimit / 2 / (1024 * 1024.0)));
}

// Fits margin, wrapping and change notices to the size of the text. It runs on every
// contentChanged, so each part acts only when its state has to change.
void TSQLForm::adaptToSize()
{
    const long length = GSQL->length();
    // Line numbers of six digits and more were cut to their last five.
    const int digits = std::max(5, int(QString::number(GSQL->lines()).size()));
    // The margin holds one digit more than the highest line number needs: 250000 lines have 6
    // digits and get the width of 7 zeros. Below 100000 lines the count stays at 5 and nothing is
    // set again.
    if (digits != m_marginDigits) {
        m_marginDigits = digits;
        GSQL->setMarginWidth(0, QString(digits + 1, u'0'));
    }
    // Two limits keep wrapping from flickering: it goes off above kWrapLimit but comes back only
    // at half of that, so a text hovering around the limit is not laid out anew with every few
    // characters.
    if (GSQL->wrapMode() != QsciScintilla::WrapNone && length > kWrapLimit)
        GSQL->setWrapMode(QsciScintilla::WrapNone);
    else if (m_shownOnce && m_wantWrap && GSQL->wrapMode() == QsciScintilla::WrapNone &&
             length <= kWrapLimit / 2)
        GSQL->setWrapMode(QsciScintilla::WrapWord);
    // Every text change notification makes the editor control count the characters before the
    // change, which makes typing in a script of many megabytes slow. Big texts go without them.
    const bool big = length > kBigText;
    if (big == m_bigText)
        return;
    // From here a big text sends only the fold notices. contentChanged then comes from the
    // SCN_UPDATEUI handler, which tests this same flag, so flag and event mask have to change
    // together.
    m_bigText = big;
    GSQL->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                        big ? static_cast<unsigned long>(QsciScintillaBase::SC_MOD_CHANGEFOLD)
                            : static_cast<unsigned long>(QsciScintillaBase::SC_MODEVENTMASKALL));
}

QString TSQLForm::GetText() const { return GSQL->hasSelectedText() ? GSQL->selectedText() : GSQL->text(); }

// Counterpart of GetText: what that method read, the selection or else the whole text, is what
// gets replaced here.
void TSQLForm::SetText(const QString &newText)
{
    if (GSQL->hasSelectedText())
        GSQL->replaceSelectedText(newText);
    else
        GSQL->setText(newText);
}

void TSQLForm::UpdateConnection(const QString &conn)
{
    // Clearing and refilling would otherwise fire the selector's change handler, and with it
    // contentChanged, several times. The caption is brought up to date by hand at the end instead.
    const QSignalBlocker block(ConnectLst);
    ConnectLst->clear();
    for (const connections::ProfileEntry &e : connections::ProfileEntries())
        ConnectLst->addItem(connections::TConnectCenter::profileIcon(e.icon), e.name);
    // No connection given: the one selected in the connection pane, else the one used last,
    // else the only profile there is.
    QString name = conn;
    if (name.isEmpty())
        if (auto *c = connections::TConnectCenter::instance())
            name = c->GetLastConnection();
    // The profile used last counts only while it is still in the list; otherwise the name stays
    // empty and the next rule gets its turn.
    if (name.isEmpty() && ConnectLst->findText(app::FormFactory::lastUsedConnection()) >= 0)
        name = app::FormFactory::lastUsedConnection();
    if (name.isEmpty() && ConnectLst->count() == 1)
        name = ConnectLst->itemText(0);
    // An unknown name gives -1 from findText, which leaves nothing selected and GetDBName empty.
    ConnectLst->setCurrentIndex(ConnectLst->findText(name));
    UpdateTabCaption();
}

// True means the chosen profile is connected and the caller can go on at once. False means the
// caller must return: either a connection is being made and `then` runs once it is open, or
// nothing was started. Callers pass themselves as `then`, and on that second pass the open
// connection gives true. On an error `then` is not run.
bool TSQLForm::ConnectToCurrentDB(std::function<void()> then)
{
    const QString name = GetDBName();
    if (name.isEmpty()) {
        // Without a profile the driver manager was asked for a nameless data source, and said so.
        const QString error = tr("Choose a connection first.");
        output()->addError(QString(), error, -1);
        if (app::TAForm *m = mainForm())
            m->ShowErrorMsg(error, QStringLiteral("EDatabaseError"));
        return false;
    }
    // OldConnection is set when connecting begins, not when it succeeds, so the name alone proves
    // nothing and connected() is asked too.
    if (name == OldConnection && m_session->connected())
        return true;
    // A busy session takes no second request; the command is dropped and `then` is not kept.
    if (m_session->busy())
        return false;
    OldConnection = name;
    QPointer<TSQLForm> self(this);
    // Connected for a single shot, one handler per attempt. A lasting connection would pile up
    // handlers, and each later opening would run the old commands again.
    connect(
        m_session, &SqlSession::opened, this,
        [self, name, then = std::move(then)](const QString &error) {
            if (!self)
                return;
            self->status(QString());
            if (!error.isEmpty()) {
                self->output()->addError(name, error, -1);
                if (app::TAForm *m = mainForm())
                    m->ShowErrorMsg(error, QStringLiteral("EDatabaseError"));
                return;
            }
            app::FormFactory::noteConnectionUsed(name);
            // If another profile was chosen while this one was connecting, the command is not run,
            // since it would reach a database the selector no longer shows.
            if (then && self->GetDBName() == name)
                then();
        },
        Qt::SingleShotConnection);
    status(tr("Connecting to %1 ...").arg(name));
    m_session->openAsync(connections::ConnectionStringForProfile(name), name);
    return false;
}

QMenu *TSQLForm::contextMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Finds the toolbar's actions by the object names buildToolbar gave them; a name that is not
    // found gives null, which add skips.
    auto own = [this](const char *name) { return findChild<QAction *>(name); };
    app::TAForm *m = mainForm();
    auto main = [m](const char *name) { return m ? m->action(name) : nullptr; };
    auto add = [menu](QAction *a) {
        if (a)
            menu->addAction(a);
    };
    add(own("SmartExec"));
    menu->addSeparator();
    menu->addAction(tr("Undo"), GSQL, &QsciScintilla::undo);
    menu->addAction(tr("Redo"), GSQL, &QsciScintilla::redo);
    menu->addSeparator();
    menu->addAction(tr("Cut"), GSQL, &QsciScintilla::cut);
    menu->addAction(tr("Copy"), GSQL, &QsciScintilla::copy);
    menu->addAction(tr("Paste"), GSQL, &QsciScintilla::paste);
    menu->addAction(tr("Select All"), GSQL, [this] { GSQL->selectAll(); });
    menu->addSeparator();
    QAction *wrap = menu->addAction(tr("Word wrap"), this, [this](bool on) { setWordWrap(on); });
    wrap->setCheckable(true);
    // The tick shows the wish, not the present state: it can be set while wrapping is off because
    // of the script's size.
    wrap->setChecked(m_wantWrap);
    menu->addAction(tr("Code completion"), this, [] { ShowCodeCompletion(); });
    add(own("CommentBlock"));
    add(own("CommentLine"));
    if (m) {
        QMenu *refactor = menu->addMenu(tr("Refactor"));
        for (const char *n : {"RefSelectAll", "RefSelectFields", "RefOrderAsc", "RefOrderDesc", "RefDeleteWhere",
                              "RefDeleteOrder", "RefInsertToAll", "RefInsertToFields", "FormatStr",
                              "RefactorDeleteComment", "caseFirstUpper", "caseUpper", "caseLower"})
            if (QAction *a = main(n)) {
                QAction *copy = refactor->addAction(a->text(), a, &QAction::trigger);
                copy->setEnabled(a->isEnabled());
            }
        QMenu *copyrights = menu->addMenu(tr("Copyrights"));
        for (const char *n : {"AddCopyright", "Addchanges"})
            if (QAction *a = main(n))
                copyrights->addAction(a->text(), a, &QAction::trigger);
    }
    menu->addSeparator();
    menu->addAction(tr("Open selected as table"), this, [this] {
        // The selection names the table; without one the word at the cursor is taken, and if that
        // is empty too, nothing opens.
        QString table = GSQL->selectedText().trimmed();
        if (table.isEmpty()) {
            int line = 0, index = 0;
            GSQL->getCursorPosition(&line, &index);
            table = GSQL->wordAtLineIndex(line, index);
        }
        if (!table.isEmpty() && mainForm())
            mainForm()->guarded([&] { mainForm()->forms().CreateNewTableForm(table, GetDBName(), QString()); });
    });
    return menu;
}

// Connects the chosen profile with the given user and password. Unlike ConnectToCurrentDB it
// reconnects even when already connected, throws when the session is busy, so callers must be
// ready to catch, and has no command to run afterwards.
void TSQLForm::connectAs(const QString &user, const QString &password)
{
    const QString name = GetDBName();
    if (m_session->busy())
        throw std::runtime_error(tr("The editor is busy; cancel what it runs before connecting again.").toStdString());
    OldConnection = name;
    // On the session's worker: a server that does not answer never holds the window.
    QPointer<TSQLForm> self(this);
    connect(
        m_session, &SqlSession::opened, this,
        [self, name](const QString &error) {
            if (!self)
                return;
            self->status(QString());
            if (error.isEmpty())
                return;
            self->output()->addError(name, error, -1);
            if (app::TAForm *m = mainForm())
                m->ShowErrorMsg(error, QStringLiteral("EDatabaseError"));
        },
        Qt::SingleShotConnection);
    status(tr("Connecting to %1 ...").arg(name));
    m_session->openAsync(connections::ConnectionStringForProfile(name), name, user, password);
}

bool TSQLForm::running() const { return m_session->busy(); }

void TSQLForm::waitIdle()
{
    // Once the session is idle, events still queued for the window are handled before this
    // returns, so that results already reported have a chance to reach the form.
    m_session->waitIdle();
    QApplication::processEvents();
}

void TSQLForm::status(const QString &text)
{
    if (app::TAForm *m = mainForm())
        m->SetStatus(text);
}

// Runs the selection, or the whole text without one. On a first pass without a connection it ends
// at the connection test and is called again later; text and selection are therefore read only
// after that test, as they are by then.
void TSQLForm::SmartExec()
{
    if (running())
        return;
    // An open completion list is closed first, so that it does not stay over the text during the
    // run.
    if (GSQL->isListActive())
        GSQL->cancelList();
    if (!ConnectToCurrentDB([this] { SmartExec(); }))
        return;
    status(QString());
    const QString text = GetText();
    if (isSQLEmpty(text)) {
        QApplication::beep();
        return;
    }
    // Asked only when the text holds such a command and the option is on; any answer but yes
    // leaves without running.
    if (isDangerCode(text) && app::optionBool("WarningCode") &&
        !ask("This is \"DELETE\", \"DROP\" or \"ALTER\" command! Execute?"))
        return;
    // The start is passed along so that an error inside a selection can be shown at its place in
    // the full text.
    run(text, false, workingTextStart());
}

qsizetype TSQLForm::workingTextStart() const
{
    if (!GSQL->hasSelectedText())
        return 0;
    // The control gives a byte position, the run needs a character offset: with "é " before the
    // selection it starts at byte 3 but at character 2.
    return ErrorMarks::charOffset(GSQL, GSQL->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
}

// Runs the one statement around the cursor, whatever is selected. The statement is selected before
// the warning is asked, so the user sees what the question is about.
void TSQLForm::ExecCurrent()
{
    if (running() || !ConnectToCurrentDB([this] { ExecCurrent(); }))
        return;
    const QString text = GSQL->text();
    // The control counts UTF-8 bytes; the parser counts characters.
    const int bytePos = int(GSQL->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const qsizetype pos = ErrorMarks::charOffset(GSQL, bytePos);
    const auto st = statementAt(text, pos, schemas::GetSQLDelimiter(), m_session->dialect());
    if (!st || isSQLEmpty(st->text)) {
        QApplication::beep();
        return;
    }
    // Back from characters to bytes for the selection: a statement at character 10 with one
    // two-byte letter before it starts at byte 11, and 20 ASCII characters of text end it at 31.
    const int from = GSQL->text().left(st->start).toUtf8().size();
    const int to = from + st->text.toUtf8().size();
    GSQL->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    if (isDangerCode(st->text) && app::optionBool("WarningCode") &&
        !ask("This is \"DELETE\", \"DROP\" or \"ALTER\" command! Execute?"))
        return;
    // st->start counts from the beginning of the whole text, so it serves as the run's base as it
    // is.
    run(st->text, false, st->start);
}

void TSQLForm::ExecEach()
{
    if (running())
        return;
    const QString text = GetText();
    // The blank test stands first, so an empty editor does not open a connection for nothing.
    if (text.trimmed().isEmpty() || !ConnectToCurrentDB([this] { ExecEach(); }))
        return;
    run(text, true, workingTextStart());
}

// Explains the whole editor text, not the selection. The Plan_Explain template wraps the script,
// and a Plan_View statement, if one is set, follows on its own line so that both go out in the
// same run.
void TSQLForm::Plan()
{
    if (running() || !ConnectToCurrentDB([this] { Plan(); }))
        return;
    QString explain = app::cfg().GetString("Plan_Explain", "explain plan into plan_table for %s;");
    const QString view = app::cfg().GetString("Plan_View", {});
    // The whole text goes in place of %s, once.
    explain.replace("%s", GSQL->text());
    run(view.trimmed().isEmpty() ? explain : explain + "\n" + view, false);
}

// The pane is made on first use and made again after its tab was closed. It goes in as tab 0,
// which shifts the result tabs by one, so code that remembers a tab index across this call can be
// wrong.
OutputPane *TSQLForm::output()
{
    if (!m_output) {
        m_output = new OutputPane(Grids);
        connect(m_output, &OutputPane::goTo, this, [this](qsizetype at) { moveTo(at); });
        Grids->insertTab(0, m_output, tr("Output"));
    }
    Grids->show();
    return m_output;
}

void TSQLForm::moveTo(qsizetype at)
{
    // The offset is in characters and the control wants bytes. The line is then made visible in
    // case it lies in a folded block.
    const long pos = ErrorMarks::bytePosition(GSQL, at);
    GSQL->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(pos));
    int line = 0, index = 0;
    GSQL->getCursorPosition(&line, &index);
    GSQL->ensureLineVisible(line);
    GSQL->setFocus();
}

// Reports one error of the run. When it has an offset in the run's text and that text has a place
// in the editor, the statement is marked and the output line can be clicked; otherwise only the
// line and column given by the session are listed, with -1 for no place to jump to.
void TSQLForm::onErrorAt(int line, int column, qsizetype offset, const QString &file, const QString &text)
{
    if (offset >= 0 && m_runBase >= 0) {
        // With a base of 100, a statement at 40 to 60 and an error at 45, the mark covers 140 to
        // 160 and the error sits at 145. min and max widen the range so that it holds at least the
        // character of the error.
        const qsizetype at = m_runBase + offset;
        const qsizetype start = m_runBase + std::min(m_statementStart, offset);
        const qsizetype end = m_runBase + std::max(m_statementEnd, offset + 1);
        m_marks->mark(start, end, at);
        // The place in the editor's own text (the run may have been a selection).
        const long pos = ErrorMarks::bytePosition(GSQL, at);
        const int docLine = int(GSQL->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos)));
        const long lineStart = GSQL->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(docLine));
        // Counted in characters from the start of the line: if that line begins at 130, an error
        // at 145 has column 15, shown as 16.
        const qsizetype docColumn = at - ErrorMarks::charOffset(GSQL, lineStart);
        output()->addError(tr("Line %1, column %2").arg(docLine + 1).arg(docColumn + 1), text, at);
        // Only the first error of a run moves the cursor; later ones are listed and marked without
        // pulling the user away from it.
        if (!m_movedToError) {
            m_movedToError = true;
            Grids->setCurrentWidget(m_output);
            moveTo(at);
        }
        return;
    }
    const QString place = file.isEmpty() ? tr("Line %1, column %2").arg(line).arg(column)
                                         : tr("%1: line %2, column %3").arg(file).arg(line).arg(column);
    output()->addError(place, text, -1);
}

void TSQLForm::run(const QString &text, bool each, qsizetype base)
{
    // What the session's signals read and change is reset before the session starts, so nothing of
    // the last run mixes in. `base` is the character offset of `text` in the editor; onErrorAt
    // takes a negative one as no place in the editor.
    m_runBase = base;
    m_movedToError = false;
    m_statementStart = m_statementEnd = 0;
    m_marks->clear();
    if (m_output)
        m_output->clear();
    m_session->setScriptFile(m_fileName);
    m_statementsRun = 0;
    m_lastError.clear();
    m_runStarted = QDateTime::currentDateTime();
    m_runLabel->setText(tr("Running …"));
    // A short statement never shows the bar; a long one shows it at once.
    QTimer::singleShot(150, this, [this] {
        if (running()) {
            m_runBar->show();
            m_runClock->start();
        }
    });
    if (m_fileStartOnly) {
        // Only the start is shown: the whole file runs, read from disk as it goes.
        m_session->runFile(schemas::GetSQLDelimiter(), m_params);
        return;
    }
    m_session->run(text, schemas::GetSQLDelimiter(), each, m_params);
}

void TSQLForm::cancelRun()
{
    // Leaves the running bar alone; it goes away when the session reports the end and
    // onRunFinished runs.
    m_session->cancel();
}

void TSQLForm::onQueryOpened(int id, const QString &sql, const QStringList &cols, const QList<int> &types,
                             const QList<QVariantList> &rows, bool atEnd, const QString &fetchError)
{
    // An id that already has a tab gets no second one; its rows are not handled here.
    for (int i = 0; i < Grids->count(); ++i)
        if (auto *r = qobject_cast<TExForm *>(Grids->widget(i)); r && r->model()->resultId() == id)
            return; // a refresh of an existing result
    auto *r = new TExForm(m_session, id, sql, Grids);
    r->model()->reset(cols, types, rows, atEnd);
    const int tab = Grids->addTab(r, app::standardIcon(QStyle::SP_FileDialogDetailedView), r->caption());
    Grids->setTabToolTip(tab, sql.left(500));
    // The tab is looked up anew each time, because its index changes when other tabs are closed or
    // the output pane goes in front.
    connect(r, &TExForm::captionChanged, this, [this, r](const QString &c) {
        const int i = Grids->indexOf(r);
        if (i >= 0)
            Grids->setTabText(i, c);
    });
    connect(r, &TExForm::failed, this, [this](const QString &m) { status(m); });
    // Has to follow reset, which clears the fetch error.
    if (!fetchError.isEmpty())
        r->model()->setFetchError(fetchError);
    if (app::optionBool("AutoSize"))
        r->SizeColumns(app::optionBool("SizeOnlyFields"));
    Grids->setCurrentIndex(tab);
    Grids->show();
    status(fetchError.isEmpty() ? r->caption() : fetchError);
}

void TSQLForm::onStatementFinished(const HistoryEntry &e)
{
    // Counts failed statements too. Of several failures the last one is kept, and onRunFinished
    // shows it.
    ++m_statementsRun;
    if (e.failed)
        m_lastError = e.result;
    if (app::TAForm *m = mainForm()) {
        m->LastCommand = e.result;
        if (e.failed)
            m->SetStatus(e.result);
    }
}

// Puts the running bar away and picks the closing status: the last error first, then the caption
// of the result in front, else the last command's text. runFinished goes out at the end, when the
// form has settled.
void TSQLForm::onRunFinished()
{
    m_runClock->stop();
    m_runBar->hide();
    if (Grids->count() > 0)
        Grids->show();
    if (!m_lastError.isEmpty())
        status(m_lastError);
    else if (auto *r = qobject_cast<TExForm *>(Grids->currentWidget()))
        status(r->caption());
    else if (app::TAForm *m = mainForm())
        m->SetStatus(m->LastCommand);
    emit runFinished();
}

// The index is that of the tab, with the output pane counted; for that tab, or one that does not
// exist, the answer is null.
TExForm *TSQLForm::result(int index) const { return qobject_cast<TExForm *>(Grids->widget(index)); }

void TSQLForm::CommentBlock()
{
    if (GSQL->hasSelectedText())
        GSQL->replaceSelectedText("/*" + GSQL->selectedText() + "*/");
}

void TSQLForm::CommentLine()
{
    if (GSQL->text().isEmpty())
        return;
    int line = 0, index = 0;
    GSQL->getCursorPosition(&line, &index);
    // Goes in at column 0 of the cursor's line, wherever in the line the cursor stands.
    GSQL->insertAt("-- ", line, 0);
}

void TSQLForm::SendMail()
{
    // A script still changed after save was not stored, for instance because the dialog was
    // cancelled; then no mail is opened.
    save();
    if (isChanged())
        return;
    // The two-character line end comes first in the pattern, else it would count as two breaks.
    // Lines are encoded one by one, "a b" as "a%20b", and joined with an already encoded line end.
    QStringList lines = GSQL->text().split(QRegularExpression("\r\n|\n|\r"));
    for (QString &l : lines)
        l = QString::fromLatin1(QUrl::toPercentEncoding(l));
    const QString address = "mailto:" + app::cfg().GetString("MailTo", {}) + "?Subject=SQL%20Script&Body=" +
                            lines.join("%0D%0A");
    if (!platform::shellOpen(address) && mainForm())
        mainForm()->ShowErrorMsg("Send message failed ! Code : 0", "EShell");
}

bool TSQLForm::FindInSQLByText(const QString &searchText, int flag, bool nomessage)
{
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    GSQL->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    // Without a selection getSelection gives -1, and the search starts at the cursor; with one it
    // starts behind it, so a repeated search moves on to the next match.
    if (lineTo < 0)
        GSQL->getCursorPosition(&lineTo, &indexTo);
    // One further when both the text and the selection are one character long.
    if (searchText.size() == 1 && GSQL->selectedText().size() == 1)
        ++indexTo;
    // Bit 1 of flag asks for matching case and bit 2 for whole words; 3 sets both. The search runs
    // forward and stops at the end of the text without wrapping round.
    const bool found = GSQL->findFirst(searchText, false, flag & 1, flag & 2, false, true, lineTo, indexTo);
    if (!found && !nomessage)
        QMessageBox::critical(this, "Error", "Text not found!");
    return found;
}

// Hands the table's column names to `then` as one comma-separated text, or an empty text when the
// query fails or the session is busy with something else. The answer comes later through the
// callback, so a caller cannot use it right after the call.
void TSQLForm::GetFields(const QString &tableName, std::function<void(const QString &)> then)
{
    // Asked on the editor's own connection, on its worker, after the connection is made.
    const bool ready = GetDBName() == OldConnection && m_session->connected();
    if (!ready && m_session->busy()) {
        if (then)
            then(QString()); // still connecting for something else: no columns yet
        return;
    }
    // When the connection is still to be made, the whole request is repeated once it is open; the
    // guarded pointer covers an editor closed in the meantime.
    if (!ConnectToCurrentDB([self = QPointer<TSQLForm>(this), tableName, then] {
            if (self)
                self->GetFields(tableName, then);
        }))
        return;
    m_session->call(
        this,
        [tableName](db::Connection &c, db::Connection &) -> QVariant {
            // This part runs on the session's worker, so it works on its own copy of the name and
            // touches no widget. If the full name finds nothing, the part after the first dot is
            // tried: for "scott.emp" that is "emp".
            QStringList cols = c.columns(tableName);
            if (cols.isEmpty() && tableName.contains('.'))
                cols = c.columns(tableName.section('.', 1));
            return cols.join(", ");
        },
        [then](const QVariant &value, const QString &error) {
            if (then)
                then(error.isEmpty() ? value.toString() : QString());
        });
}

} // namespace editor
