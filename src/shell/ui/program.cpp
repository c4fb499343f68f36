#include "shell/ui/program.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_tools.h"
#include "app/ui/about_box.h"
#include "app/ui/options_form.h"
#include "app/cfg.h"
#include "app/options_settings.h"
#include "connections/profile_store.h"
#include "editor/ui/text_tools.h"
#include "app/ui/page_bin.h"
#include "connections/ui/connect_center.h"
#include "connections/protection.h"
#include "connections/ui/connection_form.h"
#include "ddl/ui/create_commands.h"
#include "ddl/ui/object_commands.h"
#include "editor/history_sink.h"
#include "editor/history_store.h"
#include "editor/ui/editor_commands.h"
#include "editor/ui/form_code.h"
#include "editor/ui/history_form.h"
#include "editor/recovery.h"
#include "editor/ui/recovered.h"
#include "editor/ui/writing_tools.h"
#include "editor/ui/sql_form.h"
#include "editor/ui/table_viewer_commands.h"
#include "editor/ui/tbl_form.h"
#include "forms/ui/f_param.h"
#include "forms/ui/form_gen.h"
#include "forms/ui/forms_commands.h"
#include "platform/registry.h"
#include "reports/ui/report_commands.h"
#include "schemas/ui/builder.h"
#include "schemas/ui/desc_form.h"
#include "schemas/ui/object_tree.h"
#include "schemas/ui/object_view_commands.h"
#include "schemas/ui/tree_node_commands.h"
#include "editor/ui/editor_options_page.h"
#include "transfer/ui/export_commands.h"
#include "transfer/ui/pump_commands.h"
#include "plugins/ui/plug_form.h"
#include "vcs/ui/vcs_commands.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QFileInfo>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QLineEdit>
#include <QAbstractButton>
#include <QDockWidget>
#include <QInputDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <QTreeWidget>

