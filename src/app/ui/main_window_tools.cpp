/*
 * Installs the window's tool commands and carries out the longer ones: the Options dialog, the
 * update check and the restoring of the data folder. installToolCommands binds handlers to actions
 * that must already exist, and most handlers end in a few helpers that open an address, start a
 * program or reuse one named child window. Helpers report failure either on the status line or by
 * throwing. The two network jobs return at once and finish in a callback, which checks that the
 * window is still there. Statistics hook into the window's beforeCommand and write with a delay.
 */
#include "app/ui/main_window_tools.h"
#include "platform/save_file.h"

#include "app/action_stats.h"
#include "app/cfg.h"
#include "app/data_restore.h"
#include "app/options_settings.h"
#include "app/tool_commands.h"
#include "app/ui/about_box.h"
#include "app/ui/form_factory.h"
#include "app/ui/hotkeys_form.h"
#include "app/ui/main_window.h"
#include "app/ui/options_form.h"
#include "app/ui/page_bin.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/shell.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace app {

namespace {

// Looks for a direct child of the window with this type and name before making one. The factory
// must give the new object w as its parent, or the next call would not find it and would make a
// second.
template <class T> T *single(TAForm &w, const char *name, std::function<T *()> make)
{
    if (auto *t = w.findChild<T *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        return t;
    T *t = make();
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

void openAddress(TAForm &w, const QString &address)
{
    // xdg-open fails without a word: say where it was going.
    if (!platform::shellOpen(address))
        w.SetStatus(platform::lastShellOpenError().isEmpty()
                        ? QObject::tr(" Can't open %1").arg(address)
                        : QObject::tr(" Can't open %1: %2").arg(address, platform::lastShellOpenError()));
    else
        w.SetStatus(QObject::tr(" Opening %1").arg(address));
}

void openFolder(TAForm &w, const QString &folder)
{
    // The empty path is tested by itself, and a path to a plain file is refused too, so nothing
    // but an existing folder is handed on.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw std::runtime_error(QObject::tr("Folder not found: %1").arg(folder).toStdString());
    openAddress(w, folder);
}

// Turns a non-zero result from the launcher into an exception carrying its explanation; zero means
// the program was started.
void startOrSay(const QStringList &argv, const QString &workDir, bool inTerminal)
{
    if (const int code = ToolLauncher::start(argv, workDir, inTerminal))
        throw std::runtime_error(ToolLauncher::failureText(argv, code, inTerminal).toStdString());
}

// Counts every command the user runs, flushing 2 s after the last.
class StatsKeeper : public QObject
{
public:
    // The window becomes the parent, so it deletes the keeper. Assigning beforeCommand replaces
    // whatever hook was there.
    StatsKeeper(TAForm &w) : QObject(&w), m_stats(platform::dataFolder())
    {
        setObjectName("ActionStats");
        m_timer.setSingleShot(true);
        m_timer.setInterval(2000);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_stats.flush(); });
        QPointer<TAForm> window(&w);
        m_stats.warn = [window](const QString &text) {
            if (window)
                QMetaObject::invokeMethod(
                    window, [window, text] { window->ShowErrorMsg(text, "EDamagedStore"); }, Qt::QueuedConnection);
        };
        w.beforeCommand = [this](QAction *a) {
            if (!a || m_stats.stopped())
                return;
            // Counts are kept under the caption without its mnemonic, "&Save" as "Save"; an action
            // without a caption is counted under its status tip.
            const QString key = a->text().isEmpty() ? a->statusTip() : QString(a->text()).remove('&');
            m_stats.count(key);
            // Starting a running timer restarts it: commands at 0 s and 1.5 s lead to one flush at
            // 3.5 s.
            m_timer.start();
        };
    }
    // Writes what was counted in the last two seconds, before the timer could fire.
    ~StatsKeeper() override { m_stats.flush(); }

private:
    ActionStats m_stats;
    QTimer m_timer;
};

} // namespace

// Returns a reference to one shared function, so callers can both set it and run it. It is empty
// until set and must be tested before the call.
std::function<void()> &afterOptions()
{
    static std::function<void()> f;
    return f;
}

std::function<bool(const QString &)> &askDownload()
{
    static std::function<bool(const QString &)> f = [](const QString &text) {
        return QMessageBox::question(TAForm::instance(), QObject::tr("Information"), text) == QMessageBox::Yes;
    };
    return f;
}

// The dialog is reused for the window's lifetime, which is why the page last seen is still open
// next time.
TaCfgForm *optionsForm(TAForm &w)
{
    return single<TaCfgForm>(w, "aCfgForm", [&w] { return new TaCfgForm(&w); });
}

