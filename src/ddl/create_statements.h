#pragma once
// The statements of the object creation dialogs, built from what the user filled in, for the
// database they will run on. A kind that database lacks throws db::NotAvailable; input that cannot
// make a statement throws BadInput naming the field to correct. Nothing here runs a statement.

#include "db/sql_names.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ddl
{

// Input that cannot make a statement: the message says what is wrong, `field` names the box.
class BadInput : public db::Error
{
public:
    BadInput(const QString &message, const QString &field) : db::Error(message), m_field(field) {}
    QString field() const { return m_field; }

private:
    QString m_field;
};

// The command captions the "not available" message names.
inline constexpr const char *kCreateTableCaption = "Create table";
inline constexpr const char *kCreateSequenceCaption = "Create sequence";
inline constexpr const char *kCreateUserCaption = "Create user";
inline constexpr const char *kChangePasswordCaption = "Change password";
inline constexpr const char *kCreateTablespaceCaption = "Create tablespace";
inline constexpr const char *kCreateSchemaCaption = "Create schema";
inline constexpr const char *kCreateTypeCaption = "Create type";
inline constexpr const char *kCreateIndexCaption = "Create index";
inline constexpr const char *kCreateTriggerCaption = "Create trigger";
inline constexpr const char *kCreateSynonymCaption = "Create synonym";
inline constexpr const char *kCreateRoleCaption = "Create role";
inline constexpr const char *kGrantCaption = "Grant privileges";
inline constexpr const char *kRevokeCaption = "Revoke privileges";

// Messages of the checks.
inline constexpr const char *kNameRequiredText = "Enter a name.";
inline constexpr const char *kNotANameText = "Not a name: %1";
inline constexpr const char *kDuplicateColumnText = "The column %1 is listed twice.";
inline constexpr const char *kNoColumnsText = "Enter at least one column.";
inline constexpr const char *kNoTypeText = "The column %1 has no data type.";
inline constexpr const char *kBadCheckText = "The check of %1 does not parse: %2";
inline constexpr const char *kPasswordMismatchText = "Password doesn't match!";
inline constexpr const char *kCantTakePasswordText = "Can't take password!";

// Whether an expression can stand inside parentheses of a statement: not empty, quotes closed,
// parentheses balanced, no ";" outside quotes. Empty when it can, else what is wrong.
QString expressionProblem(const QString &expression);

// One grid row of the table dialog; an empty cell is an empty text.
struct ColumnRow {
    QString name, type, length, defaultValue, notNull, unique, check, comment;
    bool primaryKey = false;
    bool isEmpty() const;
};

struct TableInput {
    QString name;
    QString description;
    QList<ColumnRow> rows; // wholly empty rows are left out
};
QString createTableStatement(const TableInput &in, db::Dialect dialect);

struct SequenceInput {
    QString name;
    int minimum = 1, maximum = 2147483647, increment = 1, start = 1;
    bool cycle = false, order = false, decrement = false;
    bool noCache = false;
    int cache = 20;
};
QString createSequenceStatement(const SequenceInput &in, db::Dialect dialect);

// The roles the user dialog lists on Oracle.
QStringList oracleRoles();

struct UserInput {
    QString user, password, confirmation;
    bool grantConnect = true;
    QStringList roles; // the checked ones, in list order
    QString database;  // PostgreSQL: the database CONNECT is granted on
};
QString createUserStatement(const UserInput &in, db::Dialect dialect);

// `user` is the bare catalogue name; the statement quotes it.
QString changePasswordStatement(const QString &user, const QString &password, const QString &confirmation,
                                db::Dialect dialect);

// `location` is the data file (Oracle) or the folder (PostgreSQL).
QString createTablespaceStatement(const QString &name, const QString &location, db::Dialect dialect);
QString createSchemaStatement(const QString &name, db::Dialect dialect);
QString createTypeStatement(const QString &name, const QString &as, db::Dialect dialect);

struct IndexInput {
    QString name;
    QString tableAndFields; // "TABLE(FIELD, ...)"
    bool bitmap = false, reverseScans = false;
};
QString createIndexStatement(const IndexInput &in, db::Dialect dialect);
bool indexOptionsAvailable(db::Dialect dialect); // bitmap and reverse scans

struct TriggerInput {
    QString name, table;
    bool onInsert = false, onDelete = false, onUpdate = false;
    QString updateColumns;
    bool before = false; // AFTER otherwise
    QString body;
};
QString createTriggerStatement(const TriggerInput &in, db::Dialect dialect);

// The procedure dialog's types, in list order.
enum class RoutineType { Procedure, Function, View, MaterializedView, Package, PackageBody };
enum class RoutineFormat { As, AsEnd, BeginEnd };
QString routineTypeText(RoutineType type);
const char *routineCaption(RoutineType type); // the command that opens the dialog with it
bool routineAvailable(RoutineType type, db::Dialect dialect);

struct RoutineInput {
    RoutineType type = RoutineType::Procedure;
    QString name;
    bool replace = false;
    RoutineFormat format = RoutineFormat::As;
    bool useParams = false;
    QString params, body;
};
QString createRoutineStatement(const RoutineInput &in, db::Dialect dialect);

QString createSynonymStatement(const QString &name, const QString &object, bool isPublic,
                               db::Dialect dialect);

enum class RoleIdentification { None, NotIdentified, Using, By };
QString createRoleStatement(const QString &name, RoleIdentification how, const QString &text,
                            db::Dialect dialect);
bool roleUsingAvailable(db::Dialect dialect);

QString grantStatement(bool grant, const QString &privilege, const QString &target, db::Dialect dialect);

} // namespace ddl
