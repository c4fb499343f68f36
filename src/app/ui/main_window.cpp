/*
 * Builds the main window around a stacked centre and three dock areas, then keeps commands, panes,
 * tabs and lock state in step. The constructor lays out the centre first, then the commands and
 * panes; firstShow later hides panes that got no content, reopens the tabs and applies the layout,
 * and closeEvent asks the documents before saveState writes the state back. Commands and dropped
 * files run through guarded, which turns exceptions into error reports. Document signals lead to a
 * delayed save of the open tabs. FormLocked is shared state: while it is set, refreshCentral and
 * UpdateMainCaption leave the lock picture and title alone.
 */
#include "app/ui/main_window.h"

#include "app/cfg.h"
#include "app/command_table.h"
#include "app/current_object.h"
#include "app/options_settings.h"
#include "app/ui/application.h"
#include "app/ui/form_factory.h"
#include "app/ui/gradient.h"
#include "app/ui/icons.h"
#include "app/ui/page_bin.h"
#include "app/ui/search_box.h"
#include "app/ui/tabs_record.h"
#include "app/ui/welcome.h"
#include "app/web_search.h"
#include "platform/reg_ops.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <typeinfo>

namespace app {

namespace {

TAForm *g_main = nullptr;
const QString kTitle = QStringLiteral("Dabrion");
// Holds only the layout mode, written by applyLayout and read by firstShow; geometry and pane
// states go through cfg() instead.
const QString kStateKey = QStringLiteral("\\Software\\Q8W2");

struct PaneDef {
    // Serves as dock object name, key in m_panes and settings key for visibility, and with
    // "_parent" added as the key for the area. Renaming one orphans the user's saved state.
    const char *name;
    const char *caption;
    // Used when the settings name no known area for the pane.
    TAForm::Place place;
    // When false, saveState leaves the pane's settings untouched.
    bool keptAtExit;
};

// In creation order.
const PaneDef kPanes[] = {
    {"ConnectCenter", "My connections", TAForm::Place::Pane, false},
    {"PlugForm", "Plugins", TAForm::Place::Pane, true},
    {"NoteForm", "Note", TAForm::Place::Pane, true},
    {"PatternForm", "SQL Template", TAForm::Place::Rside, true},
    {"HistoryForm", "History", TAForm::Place::BPane, true},
    {"WinForm", "Windows list", TAForm::Place::Pane, true},
    {"FParam", "Parameters", TAForm::Place::BPane, false},
    {"TopTenForm", "Most used sql scripts", TAForm::Place::Rside, false},
};

// The View command that shows or hides each pane.
const std::pair<const char *, const char *> kPaneCommands[] = {
    {"ConnectCenter", "ControlPanel"}, {"NoteForm", "NoteShow"},  {"PlugForm", "PluginsForm"},
    {"PatternForm", "Template"},       {"HistoryForm", "HistoryShow"}, {"WinForm", "WindowsList"},
    {"TopTenForm", "SQLMostUsed"},     {"FParam", "Param"},
};

// These words are stored in the settings by saveState and matched again by placePane, so both must
// keep the same spelling.
const char *placeName(TAForm::Place p)
{
    switch (p) {
    case TAForm::Place::Pane:
        return "Pane";
    case TAForm::Place::Rside:
        return "Rside";
    case TAForm::Place::BPane:
        return "BPane";
    }
    return "Pane";
}

class WebTarget : public IFindStrategy
{
public:
    void Find(const QString &text) override { WebSearch(text); }
};

// Reads findInTree at each search, so the hook may be set or replaced after this target is
// registered; without a hook the search does nothing.
class TreeTarget : public IFindStrategy
{
public:
    explicit TreeTarget(TAForm *f) : m_f(f) {}
    void Find(const QString &text) override
    {
        if (m_f->findInTree)
            m_f->findInTree(text);
    }

private:
    // Not owned: the window owns this target through m_treeTarget.
    TAForm *m_f;
};

} // namespace

TAForm *TAForm::instance() { return g_main; }

// A linear search with an exact, case-sensitive match; callers must handle the null that an
// unlisted pane gives.
const char *TAForm::paneCommand(const QString &pane)
{
    for (const auto &[p, cmd] : kPaneCommands)
        if (pane == QLatin1String(p))
            return cmd;
    return nullptr;
}

TAForm::TAForm(QWidget *parent) : QMainWindow(parent)
{
    // Set before anything is built, so code reached from the build steps can already call
    // instance().
    g_main = this;
    setObjectName("AForm");
    setWindowTitle(kTitle + " " + (sizeof(void *) == 8 ? "x64" : "x86"));
    setMinimumSize(600, 400);
    setAcceptDrops(true);
    setDockNestingEnabled(true);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    setWindowIcon(app::standardIcon(QStyle::SP_DriveNetIcon));

    // The logger and the dialogs are reached through replaceable functions that capture this
    // window, so they must not be called after it is gone.
    m_logger.showBox = [this](const QString &msg) { QMessageBox::critical(this, "Error", msg); };
    tellKept = [this](const QString &msg) { QMessageBox::information(this, kTitle, msg); };
    askUnlockWord = [this] {
        return QInputDialog::getText(this, tr("Lock screen"),
                                     tr("No unlock word is set. Type the word that will unlock the screen:"),
                                     QLineEdit::Password);
    };
    m_logger.onTerminate = [this] { runCommand("Terminate"); };
    m_logger.OnHelp = [this] { runCommand("DBHelp"); };
    m_logger.OnSupport = [this] { runCommand("Support"); };

    // buildCentral has to come first because it creates m_forms and m_pageBin, which start as
    // null.
    buildCentral();
    buildCommands();
    buildPanes();
    wireOwnCommands();
    loadGeometry();

    // Registered only after the build steps, since m_search starts as null and buildCentral does
    // not create it. The window keeps ownership of both targets; the search box gets plain
    // pointers.
    m_webTarget = std::make_unique<WebTarget>();
    m_treeTarget = std::make_unique<TreeTarget>(this);
    registerFindTarget(tr("Search in web"), m_webTarget.get());
    registerFindTarget(tr("Find in tree"), m_treeTarget.get());
    m_search->setTarget(m_webTarget.get());

    // scheduleTabsSave and saveTabsNow use this timer without a null check, so no document may be
    // opened before it exists. Being single-shot, it writes the record once per burst of changes.
    m_tabsTimer = new QTimer(this);
    m_tabsTimer->setSingleShot(true);
    m_tabsTimer->setInterval(2000);
    connect(m_tabsTimer, &QTimer::timeout, this, &TAForm::saveTabsNow);

    // Every 300 ms the enablers are asked again, so they should be cheap and free of side effects.
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(300);
    connect(m_idleTimer, &QTimer::timeout, this, &TAForm::updateCommandStates);
    m_idleTimer->start();
    refreshCentral();
}

TAForm::~TAForm()
{
    // Clears the pointer only if it is still this window's, so destroying an older instance does
    // not unregister a newer one.
    if (g_main == this)
        g_main = nullptr;
}

void TAForm::buildCentral()
{
    auto *fullView = new QWidget(this);
    fullView->setObjectName("FullView");
    auto *lay = new QVBoxLayout(fullView);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_central = new QStackedWidget(fullView);
    m_welcome = new TWelcome(m_central);
    m_pageBin = new PageBin(m_central);
    m_lockPicture = new QLabel(m_central);
    m_lockPicture->setObjectName("LockScreen");
    m_lockPicture->setAlignment(Qt::AlignCenter);
    m_lockPicture->setPixmap(app::standardIcon(QStyle::SP_MessageBoxWarning).pixmap(96, 96));
    m_lockPicture->setStyleSheet("background: #1f2a36;");
    m_central->addWidget(m_welcome);
    m_central->addWidget(m_pageBin);
    m_central->addWidget(m_lockPicture);
    lay->addWidget(m_central);
    setCentralWidget(fullView);

    // A permanent part of the status bar with stretch 1, so it fills the line; text is set on it
    // directly rather than through QStatusBar messages.
    m_status = new TGradient(this);
    m_status->setObjectName("Status");
    m_status->ColorFirst = palette().color(QPalette::Window);
    m_status->ColorSecond = QColor(0xC8, 0xD8, 0xEC);
    m_status->setTextIdientX(6);
    m_status->setVerticalcentred(true);
    statusBar()->addWidget(m_status, 1);
    statusBar()->setSizeGripEnabled(true);

    m_forms = new FormFactory(m_pageBin, this);
    connect(m_forms, &FormFactory::statusText, this, &TAForm::SetStatus);
    connect(m_forms, &FormFactory::documentsChanged, this, &TAForm::scheduleTabsSave);
    connect(m_forms, &FormFactory::documentContentChanged, this, &TAForm::scheduleTabsSave);
    connect(m_pageBin, &PageBin::countChanged, this, &TAForm::refreshCentral);
    // Switching tabs saves at once instead of waiting for the timer. While a PageBin::Suspend is
    // alive the handler does nothing, so mass deletions do not write the record for each page that
    // briefly becomes current.
    connect(m_pageBin, &QTabWidget::currentChanged, this, [this] {
        if (m_pageBin->notificationsSuspended())
            return;
        UpdateMainCaption();
        saveTabsNow();
    });
    connect(m_pageBin->docTabBar(), &DocTabBar::closeBoxPressed, this, [this](int i) {
        guarded([&] { closeTab(i); });
        m_pageBin->tabBar()->update();
    });
    connect(m_pageBin->docTabBar(), &DocTabBar::newDocTabPressed, this, [this] {
        UpdateMainCaption();
        guarded([&] { m_forms->CreateNewSQLForm(QString(), QString()); });
    });
    // The pop-up is looked up at click time because m_popups is still empty when buildCentral
    // runs.
    connect(m_pageBin->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (QMenu *m = m_popups.value("ControlMenu"))
            m->popup(m_pageBin->tabBar()->mapToGlobal(p));
    });
    m_pageBin->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TAForm::buildPanes()
{
    for (const PaneDef &d : kPanes) {
        auto *dock = new QDockWidget(tr(d.caption), this);
        dock->setObjectName(d.name);
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
        // A disabled label stands in until setPaneContent replaces it; panes that still hold it at
        // first showing are hidden by hideEmptyPanes.
        auto *placeholder = new QLabel(tr(d.caption), dock);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setEnabled(false);
        dock->setWidget(placeholder);
        m_panes.insert(d.name, dock);
        placePane(dock, d.place);
    }
    // Each area shows its first page.
    for (const char *first : {"ConnectCenter", "PatternForm", "HistoryForm"})
        m_panes.value(first)->raise();
    resizeDocks({m_panes.value("ConnectCenter"), m_panes.value("PatternForm")}, {300, 260}, Qt::Horizontal);
    resizeDocks({m_panes.value("HistoryForm")}, {200}, Qt::Vertical);
}

Qt::DockWidgetArea TAForm::areaOf(Place p) const
{
    switch (p) {
    case Place::Pane:
        return Qt::LeftDockWidgetArea;
    case Place::Rside:
        return Qt::RightDockWidgetArea;
    case Place::BPane:
        return Qt::BottomDockWidgetArea;
    }
    return Qt::LeftDockWidgetArea;
}

// Takes the area from the "_parent" setting, ignoring case, and falls back to the default. A pane
// that was floating at exit has an empty value stored and so returns docked in its default area.
void TAForm::placePane(QDockWidget *dock, Place defaultPlace)
{
    const QString name = dock->objectName();
    const QString parentName = cfg().GetString(name + "_parent", QString());
    Place place = defaultPlace;
    if (parentName.compare("Rside", Qt::CaseInsensitive) == 0)
        place = Place::Rside;
    else if (parentName.compare("BPane", Qt::CaseInsensitive) == 0)
        place = Place::BPane;
    else if (parentName.compare("Pane", Qt::CaseInsensitive) == 0)
        place = Place::Pane;
    const Qt::DockWidgetArea area = areaOf(place);
    // Panes of one area are pages of one page control: tabify with the first one there.
    QDockWidget *first = nullptr;
    // Floating docks are skipped because they are not part of the area's tab group. Any docked
    // pane of the area will do, as tabifying with one joins its whole group; the hash order does
    // not matter.
    for (QDockWidget *d : std::as_const(m_panes))
        if (d != dock && dockWidgetArea(d) == area && !d->isFloating()) {
            first = d;
            break;
        }
    addDockWidget(area, dock);
    if (first)
        tabifyDockWidget(first, dock);
    // A pane with no stored setting starts visible.
    dock->setVisible(cfg().GetBool(name, true));
}

// Puts the real window into a pane and brings back its menu entries. The dock becomes the parent
// of the content and so owns it; an unknown pane name leaves the content with the caller.
void TAForm::setPaneContent(const QString &name, QWidget *content)
{
    if (QDockWidget *d = m_panes.value(name)) {
        // The old content is destroyed here, so pointers to it must not be kept across a second
        // call for the same pane.
        delete d->widget();
        d->setWidget(content);
        m_readyPanes.insert(name);
        d->toggleViewAction()->setVisible(true);
        if (const char *cmd = paneCommand(name))
            if (QAction *a = action(QString::fromLatin1(cmd))) {
                a->setVisible(true);
                // Its View command may have been put away while the pane had no window.
                setHandler(QString::fromLatin1(cmd), [this, name] { togglePane(name); });
            }
    }
}

bool TAForm::paneReady(const QString &name) const { return m_readyPanes.contains(name); }

void TAForm::hideEmptyPanes()
{
    // A pane without its window would show nothing but its caption: neither it nor its View entry
    // appears until the window exists.
    for (auto it = m_panes.cbegin(); it != m_panes.cend(); ++it) {
        // Depends on setPaneContent having run for each finished pane before firstShow; a pane
        // filled later is still recovered, as setPaneContent restores the entry and handler.
        if (m_readyPanes.contains(it.key()))
            continue;
        it.value()->hide();
        it.value()->toggleViewAction()->setVisible(false);
        if (const char *cmd = paneCommand(it.key()))
            if (QAction *a = action(QString::fromLatin1(cmd))) {
                a->setVisible(false);
                // Dropping the handler also keeps updateCommandStates from enabling the command
                // again. The triggered connection stays, finds no handler and does nothing.
                m_handlers.remove(a->objectName().toLower());
                markUnavailable(a);
            }
    }
}

void TAForm::togglePane(const QString &name)
{
    if (QDockWidget *d = m_panes.value(name); d && m_readyPanes.contains(name)) {
        // A page behind another page of its area is not seen: the command brings it forward
        // rather than hiding it.
        bool behind = false;
        // Qt keeps the tab bars of tabified docks as direct children of the main window and offers
        // no lookup from dock to tab, so the tab is found by its title. Two panes with the same
        // caption would be confused.
        if (!tabifiedDockWidgets(d).isEmpty())
            for (QTabBar *bar : findChildren<QTabBar *>(Qt::FindDirectChildrenOnly))
                if (bar->isVisibleTo(this))
                    for (int i = 0; i < bar->count(); ++i)
                        if (bar->tabText(i) == d->windowTitle())
                            behind = i != bar->currentIndex();
        // A visible pane in front is hidden; a hidden one, or one behind another tab, is shown and
        // raised.
        if (d->isVisible() && !behind) {
            d->hide();
        } else {
            d->show();
            d->raise();
        }
    }
}

// The array is indexed by the enum value, Pane 0, Rside 1, BPane 2, so a new Place needs a larger
// m_areaHidden.
bool TAForm::areaVisible(Place p) const { return !m_areaHidden[int(p)]; }

// Hides or shows the left and right areas as a whole and stores the mode; the bottom area is left
// as it is. Going from mode 3 to 2 hides only the right side, and from 2 to 1 the left as well.
void TAForm::applyLayout(int mode)
{
    // Anything out of range means the full layout, which covers the -1 that firstShow reads when
    // no mode was ever stored.
    if (mode != 1 && mode != 2)
        mode = 3;
    const bool showPane = mode >= 2;
    const bool showRside = mode == 3;
    auto setArea = [this](Place p, bool visible) {
        // Without this return, hiding an area twice would record its already hidden panes as not
        // visible, and they would not come back.
        if (m_areaHidden[int(p)] == !visible)
            return;
        m_areaHidden[int(p)] = !visible;
        for (QDockWidget *d : std::as_const(m_panes)) {
            if (d->isFloating() || dockWidgetArea(d) != areaOf(p))
                continue;
            if (!visible) {
                // Remembers whether the pane was showing, so that bringing the area back does not
                // open panes the user had closed. The entry is taken out again when the area
                // returns.
                m_hiddenByArea[d] = d->isVisible();
                d->hide();
            } else if (m_hiddenByArea.take(d)) {
                d->show();
            }
        }
    };
    setArea(Place::Pane, showPane);
    setArea(Place::Rside, showRside);
    m_layout = mode;
    platform::RegWriteInt("WindowState", mode, kStateKey);
}

void TAForm::refreshCentral()
{
    // The lock picture must stay in front even if documents open or close behind it; unlockScreen
    // calls this again once the flag is cleared.
    if (FormLocked)
        return;
    m_central->setCurrentWidget(m_pageBin->count() > 0 ? static_cast<QWidget *>(m_pageBin) : m_welcome);
}

// With Shift held, and a form able to take it, the script is appended to the last SQL form and
// providerName is not used; otherwise a new form opens.
void TAForm::SQLUpdate(const QString &sqlscript, const QString &providerName)
{
    if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && m_forms->CanGetSQLForm())
        m_forms->AddToLastSQLForm(sqlscript);
    else
        m_forms->CreateNewSQLForm(sqlscript, providerName);
    UpdateMainCaption();
    saveTabsNow();
}

