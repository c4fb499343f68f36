#pragma once
// "Create constraint wizard": four pages (operation, kind, tables and fields, name) that build one
// statement adding or dropping a constraint. The table and field boxes offer the tables and
// columns of the target database, read off the window thread.

#include "ddl/constraint_statements.h"
#include "ddl/ui/create_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace ddl
{

class TWzdKey : public QDialog
{
    Q_OBJECT
public:
    TWzdKey(const DialogServices &services, QWidget *parent);

    // Each showing starts on page 0 and reads the target's tables.
    void showEvent(QShowEvent *event) override;
    // Closing forgets a rebuild still reading: its late answer opens nothing.
    void reject() override;
    // Page 0 again, the boxes as they were (also what exec does before showing).
    void restart();
    int page() const;
    QString header() const;
    QString problem() const;
    void next();
    void back();
    // Catalogue reads of the target database (tests call them and wait for `catalogueRead`).
    void readTables();
    void readColumns(QComboBox *box, const QString &table);
    std::function<void()> catalogueRead;

    ConstraintInput input() const;

private:
    void showPage(int page);
    void setKindControls();
    void complain(const QString &message, const QString &field);
    void finish();

    DialogServices m_services;
    QStackedWidget *m_pages;
    QLabel *m_header, *m_problem;
    QPushButton *m_back, *m_next;
    QRadioButton *m_create, *m_drop, *m_prim, *m_fore, *m_unique, *m_check;
    QComboBox *m_mainTable, *m_field, *m_refTable, *m_refField;
    QLabel *m_fieldLabel, *m_refTableLabel, *m_refFieldLabel, *m_checkLabel;
    QLineEdit *m_condition, *m_name;
    QString m_pref = "PK";
    QStringList m_tables;
    QString m_tablesOf; // the connection the table list belongs to
    int m_request = 0;
    bool m_busy = false;
};

} // namespace ddl
