#pragma once
// The main window: menus from the command table, the three pane areas, the document tabs, the
// status line and the lock screen. It hosts and forwards; the work lives with its owners.

#include "app/error_server.h"
#include "app/find_strategy.h"
#include "app/lock_word.h"
#include "app/ui/document_form.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

class QDockWidget;
class QStackedWidget;
class QTimer;
class QLabel;

namespace app {

class FormFactory;
class PageBin;
class TGradient;
class TSearchBox;
class TWelcome;

class TAForm : public QMainWindow
{
    Q_OBJECT
public:
    // The places of the pane areas, as the settings name them.
    enum class Place { Pane, Rside, BPane };

    explicit TAForm(QWidget *parent = nullptr);
    ~TAForm() override;

    static TAForm *instance();

    // Services other windows call.
    void SQLUpdate(const QString &sqlscript, const QString &providerName);
    QString GetName(const QString &objType) const;
    QString GetObjOwner(const QString &objType) const;
    void SetRule(const QString &rulename, const QString &own, const QString &nme);
    void SetStatus(const QString &str);
    QString statusText() const;
    void UpdateMainCaption();
    void ShowErrorMsg(const QString &msg, const QString &classname);
    void GetColors(bool &needcolorize, int &first, int &selected, int &last) const;
    FormFactory &forms() const { return *m_forms; }
    PageBin *pageBin() const { return m_pageBin; }
    ErrorServer &logger() { return m_logger; }
    QString LastCommand;
    QStringList Last10Files;
    // Reads "lastfiles.lst" into Last10Files and names the File1 … File10 commands after them.
    void reloadRecentFiles();

    // Commands: the actions built from the command table, and their handlers.
    QAction *action(const QString &name) const { return m_actions.value(name.toLower()); }
    // A command is enabled only once it has a handler; until then it says "Not available yet".
    void setHandler(const QString &name, std::function<void()> handler);
    bool hasHandler(const QString &name) const;
    struct CommandInfo {
        QString name, caption, shortcut;
        bool available = false;
    };
    // Every command of the menus and the tree pop-ups, in table order.
    QList<CommandInfo> commandList() const;
    static constexpr const char *kNotAvailableYet = "Not available yet";
    static constexpr const char *kAvailableProperty = "dabrionAvailable";
    static constexpr const char *kConnectedProperty = "dabrionConnected";
    // Enabled state evaluated when the program is idle.
    void setEnabler(const QString &name, std::function<bool()> enabled);
    QMenu *treePopup(const QString &name) const { return m_popups.value(name); }
    // Runs a command the way the menu does: errors reach the error report.
    void runCommand(const QString &name);
    // Told of every command about to run (statistics); the command runs whatever it does.
    std::function<void(QAction *)> beforeCommand;
    // Runs any work the way commands do (errors reported, nothing thrown).
    void guarded(const std::function<void()> &work);

    // Panes: the docked windows by component name ("ConnectCenter", "HistoryForm" …).
    QDockWidget *pane(const QString &name) const { return m_panes.value(name); }
    void setPaneContent(const QString &name, QWidget *content);
    bool paneReady(const QString &name) const;
    // Panes whose window is not built are hidden with their View entries (done at first showing).
    void hideEmptyPanes();
    // The View command of a pane ("HistoryForm" -> "HistoryShow"), or null.
    static const char *paneCommand(const QString &pane);
    void togglePane(const QString &name);
    // Layout modes 1 editor only, 2 left pane and editor, 3 both panes and editor.
    void applyLayout(int mode);
    int layoutMode() const { return m_layout; }
    bool areaVisible(Place p) const;

    // Tabs.
    // Each closing asks the document first (unsaved changes); a cancel keeps it open.
    void closeTab(int index);
    // Says at exit how many unsaved scripts were kept for the next start (tests replace it).
    std::function<void(const QString &)> tellKept;
    static constexpr const char *kKeptText =
        "%1 unsaved script(s) were kept and will open again at the next start.";
    void closeAllTabs();
    // Shows the next (1) or previous (-1) document tab.
    void stepTab(int step);
    void closeAllExcludeCurrent();
    void renameTab();
    void cloneSQLForm();
    void saveTabsNow();
    // Reopens the recorded tabs (the record is not rewritten while they open).
    void restoreTabs();

    // Lock screen.
    void lockScreen();
    // Asked when locking while no unlock word is set; an empty answer does not lock.
    std::function<QString()> askUnlockWord;
    void unlockScreen();
    bool FormLocked = false;
    QString Passwrd;

    // Search box targets.
    void setFindStrategy(IFindStrategy *s) { m_findStrategy = s; }
    IFindStrategy *findStrategy() const { return m_findStrategy; }
    void registerFindTarget(const QString &caption, IFindStrategy *target);
    // Tree search hook: the connection pane answers "Find in tree".
    std::function<bool(const QString &)> findInTree;
    // Start-up hook: the connection pane opens the connections marked for start.
    std::function<void()> StartupConnect;
    QString SearchObjName;

    // Start-up after the first showing (restores panes, tabs, the command-line file, the layout).
    void firstShow(const QStringList &args);
    // Exit steps: geometry, panes, temporary settings, open-tabs record.
    void saveState();

signals:
    void locked(bool on);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void buildCommands();
    bool queryCloseAll(CloseReason reason, int except = -1);
    void markUnavailable(QAction *a);
    void buildPanes();
    void buildCentral();
    void wireOwnCommands();
    void loadGeometry();
    void saveGeometryState();
    void placePane(QDockWidget *dock, Place defaultPlace);
    void refreshCentral();
    void updateCommandStates();
    void scheduleTabsSave();
    void showFullScreenMode(bool on);
    Qt::DockWidgetArea areaOf(Place p) const;

    ErrorServer m_logger;
    FormFactory *m_forms = nullptr;
    PageBin *m_pageBin = nullptr;
    QStackedWidget *m_central = nullptr;
    TWelcome *m_welcome = nullptr;
    QLabel *m_lockPicture = nullptr;
    TGradient *m_status = nullptr;
    TSearchBox *m_search = nullptr;
    QString m_hint;
    QHash<QString, QAction *> m_actions;
    QHash<QString, std::function<void()>> m_handlers;
    QHash<QString, std::function<bool()>> m_enablers;
    QHash<QString, QMenu *> m_popups;
    QHash<QString, QDockWidget *> m_panes;
    QSet<QString> m_readyPanes;
    QHash<QDockWidget *, bool> m_hiddenByArea;
    IFindStrategy *m_findStrategy = nullptr;
    std::unique_ptr<IFindStrategy> m_webTarget;
    std::unique_ptr<IFindStrategy> m_treeTarget;
    std::unique_ptr<UnlockMatcher> m_unlock;
    QTimer *m_tabsTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    int m_layout = 3;
    bool m_areaHidden[3] = {false, false, false};
    bool ShowForm = false;
    bool m_closing = false;
    bool m_restoringTabs = false;
    QList<QWidget *> m_hiddenForLock;
};

} // namespace app
