// The main window's menus and actions, built from the command table, and the commands the main
// window carries out itself.

#include "app/ui/icons.h"
#include "app/cfg.h"
#include "app/command_table.h"
#include "app/options_settings.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "app/ui/search_box.h"
#include "app/ui/welcome.h"
#include "platform/folders.h"
#include "platform/shell.h"

#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

namespace app {

namespace {

// Finds or creates the menu for a slash-separated path by first asking itself for the parent path,
// so missing levels are made from the bar downwards. For "&File/Recent" it gets "&File", then adds
// "Recent" to it. Each menu is remembered under its full path, ampersands included, so a path must
// be spelled the same way to reach the same menu.
QMenu *menuFor(QMenuBar *bar, QHash<QString, QMenu *> &menus, const QString &path)
{
    if (QMenu *m = menus.value(path))
        return m;
    const qsizetype slash = path.lastIndexOf('/');
    QMenu *m = nullptr;
    if (slash < 0) {
        m = bar->addMenu(path);
    } else {
        QMenu *parent = menuFor(bar, menus, path.left(slash));
        m = parent->addMenu(path.mid(slash + 1));
    }
    // The object name drops the mnemonic marks and joins the levels with underscores:
    // "&File/Recent" becomes "File_Recent".
    m->setObjectName(QString(path).remove('&').replace('/', '_').trimmed());
    menus.insert(path, m);
    return m;
}

// The editing commands act on the focused control, whatever kind it is.
void forwardEdit(const char *method)
{
    QWidget *w = QApplication::focusWidget();
    if (!w)
        return;
    // Deletion goes by type first because neither Qt text edit has a "del" slot. Other controls
    // get a try at an invokable removeSelectedText, and when that cannot be called the line at the
    // end looks for "del" itself.
    if (qstrcmp(method, "del") == 0) {
        if (auto *e = qobject_cast<QPlainTextEdit *>(w))
            return e->textCursor().removeSelectedText();
        if (auto *e = qobject_cast<QTextEdit *>(w))
            return e->textCursor().removeSelectedText();
        if (QMetaObject::invokeMethod(w, "removeSelectedText"))
            return;
    }
    // The method is looked up by name at run time, so a control that lacks it is left unchanged.
    QMetaObject::invokeMethod(w, method);
}

} // namespace

// Creates the actions first, then the popups and the corner button that look them up by name.
// wireOwnCommands uses the same actions, so this has to run before it.
void TAForm::buildCommands()
{
    QHash<QString, QMenu *> menus;
    // Made ahead of the commands so that the bar follows the order of mainMenus(); otherwise the
    // order in which commands first mention a menu would decide.
    for (const char *top : mainMenus())
        menuFor(menuBar(), menus, QString::fromUtf8(top));

    auto makeAction = [this](const CommandDef &c) {
        auto *a = new QAction(QString::fromUtf8(c.caption), this);
        a->setObjectName(c.name);
        QList<QKeySequence> shortcuts;
        for (const QString &k : commandKeyTexts(c))
            shortcuts << QKeySequence(k);
        a->setShortcuts(shortcuts);
        a->setStatusTip(QString::fromUtf8(c.hint));
        a->setToolTip(QString::fromUtf8(c.hint));
        a->setData(c.tag);
        a->setCheckable(c.flags & CmdCheckable);
        a->setShortcutContext(Qt::WindowShortcut);
        // Actions are filed in lower case, so of two commands whose names differ in case alone the
        // later would replace the earlier.
        const QString key = QString::fromLatin1(c.name).toLower();
        m_actions.insert(key, a);
        // Alive only once its owner gives it a handler (setHandler).
        markUnavailable(a);
        return a;
    };

    for (const CommandDef &c : mainCommands()) {
        QAction *a = makeAction(c);
        if (!*c.menu) {
            // The caption-less button at the end of the menu bar.
            continue;
        }
        QMenu *m = menuFor(menuBar(), menus, QString::fromUtf8(c.menu));
        // The separator belongs to the command that follows it, so it has to be added before the
        // action.
        if (c.flags & CmdSeparator)
            m->addSeparator();
        if (c.flags & CmdKeysOnly) {
            // Keys without a menu entry: a hidden action is a disabled one in Qt, and its keys would
            // never fire, so it stays visible and lives on the window only.
            addAction(a);
        } else {
            m->addAction(a);
            if (c.flags & CmdHidden)
                a->setVisible(false);
        }
        // For names with these prefixes the caption decides, whatever CmdHidden said above. An
        // entry without a caption stays out of sight; reloadRecentFiles shows a "File" entry again
        // once it has a path.
        if (QString::fromLatin1(c.name).startsWith("File") || QString::fromLatin1(c.name).startsWith("report"))
            a->setVisible(!a->text().isEmpty());
    }
    for (const CommandDef &c : treeCommands())
        makeAction(c);

    for (const PopupDef &p : treePopups()) {
        auto *m = new QMenu(this);
        m->setObjectName(p.name);
        // "A|-|B" gives A, a separator and B. A name with no action is skipped, so both command
        // tables must have been turned into actions before this point.
        for (const QString &entry : QString::fromLatin1(p.entries).split('|')) {
            if (entry == "-")
                m->addSeparator();
            else if (QAction *a = action(entry))
                m->addAction(a);
        }
        m_popups.insert(p.name, m);
    }
    auto *tabs = new QMenu(this);
    tabs->setObjectName("ControlMenu");
    // These names are looked up without a null check, so each must stay in the command tables.
    for (const char *n : {"NewSQL", "CloneSQL", "ChangeTabName", "CloseCurrentTab", "Closeall",
                          "CloseAllExcludeCurrent"})
        tabs->addAction(action(n));
    m_popups.insert("ControlMenu", tabs);

    // Search box and the full-screen button at the right end of the menu bar.
    auto *corner = new QWidget(this);
    auto *lay = new QHBoxLayout(corner);
    lay->setContentsMargins(0, 0, 2, 0);
    m_search = new TSearchBox(corner);
    lay->addWidget(m_search);
    auto *full = new QToolButton(corner);
    full->setDefaultAction(action("DEFullScreen"));
    full->setAutoRaise(true);
    // Has to follow setDefaultAction, which copies the action's own icon onto the button and would
    // overwrite this one.
    full->setIcon(app::standardIcon(QStyle::SP_TitleBarMaxButton));
    full->setToolButtonStyle(Qt::ToolButtonIconOnly);
    lay->addWidget(full);
    menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
}

// Gives the actions from buildCommands their handlers. Forms, page bin, panes and welcome page
// must exist by now: the panes are listed once, here, and a pane added later gets no command from
// this loop.
void TAForm::wireOwnCommands()
{
    setHandler("NewSQL", [this] { m_forms->CreateNewSQLForm(QString(), QString()); });
    setHandler("LoadSQL", [this] {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, tr("Open"), QString(), tr("SQL files (*.sql *.ora *.rman *.snp *.txt);;All files (*)"));
        for (const QString &f : files)
            m_forms->CreateNewSQLFormFromFile(f, QString());
    });
    setHandler("SaveGl", [this] {
        if (TDocumentForm *d = m_forms->GetSQLForm())
            d->save();
    });
    // Saves the open SQL documents in tab order, each through its own save(). Pages without a
    // document, and documents of another kind, are passed over.
    setHandler("SaveAs", [this] {
        for (int i = 0; i < m_pageBin->count(); ++i)
            if (TDocumentForm *d = m_pageBin->document(i); d && d->kind() == DocKind::SQL)
                d->save();
    });
    setHandler("Closeall", [this] { closeAllTabs(); });
    setHandler("CloseCurrentTab", [this] {
        if (m_pageBin->count() > 0)
            closeTab(m_pageBin->currentIndex());
    });
    setHandler("CloseAllExcludeCurrent", [this] { closeAllExcludeCurrent(); });
    setHandler("NextTab", [this] { stepTab(1); });
    setHandler("PrevTab", [this] { stepTab(-1); });
    setHandler("ChangeTabName", [this] { renameTab(); });
    setHandler("CloneSQL", [this] { cloneSQLForm(); });
    setHandler("Terminate", [this] {
        // Set before close(), because close() delivers the close event before it returns and the
        // flag would come too late.
        m_closing = true;
        close();
    });
    setHandler("Xlose", [this] { close(); });