QString TAForm::GetName(const QString &objType) const { return app::GetName(objType); }
QString TAForm::GetObjOwner(const QString &objType) const { return app::GetObjOwner(objType); }
void TAForm::SetRule(const QString &rulename, const QString &own, const QString &nme)
{
    app::SetRule(rulename, own, nme);
}

namespace {
// One line: a message of several lines keeps its parts apart.
QString statusLine(QString text)
{
    // The spaces around a run of line breaks go with it: "a \r\n\r\n  b" becomes "a | b".
    static const QRegularExpression breaks("\\s*[\\r\\n]+\\s*");
    return text.replace(breaks, " | ");
}
} // namespace

void TAForm::SetStatus(const QString &str) { m_status->setCaption(statusLine(str)); }
QString TAForm::statusText() const { return m_status->Caption(); }

void TAForm::UpdateMainCaption()
{
    if (FormLocked)
        return;
    const int i = m_pageBin->currentIndex();
    const QString tab = i >= 0 ? m_pageBin->tabText(i) : QString();
    setWindowTitle(tab.isEmpty() ? kTitle : kTitle + " - " + tab);
}

void TAForm::ShowErrorMsg(const QString &msg, const QString &classname)
{
    m_logger.ShowError(msg, classname);
}

void TAForm::GetColors(bool &needcolorize, int &first, int &selected, int &last) const
{
    needcolorize = !optionBool("DisableColorHi");
    first = cfg().GetInt("Firstrowcolor", gridColorDefault("Firstrowcolor"));
    selected = cfg().GetInt("Selectedrowcolor", gridColorDefault("Selectedrowcolor"));
    last = cfg().GetInt("Secondrowcolor", gridColorDefault("Secondrowcolor"));
}

