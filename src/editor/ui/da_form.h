#pragma once
// "Test SQL Script": runs one statement a number of times on the editor's session worker and
// lists the time it took. The window stays live and a run can be cancelled.

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QSpinBox;
class QTreeWidget;
class QPushButton;
class QLabel;

namespace editor {

class TSQLForm;

// " %dd %dh %dm %ds %dms " of a duration in milliseconds.
QString testerTimeText(qint64 ms);

class TDAForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDAForm(TSQLForm *editor, QWidget *parent = nullptr);
    ~TDAForm() override;

    void Exec();
    void cancelRun();
    bool running() const { return m_running; }
    QTreeWidget *statistic() const { return m_stat; }
    QPlainTextEdit *script() const { return m_script; }
    QSpinBox *cycles() const { return m_cycles; }
    // "Execute?" for a dangerous statement (tests answer it).
    std::function<bool(const QString &)> ask;

signals:
    void runEnded();

private:
    void ended(const QVariant &value, const QString &error, const QString &sql, int cycles);

    QPointer<TSQLForm> m_editor;
    QPlainTextEdit *m_script;
    QSpinBox *m_cycles;
    QTreeWidget *m_stat;
    QPushButton *m_exec;
    QPushButton *m_cancel;
    QLabel *m_state;
    bool m_running = false;
    std::shared_ptr<std::atomic_bool> m_stopFlag;
};

} // namespace editor
