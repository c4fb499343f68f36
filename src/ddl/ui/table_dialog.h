#pragma once
// "Create table": a table's name, comment and a grid of columns; "Generate" writes the CREATE TABLE
// statement. "Add" and the viewer's "Alter table" first fill the grid from an existing table.
// "Type templates" keeps column templates in "field.zqv".

#include "ddl/ui/create_dialog.h"

#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;

namespace ddl
{

// One template per line, eight fields separated by a tab; short lines get empty fields.
QList<QStringList> readFieldTemplates(const QString &file);
// Replaces the file whole (the old one stays when writing fails: the error names the file).
void writeFieldTemplates(const QString &file, const QList<QStringList> &templates);
QString fieldTemplatesFile();

class TTemplatesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TTemplatesDialog(QWidget *parent);
    void reload();
    QTreeWidget *list() const { return m_list; }
    // Asks before deleting (tests replace it).
    std::function<bool(const QString &question)> confirm;
    void deleteSelected();

signals:
    void chosen(const QStringList &cells);

private:
    QTreeWidget *m_list;
    QList<QStringList> m_templates;
};

class TCreateTableDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TCreateTableDialog(const DialogServices &services, QWidget *parent);

    static constexpr int kColumns =
        9; // PK, Name, Data type, Length, Default, NOT NULL, UNIQUE, CHECK, COMMENT

    QTableWidget *grid() const { return m_grid; }
    QString preview() const;
    // Clears the grid and fills it with the columns of `table` read on `profile`'s connection (off
    // the window thread); `loaded` tells when the rows are there.
    void prepareForTable(const QString &table, const QString &profile);
    std::function<void()> loaded;

    void addRow(const QStringList &cells = {});
    void moveRow(int step);
    void deleteRow();
    void clearRows();
    void setPrimaryKey();
    void saveTemplate();
    void showTemplates();
    void generateTable();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TableInput input() const;
    void recolor();

    QLineEdit *m_name;
    QLineEdit *m_description;
    QTableWidget *m_grid;
    QPlainTextEdit *m_preview;
    TTemplatesDialog *m_templates = nullptr;
    int m_request = 0;
};

} // namespace ddl