// Lets no exception out, since one must not escape into Qt's event loop. The text of what() is
// read as UTF-8, and objects not derived from std::exception get a general message.
void TAForm::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()), DabrionApplication::className(e));
    } catch (...) {
        ShowErrorMsg(tr("Unknown error"), "Exception");
    }
}

// Goes through the action's trigger, so beforeCommand and guarded apply as for a menu click; an
// unknown or disabled command is silently skipped.
void TAForm::runCommand(const QString &name)
{
    if (QAction *a = action(name); a && a->isEnabled())
        a->trigger();
}

// Stores the handler under the lower-case name, replacing any earlier one. It is kept even when no
// such action exists, and hasHandler then still answers true.
void TAForm::setHandler(const QString &name, std::function<void()> handler)
{
    const QString key = name.toLower();
    m_handlers.insert(key, std::move(handler));
    QAction *a = m_actions.value(key);
    if (!a)
        return;
    // Only a command with a handler is connected, so "enabled" always means "does something";
    // connected once, whatever handler it holds later.
    if (!a->property(kConnectedProperty).toBool()) {
        a->setProperty(kConnectedProperty, true);
        connect(a, &QAction::triggered, this, [this, key] {
            // Works on a copy, so a command may replace or remove its own handler while it runs
            // without destroying the function being executed.
            const auto h = m_handlers.value(key);
            if (h && beforeCommand)
                beforeCommand(m_actions.value(key));
            if (h)
                guarded(h);
        });
    }
    a->setProperty(kAvailableProperty, true);
    // Replaces the "Not available yet" text that markUnavailable may have left.
    a->setToolTip(a->statusTip());
    a->setEnabled(true);
}

