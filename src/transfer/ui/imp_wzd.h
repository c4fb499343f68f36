#pragma once
// The import wizard: CSV, Excel and lists of files into a table. CSV and Excel become an INSERT
// script handed to a new editor, or load straight into the table; a list of files loads one row per
// file. Every run goes on a worker with a connection of its own, behind a progress bar and Cancel.

#include <QDialog>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;

namespace transfer {

struct CsvOptions;

class TImpWzd : public QDialog
{
    Q_OBJECT
public:
    explicit TImpWzd(QWidget *parent = nullptr);
    ~TImpWzd() override;

    // Before each showing: the database of the current document (may be empty: scripts then use
    // text literals) and where finished scripts go.
    void setup(const QString &connectionString, std::function<void(const QString &)> sqlUpdate);

    // How boxes reach the user; tests catch them here.
    static std::function<void(QWidget *, const QString &title, const QString &text)> &showMessage();
    static std::function<bool(QWidget *, const QString &text)> &askYesNo();
    // A script too big for an editor: 0 "Save script as…", 1 "Run now", 2 cancel.
    static std::function<int(QWidget *, qint64 bytes)> &chooseBigScript();
    static std::function<QString(QWidget *, const QString &caption, const QString &filter, bool save)> &fileDialog();

    int page() const;
    bool running() const;

    static constexpr qint64 editorLimit = 4 * 1024 * 1024;

protected:
    void reject() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Run;

    void buildPages();
    QWidget *buildFilePage();
    QWidget *buildFieldsPage();
    QWidget *buildTargetPage();
    QWidget *buildDirsPage();
    QWidget *buildTablePage();
    void buildLinkMenu();
    void goNext();
    void goBack();
    void setPage(int page);
    bool excel() const;
    bool filesList() const;

    // Mapping list
    void generateHeader();
    void addLink(const QStringList &texts, bool checked = true);
    void saveLinks(const QString &path);
    void loadLinks(const QString &path, bool clearFirst);
    void fillPreview();
    QStringList importFiles() const;
    CsvOptions csvOptions() const;

    // Runs
    void startImport();
    void startFilesImport();
    void startWork();
    void poll();
    void finished(std::shared_ptr<Run> run, const QString &error);
    void dropRun();
    void cancelRun();
    bool deliverScripts(Run &run);

    QLabel *m_caption;
    QStackedWidget *m_pages;
    QPushButton *m_back, *m_next, *m_close;
    QButtonGroup *m_formats;
    // page 1
    QComboBox *m_file;
    QCheckBox *m_multi;
    QGroupBox *m_fileGroup;
    QListWidget *m_files;
    QComboBox *m_encoding;
    // page 2
    QLineEdit *m_firstRow, *m_separator, *m_headerRow;
    QTreeWidget *m_links;
    QLineEdit *m_edField, *m_edCellName, *m_edCellNumber, *m_edValue;
    QTableWidget *m_preview;
    // page 3
    QLineEdit *m_table;
    QLineEdit *m_cellEnd;
    QCheckBox *m_calc, *m_dateConvert, *m_filterSep, *m_nulls, *m_ignoreFields, *m_clear, *m_decimalComma;
    QButtonGroup *m_mode;
    QRadioButton *m_asScript, *m_runNow;
    QCheckBox *m_create = nullptr;
    // page 4
    QProgressBar *m_progress;
    QLabel *m_status;
    // page 5
    QLineEdit *m_dirEdit, *m_filter;
    QListWidget *m_dirs;
    // page 6
    QLineEdit *m_tableEdit, *m_idEdit, *m_idStart, *m_blobEdit, *m_filenameEdit, *m_fileSizeEdit;
    QCheckBox *m_chkId, *m_chkBlob, *m_chkFileName, *m_chkFullname, *m_chkFilesize, *m_chkMisc, *m_sqlGen;
    QLineEdit *m_edName, *m_edMiscValue;
    QTreeWidget *m_misc;

    QTimer *m_timer;
    QString m_connectionString;
    std::function<void(const QString &)> m_sqlUpdate;
    std::shared_ptr<Run> m_run;
};

} // namespace transfer
