/*
 * Declares the dialogs as thin classes over TCreateDialog, differing in their boxes and in how
 * they react to a dialect. The opener constructs one, may call a setup method such as setUser(),
 * setType() or setMode(), and then shows it. The widget pointers refer to children of the dialog,
 * which Qt deletes with it, so no destructor is needed.
 */
#pragma once
// The small creation dialogs: sequence, user, password, table space, schema, type, index,
// trigger, the procedure dialog, synonym, role, and grant or revoke. Each reads its boxes and
// builds its statement through the pure builders.

#include "ddl/ui/create_dialog.h"

// Forward declarations are enough, since the classes below hold only pointers to these widgets.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace ddl
{

class TSequenceDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TSequenceDialog(const DialogServices &services, QWidget *parent);
    void adaptTo(db::Dialect dialect) override;

private:
    QLineEdit *m_name;
    // Constructors fill these members in the order of declaration, whatever order an initialiser
    // list uses.
    QSpinBox *m_min, *m_max, *m_increment, *m_begin, *m_cache;
    QCheckBox *m_cycle, *m_order, *m_decrement;
    // Exclusive pair; only m_noCache is read for the statement.
    QRadioButton *m_noCache, *m_custom;
};

class TUserDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TUserDialog(const DialogServices &services, QWidget *parent);
    void adaptTo(db::Dialect dialect) override;
    // PostgreSQL: the roles a user may be given, read from the server when shown.
    std::function<void(TUserDialog *)> readRoles;
    // Replaces the list and drops its ticks. An empty database means the built-in roles, a filled
    // one names where the roles were read.
    void setRoles(const QStringList &roles, const QString &database);

private:
    QLineEdit *m_user, *m_password, *m_confirm;
    QCheckBox *m_grantConnect;
    QListWidget *m_roles;
    // Source of the roles in m_roles; changed only together with them.
    QString m_database;
};

class TPasswordDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TPasswordDialog(const DialogServices &services, QWidget *parent);
    // The bare user name; the caption names it quoted.
    void setUser(const QString &user, db::Dialect dialect);

private:
    QLineEdit *m_password, *m_confirm;
    // Unquoted, and empty until setUser() is called.
    QString m_user;
};

class TTablespaceDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TTablespaceDialog(const DialogServices &services, QWidget *parent);
    void adaptTo(db::Dialect dialect) override;

private:
    QLineEdit *m_name, *m_file;
    // Decides between the folder and the file picker; the statement gets its dialect from
    // generate().
    db::Dialect m_dialect = db::Dialect::Generic;
};

class TSchemaDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TSchemaDialog(const DialogServices &services, QWidget *parent);

private:
    QLineEdit *m_name;
};

class TTypeDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TTypeDialog(const DialogServices &services, QWidget *parent);

private:
    QLineEdit *m_name, *m_as;
};

class TIndexDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TIndexDialog(const DialogServices &services, QWidget *parent);
    void adaptTo(db::Dialect dialect) override;

private:
    QLineEdit *m_name, *m_table;
    QCheckBox *m_bitmap, *m_reverse;
    // Holds the statement that is finally submitted, including the user's edits.
    QPlainTextEdit *m_code;
};

class TTriggerDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TTriggerDialog(const DialogServices &services, QWidget *parent);

private:
    QLineEdit *m_name, *m_table, *m_columns;
    QCheckBox *m_insert, *m_delete, *m_update;
    QRadioButton *m_after, *m_before;
    QPlainTextEdit *m_body;
};

class TProcDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TProcDialog(const DialogServices &services, QWidget *parent);
    // Selects the type, empties the name and renames the window, even if the type is unchanged.
    void setType(RoutineType type);

private:
    QLineEdit *m_name;
    QComboBox *m_type;
    QCheckBox *m_replace, *m_useParams;
    // The index is cast to RoutineFormat, so the entry order matters.
    QComboBox *m_format;
    QPlainTextEdit *m_params, *m_body;
};

class TSynonymDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TSynonymDialog(const DialogServices &services, QWidget *parent);

private:
    QLineEdit *m_name, *m_object;
    QCheckBox *m_public;
};

class TRoleDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TRoleDialog(const DialogServices &services, QWidget *parent);
    void adaptTo(db::Dialect dialect) override;

private:
    QLineEdit *m_name, *m_text;
    // At most one is checked, and none at the start.
    QRadioButton *m_not, *m_using, *m_by;
};

class TGrantDialog : public TCreateDialog
{
    Q_OBJECT
public:
    TGrantDialog(const DialogServices &services, QWidget *parent);
    // 1 grant, 2 revoke: where the next showing starts.
    void setMode(int mode);

private:
    QLineEdit *m_privilege, *m_target;
    // Index 0 is a grant, index 1 a revoke.
    QComboBox *m_kind;
};

} // namespace ddl