bool TAForm::hasHandler(const QString &name) const { return m_handlers.contains(name.toLower()); }

void TAForm::markUnavailable(QAction *a)
{
    a->setProperty(kAvailableProperty, false);
    a->setEnabled(false);
    a->setToolTip(QString::fromLatin1(kNotAvailableYet));
}

QList<TAForm::CommandInfo> TAForm::commandList() const
{
    // An entry without an action is still listed, with an empty shortcut.
    QList<CommandInfo> out;
    auto add = [&](const CommandDef &c) {
        QAction *a = action(QString::fromLatin1(c.name));
        out.append({QString::fromLatin1(c.name), QString::fromUtf8(c.caption),
                    a ? a->shortcut().toString(QKeySequence::PortableText) : QString(),
                    hasHandler(QString::fromLatin1(c.name))});
    };
    for (const CommandDef &c : mainCommands())
        add(c);
    for (const CommandDef &c : treeCommands())
        add(c);
    return out;
}

void TAForm::setEnabler(const QString &name, std::function<bool()> enabled)
{
    m_enablers.insert(name.toLower(), std::move(enabled));
}

void TAForm::updateCommandStates()
{
    // Keys are lower case in all three hashes, which lets one key serve them all. The handler is
    // checked first, so an enabler is not asked for a command that has none and cannot enable it.
    for (auto it = m_enablers.cbegin(); it != m_enablers.cend(); ++it)
        if (QAction *a = m_actions.value(it.key()))
            a->setEnabled(m_handlers.contains(it.key()) && it.value()());
}

