#pragma once
// The generated data-entry form: one table of a connection as a single record, one caption and one
// editor per column, over the table viewer's data engine (rows in batches on a worker session,
// one parameterised statement per saved row, keyed by the primary key).

#include "app/ui/document_form.h"
#include "editor/table_source.h"

#include <QList>
#include <QPointer>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QAction;

namespace editor {
class SqlSession;
class TableModel;
}

namespace forms {

inline constexpr const char *formCaption = "Form :: %1 :: %2  ";

class TformGen : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TformGen(QWidget *parent = nullptr);
    ~TformGen() override;
    QString tabCaption() const override;
    QString GetDBName() const override;
    void setConnectionName(const QString &profile) override;
    void UpdateConnectionList() override;
    QString tableName() const override { return m_table; }
    bool queryClose(app::CloseReason) override;

    // Builds the form for the table named in the box (or `table`).
    void Generate();
    void Generate(const QString &table);

    // Record commands.
    void First();
    void Prior();
    void Next();
    void Last();
    void Insert();
    void Delete();
    void Post();
    void Cancel();
    void Refresh();

    int recordIndex() const { return m_row; }
    int recordCount() const;
    bool modified() const;
    editor::SqlSession *session() const { return m_session; }
    // The generated controls (for the window list of tests).
    QList<QPointer<QLabel>> captions() const { return m_arrl; }
    QList<QPointer<QWidget>> editors() const;
    QString lastMessage() const { return m_lastMessage; }
    void setQuietMessages(bool on) { m_quiet = on; }

signals:
    // Generate ended: the form shows the table, or error tells why.
    void generated(const QString &error);
    void posted(bool ok);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void ensureConnected(std::function<void()> then);
    void freeControls();
    void buildControls();
    void showRecord(int row);
    // Moves the typed texts into the model's row buffer; false when nothing changed.
    bool collectEdits();
    void postThen(std::function<void()> then);
    void moveTo(int row);
    void tell(const QString &text);
    void updateState();

    editor::SqlSession *m_session;
    editor::TableModel *m_model;
    QComboBox *m_connectLst;
    QComboBox *m_tabName;
    QScrollArea *m_scroll;
    QLabel *m_state;
    QPointer<QWidget> m_panel;
    QList<QPointer<QLabel>> m_arrl;
    QList<QPointer<QLineEdit>> m_arrd;
    QList<QPointer<QPlainTextEdit>> m_arrm;
    QString m_table;
    QString m_openedString;
    editor::TableKey m_key;
    int m_resultId = 0;
    int m_row = -1;
    int m_goTo = -1; // a record asked for beyond the rows fetched so far
    bool m_loading = false;
    bool m_quiet = false;
    QString m_lastMessage;
};

} // namespace forms
