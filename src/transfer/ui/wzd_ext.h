#pragma once
// The export wizard: a query's rows written to a file in one of seven forms. The run goes on a
// worker with a connection of its own behind a progress bar; Text, CSV, SQL script and Excel wait
// for "Finish" to put the file in place, HTML and XML are put in place at once.

#include "transfer/export_formats.h"

#include <QDialog>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace transfer {

class TWzdExt : public QDialog
{
    Q_OBJECT
public:
    explicit TWzdExt(QWidget *parent = nullptr);
    ~TWzdExt() override;

    // Before each showing: the query and the database it runs on.
    void setup(const QString &query, const QString &connectionString);

    // How messages reach the user (plain information boxes); tests catch them here.
    static std::function<void(QWidget *, const QString &)> &showMessage();
    // Opens a finished file with its program (the desktop's, by default).
    static std::function<void(const QString &)> &openFile();
    // Hands a file to the desktop's opener (xdg-open); when none can take it, says why in a box.
    static void openWithDesktop(const QString &path);

    int page() const;
    Format format() const;
    bool running() const;

    static constexpr const char *succesfullText = "Succesfull";
    static constexpr const char *errorText = "Error";
    static constexpr const char *exceptionText = "Exception ";
    static constexpr const char *rewriteText = "Export tool rewrite a file";
    static constexpr const char *openFailedText = "Cannot open %1: %2";

protected:
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    struct Run;

    void buildPages();
    void goNext();
    void goBack();
    void setPage(int page, bool blank);
    void arriveAtFile();
    bool checkFilePage();
    void startRun();
    void poll();
    void finished(std::shared_ptr<Run> run, const QString &error);
    void finish();
    void dropRun();
    void done(const QString &path);
    QString filter() const;

    QLabel *m_caption;
    QStackedWidget *m_pages;
    QPushButton *m_back, *m_next, *m_close;
    QButtonGroup *m_formats;
    QPlainTextEdit *m_sql;
    QLineEdit *m_file;
    QPushButton *m_select;
    QCheckBox *m_hide;
    QGroupBox *m_csv;
    QComboBox *m_separator;
    QCheckBox *m_endSym;
    QLineEdit *m_lastSym;
    QGroupBox *m_excel;
    QButtonGroup *m_excelGroup;
    QLabel *m_rewrite;
    QLabel *m_tableLabel;
    QLineEdit *m_table;
    QCheckBox *m_openAfter;
    QPlainTextEdit *m_view;
    QProgressBar *m_progress;
    QLabel *m_rows;
    QTimer *m_timer;

    QString m_connectionString;
    QString m_lastFolder;
    std::shared_ptr<Run> m_run;
};

} // namespace transfer