// For example, changes at 0, 0.5 and 1.9 seconds are written together at 2 seconds; a change after
// that starts a new wait.
void TAForm::scheduleTabsSave()
{
    // Soon after the first change, so a crash loses at most a moment of typing: steady typing
    // must not push the save ever further away.
    if (!m_tabsTimer->isActive())
        m_tabsTimer->start();
}

void TAForm::saveTabsNow()
{
    // While tabs are being reopened the record would be overwritten with a partly filled list, and
    // the tabs not yet opened would be lost on a crash.
    if (m_restoringTabs)
        return;
    // This save covers whatever the pending one was for.
    m_tabsTimer->stop();
    SaveTabs(*m_forms);
}

void TAForm::restoreTabs()
{
    m_restoringTabs = true;
    try {
        LoadTabs(*m_forms);
    } catch (...) {
        m_restoringTabs = false;
        throw;
    }
    m_restoringTabs = false;
    // Opening the documents may have started the timer through documentsChanged; what they would
    // save is what was just read.
    m_tabsTimer->stop();
    // A restored script that no file holds is still unsaved work.
    for (int i = 0; i < m_pageBin->count(); ++i)
        if (TDocumentForm *doc = m_pageBin->document(i);
            doc && doc->kind() == DocKind::SQL && doc->fileName().isEmpty() && !doc->text().isEmpty())
            doc->markUnsaved();
}