    const std::pair<const char *, const char *> edits[] = {
        {"EditCopy1", "copy"}, {"EditCut1", "cut"},   {"EditPaste1", "paste"},         {"EditDelete1", "del"},
        {"EditUndo1", "undo"}, {"EditRedo1", "redo"}, {"EditSelectAll1", "selectAll"},
    };
    // The handler outlives the array, so it copies the pointer; the string literal it points to
    // stays valid for the whole run.
    for (const auto &[name, method] : edits)
        setHandler(name, [m = method] { forwardEdit(m); });

    for (const QString &pane : m_panes.keys())
        if (const char *cmd = paneCommand(pane))
            setHandler(QString::fromLatin1(cmd), [this, pane] { togglePane(pane); });

    setHandler("FormSQL", [this] { applyLayout(1); });
    setHandler("FormLeft", [this] { applyLayout(2); });
    setHandler("FormFull", [this] { applyLayout(3); });
    setHandler("DEFullScreen", [this] { showFullScreenMode(!isFullScreen()); });
    setHandler("StayOnTop", [this] {
        const bool on = action("StayOnTop")->isChecked();
        // Changing a window flag hides the window in Qt, so its visibility is noted first and
        // restored afterwards. A window that was hidden stays hidden.
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (wasVisible)
            show();
    });
    setHandler("LockScreenNow", [this] { lockScreen(); });
    setHandler("FindInTree", [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, tr("Find in tree"), tr("example: city"), QLineEdit::Normal,
                                                   SearchObjName, &ok);
        // Cancel leaves the remembered text alone. An accepted text is kept even when no
        // findInTree callback is set, and fills the prompt next time.
        if (ok) {
            SearchObjName = text;
            if (findInTree)
                findInTree(text);
        }
    });
    setHandler("ViewWorkDir", [] { platform::shellOpen(platform::programFolder()); });
    setHandler("DataDirectory", [] { platform::shellOpen(platform::dataFolder()); });
    setHandler("SnapshotDir", [] {
        // The folder is created on demand, so the open below has something to show. The joined
        // paths rely on dataFolder() ending in a slash.
        platform::EnsureFolder(platform::dataFolder() + "snapshot");
        platform::shellOpen(platform::dataFolder() + "snapshot/");
    });
    setHandler("OpenPluginFolder", [] {
        platform::EnsureFolder(platform::dataFolder() + "plugins");
        platform::shellOpen(platform::dataFolder() + "plugins/");
    });

    // False with one tab open, true from the second on. It is passed as a function, so the count
    // is read when the enabler runs and not now.
    auto hasDocument = [this] { return m_pageBin->count() > 1; };
    for (const char *n : {"Extract", "SQLTester", "AutomationData"})
        setEnabler(n, hasDocument);
    for (const char *n : {"CreateDDL", "FillTable"})
        setEnabler(n, [this] { return m_forms->CanGetTableForm(); });
    // Tests the same path that the "Corvil" handler in installToolCommands starts.
    setEnabler("Corvil", [] { return QFileInfo::exists(platform::programFolder() + "corvil"); });
    setEnabler("LoadSQLPlus", [] {
        const QString p = optionText("SQLPlus");
        return !p.isEmpty() && QFileInfo(p).isFile();
    });

    for (const char *n : {"NewSQL", "LoadSQL"})
        m_welcome->addCommand(action(n));

    // The recent files: "File1" … "File10" open entry i of Last10Files; the welcome page's
    // "Last files" menu holds the same commands and brings them up to date each time it shows.
    QList<QAction *> recent;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("File%1").arg(i + 1);
        setHandler(name, [this, i] {
            // The path is looked up at the moment of the click, so the handler follows later
            // changes of the list. value() returns an empty string when the list is shorter than i
            // + 1.
            const QString path = Last10Files.value(i);
            if (path.isEmpty())
                return;
            if (!QFileInfo::exists(path)) {
                SetStatus(tr("File not found: %1").arg(path));
                return;
            }
            m_forms->CreateNewSQLFormFromFile(path, QString());
        });
        recent << action(name);
    }
    m_welcome->setRecentFiles(recent, [this] { reloadRecentFiles(); });
    reloadRecentFiles();
}