namespace shell {

void Program::EditorSearch::Find(const QString &text)
{
    if (auto *f = app::TAForm::instance())
        if (auto *doc = qobject_cast<editor::TSQLForm *>(f->forms().GetSQLForm()))
            doc->FindInSQLByText(text, 0, false);
}

Program::Program()
{
    using app::DocKind;
    using app::FormFactory;
    FormFactory::setCreator(DocKind::SQL, [] { return new editor::TSQLForm; });
    FormFactory::setCreator(DocKind::Table, [] { return new editor::TTblForm; });
    FormFactory::setCreator(DocKind::Description, [] { return new schemas::TIForm; });
    FormFactory::setCreator(DocKind::Form, [] { return new forms::TformGen; });

    // Every statement run is recorded the moment it ends.
    m_history = std::make_unique<editor::HistoryStore>();
    m_history->LoadHistory();
    editor::setHistorySink(m_history.get());

    m_window = std::make_unique<app::TAForm>();
    app::TAForm &window = *m_window;
    auto *center = new connections::TConnectCenter;
    center->install(&window);
    auto *tree = new schemas::TObjectTree(center, &window);
    schemas::installTreeNodeCommands(window, center, tree);
    ddl::installObjectCommands(window, center, tree);
    ddl::installCreateCommands(window, center);
    auto *historyPane = new editor::THistoryForm(m_history.get());
    window.setPaneContent("HistoryForm", historyPane);
    window.registerFindTarget("Find in editor", &m_editorSearch);
    editor::installEditorCommands(window);
    editor::registerEditorOptionsPage();
    editor::installWritingTools(window);
    schemas::installObjectViewCommands(window);
    editor::installTableViewerCommands(window, center);
    transfer::installExportCommands(window, center);
    transfer::installPumpCommands(window);
    reports::installReportCommands(window, center);
    forms::installFormsCommands(window, center);
    window.setHandler("ShowTemplate", [] { editor::ShowCodeCompletion(); });
    window.registerFindTarget("Find in history", historyPane);
    window.setPaneContent("FParam", new forms::TFParam);
    // The Builder keeps its contents between showings: one for the program's life.
    auto theBuilder = [this] {
        if (!m_builder)
            m_builder = new schemas::TBuilder(m_window.get());
        return m_builder;
    };
    window.setHandler("TreeFilter", [center, theBuilder] { theBuilder()->OpenSchema(center->GetSchemaName()); });
    connections::TConnectionForm::hooks().openSchema = [theBuilder](const QString &s) { theBuilder()->OpenSchema(s); };
    app::installToolCommands(window);
    editor::installTextTools(window, m_history.get());
    app::TaCfgForm::startupList() = {[] { return connections::ProfileNames(); },
                                     [] { return connections::ReadAutoConnectText().split(';'); },
                                     [](const QStringList &names) { connections::WriteAutoConnectList(names); }};
    vcs::installVersionControlCommands(window);
    plugins::installPluginPane(window);
    window.hideEmptyPanes();
    installNotices();
}

void Program::installNotices()
{
    // The store tells from whatever thread wrote; the window shows it on its own.
    QPointer<app::TAForm> window(m_window.get());
    platform::Registry::setNoticeHandler([this, window](const QString &text) {
        QMetaObject::invokeMethod(
            qApp, [this, window, text] { if (window) showOnce(text, "ERegistry"); }, Qt::QueuedConnection);
    });
    // The message comes once a minute at most; the mark counts every write the store refused.
    auto *mark = new QLabel(window);
    mark->setObjectName("StoreFailureMark");
    mark->setStyleSheet("color: #b00020; font-weight: bold");
    mark->hide();
    window->statusBar()->addPermanentWidget(mark);
    QPointer<QLabel> markRef(mark);
    platform::Registry::setFailureHandler([markRef](const QString &error, qint64 failedWrites) {
        QMetaObject::invokeMethod(
            qApp,
            [markRef, error, failedWrites] {
                if (!markRef)
                    return;
                markRef->setText(failedWrites == 1 ? QStringLiteral("Not saved: 1 change")
                                                   : QStringLiteral("Not saved: %1 changes").arg(failedWrites));
                markRef->setToolTip(error);
                markRef->show();
            },
            Qt::QueuedConnection);
    });
    // Stored passwords need the old key when the keyring is locked: ask for it, never make a new one.
    connections::setPassPhraseAsker([window]() -> QString {
        if (!window || QThread::currentThread() != qApp->thread())
            return {};
        bool ok = false;
        const QString phrase = QInputDialog::getText(
            window, QObject::tr("Pass phrase"),
            QObject::tr("The desktop keyring does not give the key of the stored passwords.\n"
                        "Enter the pass phrase they were protected with:"),
            QLineEdit::Password, QString(), &ok);
        return ok ? phrase : QString();
    });
    QObject::connect(m_history.get(), &editor::HistoryStore::damaged, m_window.get(),
                     [this](const QString &warning) { showOnce(warning, "EHistory"); }, Qt::QueuedConnection);
    // The history was read before the window existed.
    if (const QString warning = m_history->loadWarning(); !warning.isEmpty())
        tell(warning, "EHistory");
}

void Program::tell(const QString &text, const QString &kind)
{
    QPointer<app::TAForm> window(m_window.get());
    QMetaObject::invokeMethod(
        qApp, [this, window, text, kind] { if (window) showOnce(text, kind); }, Qt::QueuedConnection);
}

void Program::showOnce(const QString &text, const QString &kind)
{
    if (m_told.contains(text))
        return;
    m_told.insert(text);
    m_window->ShowErrorMsg(text, kind);
}

Program::~Program()
{
    platform::Registry::setNoticeHandler({});
    platform::Registry::setFailureHandler({});
    connections::setPassPhraseAsker({});
    m_window.reset();
    connections::TConnectionForm::hooks().openSchema = nullptr;
    editor::setHistorySink(nullptr);
}

QStringList Program::commandLines()
{
    QStringList out;
    for (const auto &c : m_window->commandList())
        out << c.name + '\t' + c.caption + '\t' + c.shortcut + '\t' +
                   (c.available ? "available" : "not available yet");
    return out;
}

void Program::start(const QStringList &args)
{
    QPointer<app::TStartForm> splash;
    if (app::optionBool("ShowScreen") && !QCoreApplication::arguments().contains("-nologo")) {
        splash = new app::TStartForm;
        splash->show();
        // Closed once the window is up (or earlier by a click or Esc).
        QTimer::singleShot(1500, splash, &QWidget::close);
    }
    m_window->showMaximized();
    QTimer::singleShot(0, m_window.get(), [this, args] { afterFirstShow(args); });
}

void Program::openFiles(const QStringList &files)
{
    if (!m_shown) {
        m_pendingFiles += files;
        return;
    }
    app::TAForm &window = *m_window;
    for (const QString &f : files)
        window.guarded([&] {
            if (!QFileInfo::exists(f))
                throw std::runtime_error(("File not found: " + f).toStdString());
            window.forms().CreateNewSQLFormFromFile(f, QString());
        });
    window.UpdateMainCaption();
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}

void Program::afterFirstShow(const QStringList &args)
{
    app::TAForm &window = *m_window;
    // From taking the tabs of copies that are gone to opening their recovery files: a copy started
    // at the same moment waits, then finds both taken.
    std::unique_ptr<QLockFile> claim = editor::Recovery::claimLeftWork();
    window.firstShow(args);
    m_shown = true;
    // Never waited for: a dead server only leaves a line in the status bar.
    if (app::optionBool("WebUpdate"))
        app::checkForUpdate(window, true);
    if (!m_pendingFiles.isEmpty())
        openFiles(std::exchange(m_pendingFiles, {}));
    // Tests widen the moment between taking the tabs and the recovery files.
    if (const int pause = qEnvironmentVariableIntValue("DABRION_PAUSE_AFTER_TABS_MS"); pause > 0)
        QThread::msleep(std::min(pause, 10000));
    QStringList aside;
    const QStringList recovered = editor::restoreRecovered(window, &aside, claim != nullptr);
    claim.reset();
    if (!recovered.isEmpty())
        window.SetStatus(" Recovered unsaved scripts: " + recovered.join(", "));
    if (!aside.isEmpty())
        window.ShowErrorMsg("Damaged recovery files were set aside:\r\n" + aside.join("\r\n"), "ERecovery");
    // Lets scripts/screenshot drive the window: command names, "connect:<profile>", "sql:<text>", "exec",
    // "end", "select:<node>", "node:<path>", "action:<name>", "click:<button>", "set:<field>=<text>",
    // "param:<type>:<name>=<value>", "open:<file>", "type:<text>", "quit",
    // "wait:<ms>", joined by "|".
    // "node:Tables/customers" selects an object below the selected connection (a category by the
    // start of its label).
    const auto selectTreeNode = [](const QString &path) {
        auto *center = connections::TConnectCenter::instance();
        QTreeWidgetItem *node = center->GetSelectedConnection();
        for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; node && i < node->childCount() && !next; ++i)
                if (node->child(i)->text(0) == part || node->child(i)->text(0).startsWith(part + " ("))
                    next = node->child(i);
            node = next;
            if (node) {
                // As a click does: a table's columns load when it is selected.
                center->tree()->setCurrentItem(node);
                node->setExpanded(true);
            }
        }
        if (node)
            center->tree()->setCurrentItem(node);
    };
    // The start-up bench waits for this line: the window is up with its tabs restored.
    if (qEnvironmentVariableIsSet("DABRION_TRACE_START"))
        std::fputs("dabrion: started\n", stderr);
    // Each step runs from the event loop with the next one queued first, so a step that opens a modal
    // dialog keeps the chain going inside the dialog's own loop. "wait:1500" lets work on the workers
    // arrive before the next step.
    const QStringList steps = qEnvironmentVariable("DABRION_OPEN_WINDOW").split('|', Qt::SkipEmptyParts);
    app::TAForm *pw = &window;
    const auto runStep = [pw, selectTreeNode](const QString &step) {
        app::TAForm &window = *pw;
        if (step.startsWith("connect:"))
            window.guarded([&] { connections::TConnectCenter::instance()->OpenConnection(step.mid(8)); });
        else if (step.startsWith("sql:"))
            window.SQLUpdate(QString(step.mid(4)).replace("\\n", "\n"), QString());
        else if (step == "exec") {
            if (auto *doc = window.forms().GetSQLForm())
                if (auto *a = doc->findChild<QAction *>("SmartExec"))
                    a->trigger();
        } else if (step == "end") {
            if (auto *doc = qobject_cast<editor::TSQLForm *>(window.forms().GetSQLForm())) {
                doc->editor()->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
                doc->editor()->setFocus();
            }
        } else if (step.startsWith("type:")) {
            // As typed at the caret: the script becomes a change of the user's.
            if (auto *doc = qobject_cast<editor::TSQLForm *>(window.forms().GetSQLForm()))
                doc->editor()->SendScintilla(QsciScintilla::SCI_REPLACESEL, step.mid(5).toUtf8().constData());
        } else if (step.startsWith("select:"))
            connections::TConnectCenter::instance()->SelectConnectionByName(step.mid(7));
        else if (step.startsWith("node:"))
            selectTreeNode(step.mid(5));
        else if (step.startsWith("click:") || step.startsWith("set:")) {
            // A button of the open dialog by its text ("click:Connect"), or a text field of it by its
            // object name ("set:TabName=dst").
            QWidget *top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window;
            if (step.startsWith("click:")) {
                for (auto *b : top->findChildren<QAbstractButton *>())
                    if (b->isVisible() && b->text() == step.mid(6)) {
                        b->click();
                        break;
                    }
            } else {
                const QString name = step.mid(4).section('=', 0, 0), text = step.mid(4).section('=', 1);
                if (auto *e = top->findChild<QLineEdit *>(name))
                    e->setText(text);
                else if (auto *q = top->findChild<QsciScintilla *>(name))
                    q->setText(text);
                else if (auto *c = top->findChild<QComboBox *>(name); c && c->isEditable())
                    c->setEditText(text);
            }
        } else if (step.startsWith("param:")) {
            // A parameter of the active editor: "param:Number:n=41".
            const QString kindName = step.section(':', 1, 1);
            const QString assignment = step.section(':', 2);
            window.guarded([&] {
                auto *doc = qobject_cast<editor::TSQLForm *>(window.forms().GetSQLForm());
                db::ParamKind kind = db::ParamKind::String;
                if (!doc || !db::paramKindOfTypeName(kindName, &kind))
                    return;
                doc->params().set(
                    db::makeParam(assignment.section('=', 0, 0), kind, assignment.section('=', 1)));
                if (auto *pane = window.pane("FParam"))
                    if (auto *f = qobject_cast<forms::TFParam *>(pane->widget()))
                        f->SQLUpdateParam();
            });
        } else if (step.startsWith("open:")) {
            window.guarded([&] { window.forms().CreateNewSQLFormFromFile(step.mid(5), QString()); });
        } else if (step == "quit") {
            // Closes the window as the user does (tabs and unsaved scripts are dealt with as usual).
            window.close();
        } else if (step.startsWith("action:")) {
            // A command of the active document's own toolbar ("action:GetInfo").
            if (QWidget *doc = window.pageBin()->currentWidget())
                if (auto *a = doc->findChild<QAction *>(step.mid(7)))
                    a->trigger();
        }
        else {
            // A command by its name, or by its caption ("Parameters").
            QString name = step;
            if (!window.action(step))
                for (const auto &c : window.commandList())
                    if (c.caption == step)
                        name = c.name;
            window.runCommand(name);
        }
    };
    auto go = std::make_shared<std::function<void(int)>>();
    *go = [steps, runStep, pw, weak = std::weak_ptr<std::function<void(int)>>(go)](int i) {
        auto self = weak.lock();
        if (!self || i >= steps.size())
            return;
        const QString step = steps[i];
        if (step.startsWith("wait:")) {
            QTimer::singleShot(step.mid(5).toInt(), pw, [self, i] { (*self)(i + 1); });
            return;
        }
        QTimer::singleShot(0, pw, [self, i] { (*self)(i + 1); });
        runStep(step);
    };
    (*go)(0);
}

} // namespace shell