void TAForm::closeTab(int index)
{
    if (m_pageBin->docTabBar()->isNewDocTab(index))
        return;
    // The document is brought to the front before it is asked, so the user sees which one the
    // question is about.
    if (TDocumentForm *doc = m_pageBin->document(index)) {
        m_pageBin->setCurrentIndex(index);
        if (!doc->queryClose(CloseReason::Tab))
            return;
    }
    // Taken only after the question, and held to the end of the method, so the deletion and the
    // new selection do not each save the tabs; scheduleTabsSave below does it once.
    PageBin::Suspend suspend(m_pageBin);
    // The new-document tab counts as a page, so two pages can mean a single document. Closing it
    // clears the whole bin, and refreshCentral can then show the welcome page.
    if (m_pageBin->count() < 3) {
        closeAllTabs();
        return;
    }
    m_forms->DeleteForm(index);
    // Selects the page before the last one: of four pages three remain after the deletion, and
    // index 1 becomes current.
    m_pageBin->setCurrentIndex(m_pageBin->count() - 2);
    UpdateMainCaption();
    scheduleTabsSave();
    emit m_forms->documentsChanged();
}

void TAForm::stepTab(int step)
{
    // The new-document tab is no document: it is skipped.
    QList<int> docs;
    for (int i = 0; i < m_pageBin->count(); ++i)
        if (!m_pageBin->docTabBar()->isNewDocTab(i))
            docs << i;
    if (docs.isEmpty())
        return;
    const qsizetype at = docs.indexOf(m_pageBin->currentIndex());
    // Adding the size keeps the value from going negative for a step of -1: with three documents
    // at position 0, (0 - 1 + 3) % 3 gives 2, the last one. If the current page is no document,
    // the first is chosen.
    const qsizetype next = at < 0 ? 0 : (at + step + docs.size()) % docs.size();
    m_pageBin->setCurrentIndex(docs[next]);
    if (QWidget *w = m_pageBin->currentWidget())
        w->setFocus();
}

// Asks the documents in tab order and stops at the first refusal. No page is deleted here, so
// callers can give up with all tabs still open. For a tab closing each document is shown as it is
// asked, which moves the current page.
bool TAForm::queryCloseAll(CloseReason reason, int except)
{
    for (int i = 0; i < m_pageBin->count(); ++i) {
        TDocumentForm *doc = m_pageBin->document(i);
        if (!doc || i == except)
            continue;
        if (reason == CloseReason::Tab)
            m_pageBin->setCurrentIndex(i);
        if (!doc->queryClose(reason))
            return false;
    }
    return true;
}

void TAForm::closeAllTabs()
{
    if (!queryCloseAll(CloseReason::Tab))
        return;
    PageBin::Suspend suspend(m_pageBin);
    // Runs backwards, because deleting a page shifts the indexes of those after it.
    for (int i = m_pageBin->count() - 1; i >= 0; --i)
        m_forms->DeleteForm(i);
    UpdateMainCaption();
    emit m_forms->documentsChanged();
}