// Works in two steps: the list file is merged into Last10Files, then the ten actions are redrawn
// from that list. The second step runs even without a list file, so entries already in memory
// still appear.
void TAForm::reloadRecentFiles()
{
    // "lastfiles.lst": its first ten lines that name existing files set the entries of those
    // places; a missing file leaves its place as it was.
    const QString listFile = platform::dataFolder() + "lastfiles.lst";
    if (QFileInfo::exists(listFile)) {
        // Its first ten lines are all it is read for, however large it grew.
        const QStringList lines = platform::readLines(listFile, 10);
        // Padding to ten entries keeps the indexed assignment below in range.
        while (Last10Files.size() < 10)
            Last10Files << QString();
        for (int i = 0; i < 10 && i < lines.size(); ++i) {
            const QString path = lines[i].trimmed();
            if (!path.isEmpty() && QFileInfo(path).isFile())
                Last10Files[i] = path;
        }
    }
    for (int i = 0; i < 10; ++i) {
        QAction *a = action(QStringLiteral("File%1").arg(i + 1));
        if (!a)
            continue;
        const QString path = Last10Files.value(i);
        const QString file = QFileInfo(path).fileName();
        // "/home/u/q.sql" gives "Open q.sql". An empty path gives an empty caption, and the action
        // is hidden below.
        a->setText(path.isEmpty() ? QString() : tr("Open ") + file);
        a->setToolTip(tr("Load file %1 to SQL Editor").arg(file));
        a->setVisible(!path.isEmpty());
    }
}

} // namespace app
