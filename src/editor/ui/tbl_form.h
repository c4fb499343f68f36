#pragma once
// "Table": one table of a chosen connection in an editable grid, with statement generators,
// sorting, searching and a refresh timer. Its connection lives on a session thread of its own;
// rows come in batches, and a changed row is saved with one statement when the user leaves it.

#include "app/ui/document_form.h"
#include "editor/table_source.h"
#include "schemas/described_grid.h"
#include "schemas/table_scripts.h"

#include <QMessageBox>
#include <QPointer>
#include <functional>

class QAction;
class QComboBox;
class QLabel;

class QTableView;
class QTimer;
class QToolBar;

namespace editor {

class SqlSession;
class TableModel;

class TTblForm : public app::TDocumentForm, public schemas::IDescribedGrid
{
    Q_OBJECT
    Q_INTERFACES(schemas::IDescribedGrid)
public:
    explicit TTblForm(QWidget *parent = nullptr);
    ~TTblForm() override;

    static constexpr const char *kCaption = "Table";
    static constexpr const char *kLimitQuestion = "Table have a lot of records! Record limit is %1. Open table?";
    static constexpr int kTimerMs = 5000;

    // TDocumentForm
    QString tabCaption() const override;
    QString GetDBName() const override;
    void setConnectionName(const QString &name) override { UpdateConnectionWithoutOpen(name); }
    void UpdateConnectionList() override;
    QString tableName() const override { return m_table; }
    void openTable(const QString &table) override { OpenTable(table, {}); }
    bool queryClose(app::CloseReason reason) override;

    // IDescribedGrid
    QString describedSource() const override;
    bool describedOpen() const override;
    QList<schemas::DescribedField> describedFields() const override;
    QString describedRecords() const override;

    // Selects a profile; reopens the connection when its string differs (now or on next use).
    void UpdateConnection(const QString &profile);
    void UpdateConnectionWithoutOpen(const QString &profile);
    // Opens a table; `name` is SQL text: one (qualified) identifier, else "Not a table name: …"
    // is thrown and nothing is sent. The rest goes on on the session thread.
    void OpenTable(const QString &name, const QString &schema);
    // "Update table": remembers the name as the current table and opens it.
    void UpdateTable();
    // Re-reads the rows (a timer tick): no count, no question.
    void refreshRows();
    void sortBy(int column, bool ascending);
    // Looks for a cell equal to `text`, field by field over the fetched rows, then fetches on.
    void findText(const QString &text);
    // The generator on this grid's table, current row and column.
    QString script(schemas::ScriptKind kind) const;
    void generate(schemas::ScriptKind kind);
    void SizeColumns(bool onlyFields);
    void showDescription();
    // Saves the changed row now; `then` runs after a successful save (or at once when clean).
    void postRow(std::function<void()> then = {});
    void cancelEdits();
    void insertRow();
    void deleteRow();

    SqlSession *session() const { return m_session; }
    TableModel *model() const { return m_model; }
    QTableView *grid() const { return m_grid; }
    QComboBox *nameBox() const { return m_nameBox; }
    QComboBox *connectionBox() const { return m_connectionBox; }
    QTimer *timer() const { return m_timer; }
    QAction *ownAction(const QString &name) const;
    db::Dialect dialect() const;
    qint64 countedRows() const { return m_count; }
    bool opening() const { return m_opening; }
    // The record-limit question while it is open.
    QMessageBox *question() const { return m_question; }
    // The last failure told (tests; the window also shows it).
    QString lastError() const { return m_lastError; }
    QString statusNote() const;

    // Where generated statements go: the main window's SQLUpdate on the last connection.
    std::function<void(const QString &text)> sqlUpdate;
    // "Alter table": the table-creation dialog prepared for a table (set by the ddl layer).
    static std::function<void(const QString &table, const QString &profile)> &alterTableHook();

signals:
    // A table opened (its rows are in the model) or failed.
    void tableOpened();
    void failed(const QString &message);
    // A save ended: ok or not.
    void posted(bool ok);
    void findDone(bool found);

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildCommands(QToolBar *bar);
    void tell(const QString &message);
    void setStatus(const QString &text);
    void ensureConnected(std::function<void()> then);
    void prepareAndOpen(const QString &table);
    void openRows(const QString &table, const TableKey &key);
    void rowsOpened(const QStringList &columns, const QList<int> &types, const QList<QVariantList> &rows,
                    bool atEnd);
    void fillCompletion();
    void showBusy(const QString &text);
    void hideBusy();
    void findStep();
    void applyColors();
    void updateActions();

    SqlSession *m_session;
    TableModel *m_model;
    QTableView *m_grid;
    QComboBox *m_connectionBox;
    QComboBox *m_nameBox;
    QTimer *m_timer;
    QWidget *m_busyBar = nullptr;
    QLabel *m_busyLabel = nullptr;
    QLabel *m_note = nullptr;
    QPointer<QMessageBox> m_question;
    QString m_table;        // the table shown (SQL text)
    QString m_pendingTable; // asked to open before the window was first shown
    QString m_openedProfile;
    QString m_lastError;
    TableKey m_key;
    qint64 m_count = -1;
    QString m_fetchError; // why the rows stopped coming before the end
    int m_resultId = 0;
    int m_nextResult = 0;
    bool m_opening = false;
    bool m_refreshing = false;
    bool m_shown = false;
    QString m_sortColumn;
    bool m_sortAsc = true;
    // Find in progress.
    QString m_findText;
    int m_findFrom = 0;
    bool m_finding = false;
};

} // namespace editor
