#pragma once
// "Data pump": a query on one connection profile, its rows shown as they are fetched, and the checked
// columns moved into a table of another profile on a worker, behind a progress line and Cancel.

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace editor {
class ResultGrid;
class ResultModel;
class SqlSession;
class SqlTextEdit;
} // namespace editor

namespace transfer {

class TPumpForm : public QDialog
{
    Q_OBJECT
public:
    explicit TPumpForm(QWidget *parent = nullptr);
    ~TPumpForm() override;

    // How messages reach the user; tests catch them here.
    static std::function<void(QWidget *, const QString &)> &showMessage();

    bool running() const;
    QString logText() const;
    QStringList columnTitles() const;
    void setChecked(const QStringList &titles);

    static constexpr const char *sourceKey = "PumpSource";
    static constexpr const char *targetKey = "PumpTarget";

protected:
    void reject() override;

private:
    struct Run;

    void connectSource();
    void startMove();
    void begin(const QString &sourceCs, const QString &targetCs);
    void poll();
    void finished(std::shared_ptr<Run> run, const QString &error);
    void dropRun();
    void appendLog(const QString &line);
    void checkAll(bool on);

    QComboBox *m_first, *m_second;
    editor::SqlTextEdit *m_sql;
    editor::ResultGrid *m_grid;
    editor::ResultModel *m_model = nullptr;
    editor::SqlSession *m_session = nullptr;
    QListWidget *m_items;
    QLineEdit *m_table;
    QPlainTextEdit *m_log;
    QProgressBar *m_progress;
    QLabel *m_rows;
    QPushButton *m_connect, *m_start, *m_cancel, *m_close;
    QTimer *m_timer;
    QString m_connectedProfile;
    int m_logLines = 0;
    std::shared_ptr<Run> m_run;
};

} // namespace transfer