void checkForUpdate(TAForm &w, bool quiet)
{
    auto *net = single<QNetworkAccessManager>(w, "UpdateCheck", [&w] { return new QNetworkAccessManager(&w); });
    QNetworkRequest req(QUrl(cfg().GetString(kVersionUrlSetting, kVersionUrlDefault)));
    // After ten seconds Qt aborts the request, and the reply finishes with an error like any other
    // failure.
    req.setTransferTimeout(10000);
    QNetworkReply *reply = net->get(req);
    QPointer<TAForm> window(&w);
    QObject::connect(reply, &QNetworkReply::finished, &w, [window, reply, quiet] {
        // Scheduled before the first return, so the reply is freed on all paths below.
        reply->deleteLater();
        if (!window)
            return;
        const QString own = platform::ProgramVersion();
        if (reply->error() != QNetworkReply::NoError) {
            if (quiet) {
                window->SetStatus(QObject::tr(" Program can't check for update!"));
                qWarning("Program can't check for update! %s", qPrintable(reply->errorString()));
            } else {
                window->ShowErrorMsg("Program can't check for update!", "EUpdate");
            }
            return;
        }
        // At most 4096 bytes are read and the first line is taken: "2.1\r\nnotes" gives "2.1", the
        // trim removing the carriage return.
        const QString remote = QString::fromUtf8(reply->read(4096)).section('\n', 0, 0).trimmed();
        bool ok = false;
        // A newer version is offered in quiet mode too. Otherwise ok separates "not newer" from
        // text that could not be read as a version, and quiet mode says nothing in either case.
        if (isNewerVersion(remote, own, &ok)) {
            if (askDownload()("Your version : " + own + "\r\nNew version  : " + remote + "\r\nDownload?"))
                openAddress(*window, cfg().GetString(kHomePageSetting, kHomePageDefault));
        } else if (!quiet) {
            if (ok)
                QMessageBox::information(window, QObject::tr("Information"), "You have the last version!");
            else
                window->ShowErrorMsg("The version file is malformed: " + remote.left(80), "EUpdate");
        }
    });
}

namespace {

// Gathers refused entries and failures into one box after the counts are on the status line.
// Exceptions from the restore pass to the caller.
void restoreAndTell(TAForm &w, const QString &zip)
{
    const RestoreReport r = restoreFromArchive(zip, platform::dataFolder());
    w.SetStatus(QObject::tr(" Data folder restored: %1 files written, %2 kept.").arg(r.written).arg(r.kept));
    const QStringList problems = r.refused + r.failures;
    if (!problems.isEmpty())
        w.ShowErrorMsg(problems.join("\r\n"), "EArchive");
}

} // namespace

// An archive already in the data folder is used as it is, without a download. Delete it to have a
// new one fetched.
void fixDocuments(TAForm &w)
{
    const QString zip = platform::dataFolder() + "data.zip";
    if (QFileInfo::exists(zip)) {
        restoreAndTell(w, zip);
        return;
    }
    auto *net = single<QNetworkAccessManager>(w, "DataDownload", [&w] { return new QNetworkAccessManager(&w); });
    QNetworkRequest req(QUrl(cfg().GetString(kDataArchiveUrlSetting, kDataArchiveUrlDefault)));
    req.setTransferTimeout(10000);
    QNetworkReply *reply = net->get(req);
    w.SetStatus(QObject::tr(" Downloading %1").arg(req.url().toString()));
    QPointer<TAForm> window(&w);
    QObject::connect(reply, &QNetworkReply::finished, &w, [window, reply, zip] {
        reply->deleteLater();
        if (!window)
            return;
        platform::SaveFile out(zip);
        // Download, open, write and commit are tested in this order, and the first failure ends
        // the job with nothing restored.
        if (reply->error() != QNetworkReply::NoError || !out.open(QIODevice::WriteOnly) ||
            out.write(reply->readAll()) < 0 || !out.commit()) {
            qWarning("Program can't download backup! %s", qPrintable(reply->errorString()));
            window->ShowErrorMsg("Program can't download backup!", "EDownload");
            return;
        }
        // This runs from the event loop, where Qt does not support exceptions leaving a slot, so
        // they are shown here.
        try {
            restoreAndTell(*window, zip);
        } catch (const std::exception &e) {
            window->ShowErrorMsg(QString::fromUtf8(e.what()), "EArchive");
        }
    });
}

