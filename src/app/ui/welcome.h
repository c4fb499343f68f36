#pragma once
// The page the document area shows while no tab is open.

#include <QWidget>
#include <functional>

class QCommandLinkButton;
class QMenu;
class QTextBrowser;
class QVBoxLayout;

namespace app {

constexpr const char *kNewsUrlSetting = "NewsURL";
constexpr const char *kNewsUrlDefault = "https://dabrion.fennic.org/news.html";
// The largest news page shown.
constexpr qint64 kNewsLimit = 1024 * 1024;

class TWelcome : public QWidget
{
    Q_OBJECT
public:
    explicit TWelcome(QWidget *parent = nullptr);
    void addCommand(QAction *action);
    // The recent-file commands of the "Last files" menu, and what brings them up to date; it runs
    // each time the page is shown.
    void setRecentFiles(const QList<QAction *> &actions, std::function<void()> reload);

    QTextBrowser *news() const { return m_news; }
    QMenu *lastFilesMenu() const { return m_lastFiles; }
    // Brings the recent files up to date and says on the button whether there are any.
    bool reloadLastFiles();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadNews();
    QTextBrowser *m_news;
    QVBoxLayout *m_commands;
    QMenu *m_lastFiles;
    QCommandLinkButton *m_lastButton = nullptr;
    std::function<void()> m_reload;
};

} // namespace app
