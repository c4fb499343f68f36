#pragma once
// The report builder: the report list, the result pages, and the properties of one report. Pages
// are made on a worker with a connection of its own behind a progress dialog with Cancel.

#include "reports/report_def.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressDialog;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QsciScintilla;

namespace reports {

class TRepoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TRepoForm(QWidget *parent = nullptr);
    ~TRepoForm() override;

    // The database the reports run on; set before each showing or run.
    void setConnectionString(const QString &cs) { m_connectionString = cs; }
    QString connectionString() const { return m_connectionString; }

    // "Create new report from SQL": an unnamed report holding `sql`.
    void newReport(const QString &sql);

    void RefreshReports();
    void RefreshResults();
    // The report list as shown (highest run count first).
    const QList<ReportEntry> &reportList() const { return m_list; }
    bool selectReport(int index);
    QString selectedReport() const;

    // Generates the selected report; `then` runs with the page's path when it was written.
    void Generate(std::function<void(const QString &)> then = {});
    void GenerateAndRun();
    void Edit();
    void Save();
    bool running() const { return bool(m_run); }

    // How messages and errors reach the user, and how pages and folders open; tests catch them.
    static std::function<void(QWidget *, const QString &)> &showMessage();
    static std::function<void(const QString &)> &showError();
    static std::function<void(const QString &)> &openPath();

    static constexpr const char *captionText = "Report builder";
    static constexpr const char *busyText = "A report is being made; wait for it or cancel it.";

signals:
    // The report list changed (saved, deleted, counted): the main window's report commands follow.
    void reportsChanged();

protected:
    void reject() override;

private:
    struct Run;

    QWidget *panel(QSplitter *splitter, const QString &caption, QWidget *body);
    void balancePanels();
    void buildMenus();
    void setNested(bool nested);
    void fillIncluded(const QStringList &checked);
    void changeRunCount(int by);
    void deleteReport();
    void deleteResult();
    void openResult();
    void finished(const std::shared_ptr<Run> &run, const QString &error, const QString &page);

    QSplitter *m_splitter;
    QList<QWidget *> m_panels;
    QTreeWidget *ReportView;
    QTreeWidget *RList;
    QLabel *m_warning;
    QLineEdit *ReportTitle;
    QLineEdit *ReportFileName;
    QCheckBox *cbNested;
    QTabWidget *m_pages;
    QsciScintilla *ReportSQL;
    QListWidget *Filelst;
    QProgressDialog *m_progress = nullptr;

    QString m_connectionString;
    QList<ReportEntry> m_list;
    std::shared_ptr<Run> m_run;
};

} // namespace reports