void installToolCommands(TAForm &w)
{
    TAForm *pw = &w;
    // Options: first showing on "SQL Editor", later on the page last seen.
    auto showOptions = [pw](int node) {
        // exec() blocks until the dialog closes. The afterOptions hook then runs whether the user
        // saved or cancelled.
        TaCfgForm *f = optionsForm(*pw);
        if (node >= 0)
            f->SetIndex(node);
        f->exec();
        if (afterOptions())
            afterOptions()();
    };
    w.setHandler("ShowOption", [showOptions] { showOptions(-1); });
    // 9 and 10 are node numbers as TaCfgForm::buildTree gives them, counted over the whole
    // optionsTree() with its categories. Adding or moving a node there shifts them.
    w.setHandler("SVNConfigure", [showOptions] { showOptions(9); });
    w.setHandler("CloudStorageSelect", [showOptions] { showOptions(10); });

    w.setHandler("CloudStorageDir", [pw] { openFolder(*pw, optionText("CloudStorePath")); });
    w.setHandler("CmdPrompt", [] {
        QStringList argv = splitCommandSetting(optionText("cmd"));
        const QString base = argv.isEmpty() ? QString() : QFileInfo(argv.first()).fileName().toLower();
        // "cmd" (and nothing) mean the terminal itself; a shell runs inside it.
        if (argv.isEmpty() || base == "cmd")
            startOrSay({"x-terminal-emulator"}, platform::dataFolder(), false);
        else if (terminalPrefix(argv.join(' ')).first() == argv.first())
            startOrSay(argv, platform::dataFolder(), false);
        else
            startOrSay(argv, platform::dataFolder(), true);
    });
    w.setHandler("LOADODBC", [pw] {
        const QString ini = QDir::homePath() + "/.odbc.ini";
        if (!QFileInfo::exists(ini)) {
            // Opening for writing creates an empty file, so the desktop has something to open on
            // first use.
            QFile f(ini);
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error(QObject::tr("Can't create %1: %2").arg(ini, f.errorString()).toStdString());
        }
        openAddress(*pw, ini);
    });
    w.setHandler("Services", [] {
        startOrSay(splitCommandSetting(optionText("Services")),
                   platform::dataFolder(), true);
    });
    w.setHandler("ToolSearchProvider",
                 [pw] { openAddress(*pw, cfg().GetString(kSearchProviderSetting, kSearchProviderDefault)); });
    w.setHandler("WebSite", [pw] { openAddress(*pw, cfg().GetString(kHomePageSetting, kHomePageDefault)); });
    w.setHandler("Support", [pw] { openAddress(*pw, cfg().GetString(kSupportSetting, kSupportDefault)); });
    w.setHandler("DBHelp", [pw] {
        const QString local = platform::shippedFolder() + "help.pdf";
        openAddress(*pw, QFileInfo::exists(local) ? local : cfg().GetString(kHelpUrlSetting, kHelpUrlDefault));
    });
    w.setHandler("CheckUpdate", [pw] { checkForUpdate(*pw, false); });
    w.setHandler("FixDocuments", [pw] { fixDocuments(*pw); });
    w.setHandler("Corvil", [pw] {
        const QString corvil = platform::programFolder() + "corvil";
        if (ToolLauncher::start({corvil}, platform::programFolder(), false) != 0)
            QMessageBox::warning(pw, QObject::tr("Error"), "Run unsuccess");
    });
    w.setHandler("ABOUT", [pw] {
        auto *box = single<TABox>(*pw, "ABox", [pw] { return new TABox(pw); });
        box->SetAppName("Dabrion");
        box->exec();
    });
    w.setHandler("ShowHotKey", [pw] {
        auto *f = single<TShotForm>(*pw, "ShotForm", [pw] { return new TShotForm(pw); });
        // The list is refilled from the menu bar on each showing. The form is not modal, so it may
        // already be open behind the window; raise and activate bring it forward.
        f->UpdateList(pw->menuBar());
        f->show();
        f->raise();
        f->activateWindow();
    });

    auto *list = new TWinForm(w.pageBin());
    list->closeTab = [pw](int i) { pw->closeTab(i); };
    w.setPaneContent("WinForm", list);
    QObject::connect(&w.forms(), &FormFactory::documentsChanged, list, &TWinForm::WindowListUpdate);
    QObject::connect(w.pageBin(), &QTabWidget::currentChanged, list, &TWinForm::WindowListUpdate);
    QObject::connect(&w.forms(), &FormFactory::captionChanged, list, &TWinForm::WindowListUpdate);
    // The signals report later changes only, so the list is filled once by hand.
    list->WindowListUpdate();

    if (ActionStats::switchedOn(platform::dataFolder()))
        new StatsKeeper(w);
    // The start-up record: this program's size under its version; nothing reads it.
    platform::Registry::instance().setInt("\\Software\\Q8W2", platform::ProgramVersion() + "_size",
                                          platform::FileSize(QCoreApplication::applicationFilePath()));
}

} // namespace app