void TAForm::closeAllExcludeCurrent()
{
    // Held as a widget rather than an index, since indexes change as other pages are deleted.
    QWidget *current = m_pageBin->currentWidget();
    if (!queryCloseAll(CloseReason::Tab, m_pageBin->indexOf(current)))
        return;
    // The questions may have moved the selection to another document.
    m_pageBin->setCurrentWidget(current);
    PageBin::Suspend suspend(m_pageBin);
    // Pages without tab text are spared along with the current one.
    for (int i = m_pageBin->count() - 1; i >= 0; --i)
        if (m_pageBin->widget(i) != current && !m_pageBin->tabText(i).isEmpty())
            m_forms->DeleteForm(i);
    UpdateMainCaption();
    emit m_forms->documentsChanged();
}

void TAForm::renameTab()
{
    TDocumentForm *doc = m_pageBin->activeDocument();
    if (!doc)
        return;
    bool ok = false;
    const QString note =
        QInputDialog::getText(this, tr("Set tab name"), tr("New tab name : "), QLineEdit::Normal, doc->GetNote(), &ok);
    // Tested by ok and not by the text, so an empty name is accepted while Cancel changes nothing.
    if (ok) {
        m_forms->SetNote(note);
        UpdateMainCaption();
        scheduleTabsSave();
    }
}

void TAForm::cloneSQLForm()
{
    const QString text = m_forms->GetSQL();
    if (!text.isEmpty())
        SQLUpdate(text, QString());
}

void TAForm::registerFindTarget(const QString &caption, IFindStrategy *target)
{
    m_search->addTarget(caption, target);
}

void TAForm::lockScreen()
{
    // A lock nobody can open is no lock: without a word, the user sets one first.
    if (!FormLocked && unlockWord().isEmpty()) {
        const QString word = askUnlockWord ? askUnlockWord().trimmed() : QString();
        if (word.isEmpty())
            return;
        cfg().SetString(kUnlockWordSetting, word);
    }
    setWindowTitle(kTitle + " - LOCKED");
    // A second call while locked skips this block; otherwise the already hidden widgets would
    // replace the list and could not be restored.
    if (!FormLocked) {
        // Only what is visible now is recorded, so unlocking does not open panes the user had
        // closed.
        m_hiddenForLock.clear();
        for (QWidget *w : {static_cast<QWidget *>(menuBar()), static_cast<QWidget *>(statusBar())})
            if (w->isVisible()) {
                m_hiddenForLock << w;
                w->hide();
            }
        for (QDockWidget *d : std::as_const(m_panes))
            if (d->isVisible()) {
                m_hiddenForLock << d;
                d->hide();
            }
        m_unlock = std::make_unique<UnlockMatcher>(unlockWord());
        // Installed on the application, so keys sent to other windows of the program are caught as
        // well.
        qApp->installEventFilter(this);
    }
    m_central->setCurrentWidget(m_lockPicture);
    FormLocked = true;
    emit locked(true);
}

void TAForm::unlockScreen()
{
    qApp->removeEventFilter(this);
    for (QWidget *w : std::as_const(m_hiddenForLock))
        w->show();
    m_hiddenForLock.clear();
    // Must be cleared before the two calls below, as both return at once while it is set.
    FormLocked = false;
    refreshCentral();
    setWindowTitle(kTitle);
    UpdateMainCaption();
    emit locked(false);
}

bool TAForm::eventFilter(QObject *watched, QEvent *e)
{
    // Shortcuts are stopped too, since menu keys would otherwise still run commands behind the
    // picture.
    if (FormLocked && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride ||
                       e->type() == QEvent::Shortcut)) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Only key presses addressed to this window or its children are fed to the matcher; those
        // of other windows are swallowed unread.
        if (e->type() == QEvent::KeyPress && w && w->window() == this) {
            const int key = static_cast<QKeyEvent *>(e)->key();
            const bool done = m_unlock->feed(key);
            Passwrd = m_unlock->typed();
            if (done)
                unlockScreen();
        }
        return true; // nothing else reacts while locked
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TAForm::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        m_hint = static_cast<QStatusTipEvent *>(e)->tip();
        m_status->setCaption(statusLine(m_hint.isEmpty() ? LastCommand : m_hint));
        // Stops QMainWindow from showing the tip as a temporary status bar message, which would
        // cover m_status. When the tip ends its text is empty and LastCommand returns.
        return true;
    }
    return QMainWindow::event(e);
}

void TAForm::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TAForm::dropEvent(QDropEvent *e)
{
    // Each file is guarded on its own, so one that cannot be opened is reported and the rest still
    // open. Addresses that are not local files are skipped.
    for (const QUrl &u : e->mimeData()->urls())
        if (u.isLocalFile())
            guarded([&] { m_forms->CreateNewSQLFormFromFile(u.toLocalFile(), QString()); });
    e->acceptProposedAction();
}

