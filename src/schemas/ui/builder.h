#pragma once
// "Builder": creates, edits, checks, saves and deletes tree schemas.

#include "schemas/tree_schema.h"

#include <QDialog>
#include <functional>

class QListWidget;
class QTableWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace schemas {

class TBuilder : public QDialog
{
    Q_OBJECT
public:
    explicit TBuilder(QWidget *parent = nullptr);

    // The controls as a schema, and the reverse.
    TreeSchema fromControls() const;
    void toControls(const TreeSchema &s);

    void reloadList();
    void openSelected();
    int IndexOfSchema(const QString &schema);
    void OpenSchema(const QString &schema); // select, open, show modally
    void saveSchema(const QString &nameWithoutExtension);
    void newSchema(const QString &name);
    void saveSelected();
    void deleteSelected();
    void selectAll(int mode); // 0 uncheck, 1 check, 2 invert
    void selectRow(int row);
    void saveQuery();
    // Runs every category query on a connection; the report as the description window shows it.
    QString checkAll();

    QListWidget *list() const { return m_list; }
    QTableWidget *grid() const { return m_grid; }
    QPlainTextEdit *queryEditor() const { return m_query; }
    QComboBox *delimiterBox() const { return m_delimiter; }
    QCheckBox *categoryBox(int kind) const;

    // Questions and names asked of the user (tests answer them).
    std::function<QString(const QString &title, const QString &label, bool *ok)> askName;
    std::function<bool(const QString &question)> confirm;
    // Where the report of "Check all" goes.
    std::function<void(const QString &report)> showReport;

private:
    QString selectedName() const;

    QListWidget *m_list;
    QTableWidget *m_grid;
    QCheckBox *m_tableDirect, *m_procDirect, *m_sysTables;
    QComboBox *m_delimiter;
    QLineEdit *m_description;
    QComboBox *m_explain, *m_view;
    QPlainTextEdit *m_query;
    int m_row = -1;
};

} // namespace schemas
