#pragma once
// "Fill table": the columns of a table listed with their type codes, and test rows generated for the
// checked ones, as a script in a new editor (up to 10,000 rows) or inserted directly on a worker.

#include "transfer/fill_data.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace transfer {

class TGenDataForm : public QDialog
{
    Q_OBJECT
public:
    explicit TGenDataForm(QWidget *parent = nullptr);
    ~TGenDataForm() override;

    // The table and the profile it lives in; "Open" runs at once.
    void setup(const QString &table, const QString &profile);

    // How messages reach the user; tests catch them here.
    static std::function<void(QWidget *, const QString &)> &showMessage();
    // Where a generated script goes (a new editor, or the last one with Shift); set by the program.
    static std::function<void(const QString &script, const QString &profile, bool append)> &scriptOut();

    bool running() const;
    QStringList fields() const;
    void check(const QStringList &names);

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Run;

    void openTable();
    void generate();
    void poll();
    void dropRun();
    void setBusy(bool busy);

    QLineEdit *m_table;
    QPushButton *m_open;
    QTreeWidget *m_fields;
    QSpinBox *m_count;
    QCheckBox *m_direct;
    QPushButton *m_generate, *m_cancel, *m_close;
    QProgressBar *m_progress;
    QLabel *m_status;
    QTimer *m_timer;
    QString m_profile;
    std::shared_ptr<Run> m_run;
    QList<FillColumn> m_columns; // as "Open" read them
};

} // namespace transfer
