#pragma once
// The "Unit test" window: a list of SQL test cases, run one after another on a worker session of
// the chosen connection, each marked passed or failed, with one summary at the end.

#include <atomic>
#include <memory>
#include "forms/unit_test.h"

#include <QDialog>
#include <QIcon>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace editor {
class SqlSession;
}

class QTimer;

namespace forms {

struct UnitCase;

class TUnitForm : public QDialog
{
    Q_OBJECT
public:
    explicit TUnitForm(QWidget *parent = nullptr);
    ~TUnitForm() override;

    // The connection profile the tests run on.
    void setProfile(const QString &profile);
    QString profile() const { return m_profile; }

    QList<UnitCase> cases() const;
    void setCases(const QList<UnitCase> &cases);
    // Replace the list from a file; a file that cannot be read leaves it and says why.
    bool loadFrom(const QString &path);
    bool saveTo(const QString &path);

    // Commands.
    void NewTest();
    void AddTest();
    void ReplaceTest();
    void DeleteTest();
    void RunTest();
    void CancelRun();
    bool running() const { return m_running; }
    // The last run's summary, or the last message shown.
    QString lastMessage() const { return m_lastMessage; }
    // A message box of the window; tests answer or read it (object name "UnitMessage").
    void setQuietMessages(bool on) { m_quiet = on; }

signals:
    void runFinished(int passed, int failed);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void done(int r) override;

private:
    void tell(const QString &text);
    void setItem(QTreeWidgetItem *item, const UnitCase &c);
    QIcon verdictIcon(bool passed);
    UnitCase caseFromFields() const;
    void loadRow(QTreeWidgetItem *item);
    void startRun();
    void runNext();
    // A case's outcome (or the error it ran into) put on its row and counted.
    void apply(QTreeWidgetItem *item, const StatementOutcome &outcome, const QString &error);
    void finishRun(bool cancelled);
    void updateButtons();

    editor::SqlSession *m_session;
    QString m_profile;
    QString m_openedString;
    QTreeWidget *m_list;
    QLineEdit *m_name;
    QPlainTextEdit *m_sql;
    QComboBox *m_assert;
    QLineEdit *m_value;
    QLineEdit *m_message;
    QLabel *m_status;
    QPushButton *m_run;
    QPushButton *m_cancel;
    QList<QWidget *> m_editing;
    bool m_running = false;
    bool m_cancelled = false;
    // What the worker reads: the stop asked for and the cases done so far.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> m_done = std::make_shared<std::atomic<int>>(0);
    QTimer *m_progressTimer = nullptr;
    QIcon m_passIcon, m_failIcon;
    bool m_quiet = false;
    int m_index = 0;
    int m_passed = 0;
    int m_failed = 0;
    QStringList m_failures;
    QString m_lastMessage;
};

} // namespace forms
