#pragma once
// The SQL editor document: a script, its own connection (on a session thread), result tabs.

#include "app/ui/document_form.h"
#include "db/param_set.h"
#include "editor/history_sink.h"
#include "editor/ui/sql_text_edit.h"

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <memory>

class QsciScintilla;
class QComboBox;
class QTabWidget;
class QSplitter;
class QLabel;
class QToolButton;
class QMenu;
class QTimer;

namespace app {
class TNotify;
}

namespace editor {

class SqlSession;
class TExForm;
class ErrorMarks;
class OutputPane;

class TSQLForm : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TSQLForm(QWidget *parent = nullptr);
    ~TSQLForm() override;

    // The document interface.
    QString tabCaption() const override;
    QString GetDBName() const override;
    void setConnectionName(const QString &name) override { UpdateConnection(name); }
    void UpdateConnectionList() override { UpdateConnection(GetDBName()); }
    void connectAs(const QString &user, const QString &password) override;
    QString text() const override;
    void setText(const QString &text) override;
    QString workingText() const override { return GetText(); }
    QString fileName() const override { return m_fileName; }
    void setFileName(const QString &file) override;
    void loadFile(const QString &file) override { ReloadFilename(file); }
    bool showsFileStartOnly() const override { return m_fileStartOnly; }
    void save() override;
    bool queryClose(app::CloseReason reason) override;
    // Unnamed and changed at exit: its text stays in the recovery folder for the next start.
    bool keptAtExit() const override;
    // "Script n" for an unnamed editor, else the file's name.
    QString scriptTitle() const;
    void markUnsaved() override;
    // Changed since loaded or saved (typed, or restored text that no file holds).
    bool isChanged() const override;
    // "\n", "\r\n" or "\r": what a save writes between lines.
    QString lineEnd() const { return m_lineEnd; }

    QString GetText() const;
    void SetText(const QString &newText);
    void UpdateConnection(const QString &conn);
    // Opens the session on the selected profile unless it is open on it; false when not open after.
    // True when the session is open on the chosen profile. Otherwise opening starts on the worker,
    // the window stays responsive, and `then` runs once it is open (a failure is reported); false.
    bool ConnectToCurrentDB(std::function<void()> then = {});
    bool FindInSQLByText(const QString &searchText, int flag, bool nomessage);
    // "f1, f2, ...": the table's columns on the editor's connection (connecting first), handed to
    // `then` on the window's thread; the wait is the session worker's.
    void GetFields(const QString &tableName, std::function<void(const QString &)> then);

    // Commands.
    void SmartExec();
    void ExecEach();
    // Runs the one statement the cursor stands in.
    void ExecCurrent();
    void Plan();
    void cancelRun();
    void NewScript();
    void ReloadFilename(const QString &filename);
    // False when the file could not be written; the old file is then untouched and saveError()
    // says why in the system's words.
    bool SaveData(const QString &filename);
    QString saveError() const { return m_saveError; }
    static constexpr const char *kCannotSaveText = "Cannot save %1: %2";
    static constexpr const char *kNotKeptText = "The unsaved %1 could not be kept for the next start: %2";
    void SaveAs();
    QString Snapshot();
    void CommentBlock();
    void CommentLine();
    void SendMail();

    bool running() const;
    // Waits for the running script to end (tests).
    void waitIdle();
    QsciScintilla *editor() const { return GSQL; }
    // Word wrap as the user wants it. Wrapping lays out every line at once, so a text over
    // kWrapLimit goes unwrapped until it is small again.
    void setWordWrap(bool on);
    bool wordWrap() const { return m_wantWrap; }
    static constexpr int kWrapLimit = 1024 * 1024;
    QTabWidget *results() const { return Grids; }
    QComboBox *connections() const { return ConnectLst; }
    TExForm *result(int index) const;
    SqlSession *session() const { return m_session; }
    // The values its statements' ":name"s bind (the "Parameters" pane edits them); each run
    // takes a copy.
    db::ParamSet &params() { return m_params; }
    const db::ParamSet &params() const { return m_params; }
    // The run's output (created on first use, as the first result tab).
    OutputPane *output();
    ErrorMarks *errorMarks() const { return m_marks.get(); }
    QString encoding() const { return m_encoding; }

    // Questions the editor asks (tests answer them).
    std::function<bool(const QString &question)> ask;
    std::function<QString()> saveFileName;
    // "Save changes to %1?": QMessageBox::Yes, No or Cancel.
    std::function<int(const QString &question)> askSave;
    static constexpr const char *kSaveChangesText = "Save changes to %1?";

signals:
    void runFinished();

private:
    void buildToolbar(class QToolBar *bar);
    // `base`: where the text starts in the editor's text (characters), -1 when it is not a piece of it.
    void run(const QString &text, bool each, qsizetype base = -1);
    qsizetype workingTextStart() const;
    void onErrorAt(int line, int column, qsizetype offset, const QString &file, const QString &text);
    void moveTo(qsizetype at);
    void onQueryOpened(int id, const QString &sql, const QStringList &cols, const QList<int> &types,
                       const QList<QVariantList> &rows, bool atEnd, const QString &fetchError);
    void onStatementFinished(const HistoryEntry &e);
    void onRunFinished();
    void watchFile();
    void fileChanged();
    void reloadRecentMenus();
    void status(const QString &text);
    void updateCaptionSoon();
    void adaptToSize();
    void showEvent(QShowEvent *event) override;
    QMenu *contextMenu();
    void keepForRecovery();
    void setLineEnds(const QString &lineEnd);
    void setChanged(bool changed);

    static constexpr int kBigText = 4 * 1024 * 1024;
    bool m_bigText = false;
    int m_marginDigits = 5; // the line numbers the margin has room for
    bool m_wantWrap = true;
    // Wrapping lays out every line, so an editor restored behind other tabs waits until it is seen.
    bool m_shownOnce = false;

    SqlTextEdit *GSQL;
    QComboBox *ConnectLst;
    QTabWidget *Grids;
    QSplitter *m_split;
    QWidget *m_runBar;
    QLabel *m_runLabel;
    QTimer *m_runClock;
    QMenu *m_lastFilesMenu;
    app::TNotify *PNotify;
    SqlSession *m_session;
    db::ParamSet m_params;
    QString OldConnection;
    QString m_fileName;
    QString m_encoding;
    QDateTime m_fileStamp;
    qint64 m_fileSize = -1;
    QDateTime m_runStarted;
    int m_statementsRun = 0;
    QString m_lastError;
    QString m_lineEnd = QStringLiteral("\n");
    int m_scriptNumber = 0;
    QString m_recoveryId;
    QTimer *m_recoveryTimer = nullptr;
    bool m_keepRecovery = false;
    QString m_saveError; // why the last SaveData failed
    // The file is too big to edit: its start is shown read-only, and a run reads it from the file.
    bool m_fileStartOnly = false;
    QLabel *m_fileStartBanner = nullptr;
    bool m_unsaved = false;
    std::unique_ptr<ErrorMarks> m_marks;
    QPointer<OutputPane> m_output;
    qsizetype m_runBase = -1;
    qsizetype m_statementStart = 0;
    qsizetype m_statementEnd = 0;
    bool m_movedToError = false;
};

// The line-end style of a text (its first line end; "\n" when it has none), and the text with
// every line end made that style.
QString lineEndOf(const QString &text);
QString withLineEnds(const QString &text, const QString &lineEnd);

} // namespace editor
