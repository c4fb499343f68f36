#pragma once
// The "Automation" window: a query's first column becomes the lines of a script, run on a worker
// session of the active document's connection; query texts come from template files.

#include <QDialog>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace editor {
class SqlSession;
}

namespace forms {

class TAutoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAutoForm(QWidget *parent = nullptr);
    ~TAutoForm() override;

    // The connection profile the query runs on; the initial text follows its kind of database.
    void setProfile(const QString &profile);
    QString query() const;
    void setQuery(const QString &text);
    QString generated() const;
    QStringList templates() const;

    void GenerateClick();
    void OpenTemplate();
    void RunSQL();
    void cancel();
    QString lastMessage() const { return m_lastMessage; }
    void setQuietMessages(bool on) { m_quiet = on; }

signals:
    void generatedLines(const QString &error);

private:
    void tell(const QString &text);

    editor::SqlSession *m_session;
    QString m_profile;
    QString m_openedString;
    QPlainTextEdit *m_query;
    QPlainTextEdit *m_result;
    QListWidget *m_files;
    QPushButton *m_generate;
    QPushButton *m_stop;
    QLabel *m_status;
    bool m_running = false;
    bool m_quiet = false;
    QString m_lastMessage;
};

} // namespace forms
