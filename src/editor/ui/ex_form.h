#pragma once
// "Result": the rows of one query of an SQL editor, fetched as the user scrolls.

#include "schemas/described_grid.h"

#include <QWidget>

class QTableView;
class QTimer;
class QPlainTextEdit;
class QAction;
class QLabel;

namespace editor {

class ResultGrid;
class ResultModel;
class SqlSession;

class TExForm : public QWidget, public schemas::IDescribedGrid
{
    Q_OBJECT
    Q_INTERFACES(schemas::IDescribedGrid)
public:
    TExForm(SqlSession *session, int resultId, const QString &statement, QWidget *parent = nullptr);

    ResultModel *model() const { return m_model; }
    QTableView *grid() const;
    ResultGrid *resultGrid() const { return m_grid; }
    QString statement() const { return m_statement; }
    QString caption() const;
    QAction *timerAction() const { return m_timerAction; }
    QTimer *timer() const { return m_timer; }

    // Re-runs the query (the "Update" command and each timer tick).
    void refresh();
    // Title click: sorts by a column through the database.
    void sortBy(int column);
    // Column widths from the titles and, below 10,000 fetched rows, the values.
    void SizeColumns(bool onlyFields);
    void setRefreshRate(int seconds);
    // Fetches what remains (on the session's thread, cancellable) and stands on the last row.
    void goLast();
    void applyColors();
    // "Get information": a description window for this grid.
    void showDescription();

    // IDescribedGrid
    QString describedSource() const override;
    bool describedOpen() const override;
    QList<schemas::DescribedField> describedFields() const override;
    QString describedRecords() const override;

signals:
    void captionChanged(const QString &caption);
    void failed(const QString &message);

private:
    void reopen(const QString &sql);
    void standOnLastRow();

    SqlSession *m_session;
    int m_id;
    QString m_statement;
    QString m_current;
    ResultModel *m_model;
    ResultGrid *m_grid;
    QWidget *m_fetchBar = nullptr;
    QLabel *m_fetchLabel = nullptr;
    bool m_wantLast = false;
    QPlainTextEdit *m_note;
    QTimer *m_timer;
    QAction *m_timerAction;
    bool m_sortAsc = true;
    bool m_refreshing = false;
};

} // namespace editor
