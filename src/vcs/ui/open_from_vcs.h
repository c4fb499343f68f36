#pragma once
// "Open from version control ": checks a repository out into a folder, without blocking, then
// lists the folder's files; one of them opens in a new SQL editor.

#include <QDialog>
#include <functional>

class QComboBox;
class QListWidget;
class QPushButton;
class QPlainTextEdit;

namespace app {
class TDataKeeper;
}

namespace vcs {

class VcsRunner;
class TVcsOutput;

class TOpenFromVCS : public QDialog
{
    Q_OBJECT
public:
    explicit TOpenFromVCS(QWidget *parent = nullptr);
    ~TOpenFromVCS() override;

    // Opens a checked-out file (the main window's new SQL editor).
    std::function<void(const QString &path)> openFile;

    QComboBox *urlBox() const { return m_url; }
    QComboBox *pathBox() const { return m_path; }
    QListWidget *files() const { return m_files; }
    QPushButton *loadButton() const { return m_load; }
    QPushButton *openButton() const { return m_open; }
    TVcsOutput *log() const { return m_output; }
    VcsRunner *runner() const { return m_runner; }

    static constexpr const char *kCaption = "Open from version control ";
    static constexpr const char *kDefaultUrl = "http://localhost/repos/project/trunk";
    static constexpr const char *kKeeperPath = "\\zqv\\VersionControl";

    void Load();
    void Open();
    // The file names of the folder (no folders, no "." or "..").
    void fillFiles();

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void remember(QComboBox *box);
    void loaded(const QString &ending);

    QComboBox *m_url;
    QComboBox *m_path;
    QListWidget *m_files;
    QPushButton *m_load;
    QPushButton *m_open;
    QPushButton *m_browse;
    TVcsOutput *m_output;
    VcsRunner *m_runner;
    app::TDataKeeper *m_keeper;
    QString m_loadedFolder;
};

} // namespace vcs
