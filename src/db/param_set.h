#pragma once
// The named values an editor's statements refer to as ":name": an ordered set with unique names
// (compared without regard to case), typed values, and the list file they are saved to and read
// back from. Values are bound through the driver, never written into a statement's text.

#include "db/field_types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {

class Query;

enum class ParamKind { String, Number, Float, Date, Blob, Clob };

inline constexpr const char *enterNameText = "Enter name";
inline constexpr const char *notParamNameText = "Not a parameter name: %1";
inline constexpr const char *paramExistsText = "Parameter %1 exists";
inline constexpr const char *notNumberText = "Not a number: %1";
inline constexpr const char *notDateText = "Not a date: %1";
inline constexpr const char *fileNotFoundText = "File not found: %1";
inline constexpr const char *rowsNotLinkedText = "%1 rows not linked: %2";

struct Param {
    QString name;
    ParamKind kind = ParamKind::String;
    // String and CLOB: QString; Number: qint64; Float: double; Date: QDate, or QDateTime when a
    // time was given; BLOB: QByteArray. A null QVariant binds NULL.
    QVariant value;
    QString sourcePath; // the file a BLOB or CLOB was read from
};

// The field type a parameter shows: Char, LargeInt, Float, Date or DateTime, Blob, Memo.
FieldType paramFieldType(const Param &p);
// Its Type column: the name of that field type.
QString paramTypeName(const Param &p);
// Its Value column: the value as text (ISO dates, "." decimals); a BLOB or CLOB shows its file.
QString paramValueText(const Param &p);
// Its Value Size column: characters of a text value, bytes of a BLOB, characters of a CLOB.
qint64 paramValueSize(const Param &p);

// A type name of the list back to a kind: Char, WideChar, FixedChar, String -> String;
// Smallint, Integer, Word, LargeInt, Number -> Number; Float, Currency, BCD -> Float;
// Date, DateTime, TimeStamp -> Date; Blob -> BLOB; Memo, CLOB -> CLOB. Case does not matter.
bool paramKindOfTypeName(const QString &typeName, ParamKind *kind);
// "String", "Number", "Float", "Date", "BLOB", "CLOB".
QString paramKindName(ParamKind kind);

// Throws "Enter name" for an empty name, "Not a parameter name: %1" unless it is a letter or "_"
// followed by letters, digits, "_", "$" or "#".
void checkParamName(const QString &name);
bool isParamName(const QString &name);

// The value of `text` read as `kind`. Throws "Not a number: %1", "Not a date: %1", or for BLOB and
// CLOB (whose text names the file) "File not found: %1". A file is read once, whole.
QVariant paramValue(ParamKind kind, const QString &text);
// A parameter made from a name, a kind and a value text (see paramValue); the name is checked.
Param makeParam(const QString &name, ParamKind kind, const QString &text);

class ParamSet
{
public:
    const QList<Param> &params() const { return m_params; }
    qsizetype size() const { return m_params.size(); }
    bool isEmpty() const { return m_params.isEmpty(); }
    const Param &at(qsizetype i) const { return m_params.at(i); }
    // -1 when no parameter has that name (case does not matter).
    qsizetype indexOf(const QString &name) const;
    const Param *find(const QString &name) const;

    // Adds a parameter, or replaces the one of that name in its place.
    void set(const Param &p);
    void removeAt(qsizetype i);
    void clear() { m_params.clear(); }
    // Throws "Parameter %1 exists" when another parameter has the new name; the name is checked.
    void rename(qsizetype i, const QString &newName);
    // Sets the value of parameter i from a text read as `kind` (see paramValue); on an error the
    // parameter keeps its old value.
    void setValue(qsizetype i, ParamKind kind, const QString &text);

private:
    QList<Param> m_params;
};

// ---- The list file ----
// One line per row: name, type, value, size, separated by TAB; lines end with CR LF; UTF-8. A
// field holding a TAB, a line break, or starting with `"` is put in double quotes with its quotes
// doubled, so plain old files read as they always did.

// The rows a list shows: name, type name, value text, value size.
QList<QStringList> paramRows(const ParamSet &params);
QByteArray paramFileText(const QList<QStringList> &rows);
QList<QStringList> parseParamFile(const QByteArray &bytes);
// Written through platform::SaveFile: a failed write leaves the old file. Throws db::Error.
void saveParamFile(const QString &path, const QList<QStringList> &rows);
// Throws db::Error when the file cannot be read.
QList<QStringList> loadParamFile(const QString &path);
// Makes a parameter of each row (name, type, value): an existing name is replaced. Rows whose
// type maps to no kind, or whose value does not convert, are left; throws
// "%1 rows not linked: %2" (their names) after linking the others.
void linkParamRows(ParamSet &params, const QList<QStringList> &rows);

// ---- Typed statement parameter ----
// Binds `text` to the placeholder `name` of `query` as `type` asks: text types as text, integer
// types as qint64, Float/Currency/BCD as double, Date/DateTime/TimeStamp as a date, Blob and its
// kin as the bytes of the file `text` names, Memo and its kin as that file's text. Returns the
// size of the value text (for showing only), or -1 for a type that binds nothing. Throws
// "Not a number: %1", "Not a date: %1", "File not found: %1".
qint64 bindTyped(Query &query, const QString &name, const QString &text, FieldType type);
// The kind a field type binds as; false for types that bind nothing.
bool paramKindOfFieldType(FieldType type, ParamKind *kind);

} // namespace db