void TAForm::loadGeometry()
{
    const int left = cfg().GetInt("FormLeft", 0), top = cfg().GetInt("FormTop", 0);
    const int width = cfg().GetInt("FormWidth", 800), height = cfg().GetInt("FormHeight", 600);
    // Small stored sizes are raised to the window minimum: 300 by 200 becomes 600 by 400.
    setGeometry(left, top, std::max(width, 600), std::max(height, 400));
}

void TAForm::saveGeometryState()
{
    // Keeps the size from before maximizing, so the stored values describe the normal window and
    // not the whole screen.
    const QRect g = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    cfg().SetInt("FormLeft", g.x());
    cfg().SetInt("FormTop", g.y());
    cfg().SetInt("FormWidth", g.width());
    cfg().SetInt("FormHeight", g.height());
}

void TAForm::showFullScreenMode(bool on)
{
    if (on)
        showFullScreen();
    else
        showMaximized();
    if (QAction *a = action("DEFullScreen"))
        a->setChecked(on);
}

// Works once; later calls return at the ShowForm test. Start-up is split into two try blocks so
// that a failing connection does not keep the tabs and layout from being restored.
void TAForm::firstShow(const QStringList &args)
{
    if (ShowForm)
        return;
    ShowForm = true;
    hideEmptyPanes();
    try {
        if (cfg().GetBool("SQLFullscreen", false))
            showFullScreenMode(true);
        if (cfg().GetBool("StartupLock", false))
            lockScreen();
        if (StartupConnect)
            StartupConnect();
        if (optionBool("EmptySQLForm"))
            m_forms->CreateNewSQLForm(QString(), QString());
        m_search->setTarget(m_webTarget.get());
    } catch (const std::exception &e) {
        ShowErrorMsg("Initialization error\r\n" + QString::fromUtf8(e.what()), DabrionApplication::className(e));
        cfg().SetBool("ConnectAfterStart", true);
    }
    try {
        restoreTabs();
        if (!args.isEmpty())
            m_forms->CreateNewSQLFormFromFile(args.first(), QString());
        applyLayout(int(platform::RegReadInt("WindowState", -1, kStateKey)));
    } catch (const std::exception &e) {
        ShowErrorMsg("After load : " + QString::fromUtf8(e.what()) + "\r\n Unit : main_window\r\n Unit scope : app",
                     DabrionApplication::className(e));
    }
    UpdateMainCaption();
}

// Needs the window still on screen, because isVisible is false for the children of a hidden
// window; closeEvent therefore calls it before accepting.
void TAForm::saveState()
{
    saveGeometryState();
    for (const PaneDef &d : kPanes) {
        // A pane still without content was hidden by hideEmptyPanes, not by the user, so its
        // hidden state must not be stored.
        if (!d.keptAtExit || !m_readyPanes.contains(d.name))
            continue;
        QDockWidget *dock = m_panes.value(d.name);
        // A pane hidden only by the layout mode is stored as visible, so it returns when its area
        // is shown again.
        const bool hiddenByArea = m_hiddenByArea.value(dock, false);
        cfg().SetBool(d.name, dock->isVisible() || hiddenByArea);
        // Stays empty for a floating pane, which placePane reads as "use the default area".
        QString place;
        if (!dock->isFloating()) {
            switch (dockWidgetArea(dock)) {
            case Qt::RightDockWidgetArea:
                place = placeName(Place::Rside);
                break;
            case Qt::BottomDockWidgetArea:
            case Qt::TopDockWidgetArea:
                place = placeName(Place::BPane);
                break;
            default:
                place = placeName(Place::Pane);
                break;
            }
        }
        cfg().SetString(QString(d.name) + "_parent", place);
    }
    cfg().FlushTemporary();
    SaveTabs(*m_forms);
}

void TAForm::closeEvent(QCloseEvent *e)
{
    if (!m_closing && optionBool("ConExit") &&
        QMessageBox::question(this, kTitle, "Close " + kTitle + " ?", QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes) {
        e->ignore();
        return;
    }
    // Asked before anything is saved, so a refusal leaves the program running with its settings
    // unwritten.
    if (!m_closing && !queryCloseAll(CloseReason::Exit)) {
        e->ignore();
        return;
    }
    // Counted while the documents still exist, and told only after saveState has recorded them.
    int kept = 0;
    for (int i = 0; i < m_pageBin->count(); ++i)
        if (TDocumentForm *doc = m_pageBin->document(i); doc && doc->keptAtExit())
            ++kept;
    saveState();
    if (kept > 0 && tellKept)
        tellKept(QString::fromLatin1(kKeptText).arg(kept));
    e->accept();
}

} // namespace app
