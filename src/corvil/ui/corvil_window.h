#pragma once
// Corvil's one window: connection, table list, generator choice with its option pages, output
// folder and the message list. Database work runs in a CorvilSession, off this thread.

#include "corvil/generator.h"

#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace app {
class TDataKeeper;
}

namespace corvil {

class CorvilSession;

inline constexpr const char *windowCaption = "Class generator";
inline constexpr const char *configPath = "\\Corvil\\config\\";
inline constexpr const char *logFileName = "corvil.log";
// A sample in the string grammar; the user puts in a real server and account.
inline constexpr const char *sampleConnectionString =
    "Provider=PostgreSQL;Data Source=localhost:5432;Persist Security Info=true;User ID=user_name;"
    "database=sample;";

class TAForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TAForm(QWidget *parent = nullptr);
    ~TAForm() override;

    // The journal; program folder + "corvil.log" unless set (tests).
    QString logFile() const { return m_logFile; }
    void setLogFile(const QString &path) { m_logFile = path; }
    CorvilSession *session() const { return m_session; }

    // Adds a line to the message list: date, time, text.
    void addMessage(const QString &text);
    // The options of a run, as the controls give them.
    RunOptions runOptions() const;
    // Stores the connection string (its password protected, never in clear).
    void saveConnectionString();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void loadConnectionString();
    void setConnected(bool on);
    void setBusy(bool on);
    void connectClicked();
    void generateClicked();
    void chooseFolder();
    void appendJournal(const QString &line);
    void showError(const QString &text);

    CorvilSession *m_session;
    app::TDataKeeper *m_keeper = nullptr;
    QString m_logFile;
    bool m_connected = false;
    bool m_busy = false;
    bool m_journalFailed = false;

    QComboBox *m_dbType = nullptr;
    QPlainTextEdit *m_cstring = nullptr;
    // The string's password, masked; joined to the string when it is used or kept.
    QLineEdit *m_password = nullptr;
    QString connectionString() const;
    void showConnectionString(const QString &text);
    QToolButton *m_showTemplate = nullptr;
    QCheckBox *m_sysTables = nullptr;
    QPushButton *m_connect = nullptr;
    QListWidget *m_tables = nullptr;
    QComboBox *m_type = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_namespace = nullptr;
    QCheckBox *m_genConfig = nullptr, *m_genMap = nullptr, *m_testMethod = nullptr, *m_frameField = nullptr,
              *m_genClass = nullptr;
    QLineEdit *m_jspPack = nullptr, *m_jdbc = nullptr;
    QLineEdit *m_resdir = nullptr;
    QPushButton *m_generate = nullptr;
    QPushButton *m_cancel = nullptr;
    QPlainTextEdit *m_events = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace corvil
