#include "corvil/code_names.h"

#include <QSet>

namespace corvil {

using T = db::FieldType;

namespace {

enum class Kind { Text, Int, Long, Decimal, Bool, Double, Date, Time, DateTime, Guid, Bytes, Other };

Kind kindOf(T type)
{
    switch (type) {
    case T::Char:
    case T::FixedChar:
    case T::WideChar:
    case T::Memo:
    case T::FmtMemo:
    case T::OraClob:
        return Kind::Text;
    case T::Smallint:
    case T::Integer:
    case T::Word:
    case T::AutoInc:
        return Kind::Int;
    case T::LargeInt:
        return Kind::Long;
    case T::Currency:
    case T::BCD:
    case T::FmtBCD:
        return Kind::Decimal;
    case T::Boolean:
        return Kind::Bool;
    case T::Float:
        return Kind::Double;
    case T::Date:
        return Kind::Date;
    case T::Time:
        return Kind::Time;
    case T::DateTime:
    case T::TimeStamp:
        return Kind::DateTime;
    case T::Guid:
        return Kind::Guid;
    case T::Bytes:
    case T::VarBytes:
    case T::Blob:
    case T::Graphic:
    case T::ParadoxOle:
    case T::DBaseOle:
    case T::TypedBinary:
    case T::Cursor:
    case T::Array:
    case T::Reference:
    case T::DataSet:
    case T::OraBlob:
    case T::Interface:
    case T::IDispatch:
        return Kind::Bytes;
    default: // unknown, variant, ADT: a value of any kind
        return Kind::Other;
    }
}

const QSet<QString> &csharpKeywords()
{
    static const QSet<QString> words{
        "abstract", "as",        "base",     "bool",      "break",     "byte",     "case",     "catch",
        "char",     "checked",   "class",    "const",     "continue",  "decimal",  "default",  "delegate",
        "do",       "double",    "else",     "enum",      "event",     "explicit", "extern",   "false",
        "finally",  "fixed",     "float",    "for",       "foreach",   "goto",     "if",       "implicit",
        "in",       "int",       "interface", "internal", "is",        "lock",     "long",     "namespace",
        "new",      "null",      "object",   "operator",  "out",       "override", "params",   "private",
        "protected", "public",   "readonly", "ref",       "return",    "sbyte",    "sealed",   "short",
        "sizeof",   "stackalloc", "static",  "string",    "struct",    "switch",   "this",     "throw",
        "true",     "try",       "typeof",   "uint",      "ulong",     "unchecked", "unsafe",  "ushort",
        "using",    "virtual",   "void",     "volatile",  "while"};
    return words;
}

const QSet<QString> &javaKeywords()
{
    static const QSet<QString> words{
        "abstract", "assert",    "boolean",    "break",      "byte",      "case",      "catch",  "char",
        "class",    "const",     "continue",   "default",    "do",        "double",    "else",   "enum",
        "extends",  "final",     "finally",    "float",      "for",       "goto",      "if",     "implements",
        "import",   "instanceof", "int",       "interface",  "long",      "native",    "new",    "package",
        "private",  "protected", "public",     "return",     "short",     "static",    "strictfp", "super",
        "switch",   "synchronized", "this",    "throw",      "throws",    "transient", "try",    "void",
        "volatile", "while",     "true",       "false",      "null",      "_"};
    return words;
}

} // namespace

QString csharpType(T type)
{
    switch (kindOf(type)) {
    case Kind::Text: return "string";
    case Kind::Int: return "int";
    case Kind::Long: return "long";
    case Kind::Decimal: return "decimal";
    case Kind::Bool: return "bool";
    case Kind::Double: return "double";
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime: return "DateTime";
    case Kind::Guid: return "Guid";
    case Kind::Bytes: return "byte[]";
    case Kind::Other: break;
    }
    return "object";
}

QString javaType(T type)
{
    switch (kindOf(type)) {
    case Kind::Text:
    case Kind::Guid: return "String";
    case Kind::Int: return "int";
    case Kind::Long: return "long";
    case Kind::Decimal: return "java.math.BigDecimal";
    case Kind::Bool: return "boolean";
    case Kind::Double: return "double";
    case Kind::Date: return "java.sql.Date";
    case Kind::Time: return "java.sql.Time";
    case Kind::DateTime: return "java.sql.Timestamp";
    case Kind::Bytes: return "byte[]";
    case Kind::Other: break;
    }
    return "Object";
}

QString javaGetter(T type)
{
    switch (kindOf(type)) {
    case Kind::Text:
    case Kind::Guid: return "getString";
    case Kind::Int: return "getInt";
    case Kind::Long: return "getLong";
    case Kind::Decimal: return "getBigDecimal";
    case Kind::Bool: return "getBoolean";
    case Kind::Double: return "getDouble";
    case Kind::Date: return "getDate";
    case Kind::Time: return "getTime";
    case Kind::DateTime: return "getTimestamp";
    case Kind::Bytes: return "getBytes";
    case Kind::Other: break;
    }
    return "getObject";
}

bool isCsharpKeyword(const QString &word) { return csharpKeywords().contains(word); }
bool isJavaKeyword(const QString &word) { return javaKeywords().contains(word); }

QString plainIdentifier(const QString &name)
{
    QString out;
    out.reserve(name.size() + 1);
    for (const QChar c : name)
        out += (c.isLetterOrNumber() || c == u'_') ? c : QChar(u'_');
    if (out.isEmpty() || out.at(0).isDigit())
        out.prepend(u'_');
    return out;
}

QString csharpIdentifier(const QString &name)
{
    const QString id = plainIdentifier(name);
    return isCsharpKeyword(id) ? "@" + id : id;
}

QString javaIdentifier(const QString &name)
{
    const QString id = plainIdentifier(name);
    return isJavaKeyword(id) ? id + "_" : id;
}

QString bareName(const QString &identifier)
{
    return identifier.startsWith(u'@') ? identifier.mid(1) : identifier;
}

QStringList uniqueMembers(const QStringList &names, QString (*fix)(const QString &), const QStringList &taken)
{
    QSet<QString> used;
    for (const QString &t : taken)
        used.insert(bareName(t));
    QStringList out;
    out.reserve(names.size());
    for (const QString &name : names) {
        QString id = fix(name);
        if (used.contains(bareName(id))) {
            const QString base = bareName(id);
            // A keyword with a suffix is no keyword any more: the bare form serves.
            for (int n = 2;; ++n) {
                id = base + "_" + QString::number(n);
                if (!used.contains(id))
                    break;
            }
        }
        used.insert(bareName(id));
        out << id;
    }
    return out;
}

QString csharpClassName(const QString &table)
{
    // A class named after a type its own fields use would hide that type.
    static const QSet<QString> hidden{"DateTime", "Guid", "System", "String", "Object", "Decimal"};
    QString id = bareName(csharpIdentifier(table));
    if (hidden.contains(id) || isCsharpKeyword(id))
        id += "_";
    return id;
}

QString javaClassName(const QString &table)
{
    static const QSet<QString> hidden{"String", "Object", "Connection", "DriverManager", "PreparedStatement",
                                      "ResultSet", "SQLException", "Statement", "ArrayList", "Context",
                                      "InitialContext", "NamingException", "DataSource", "Exception",
                                      "System", "java", "javax"};
    QString id = javaIdentifier(table);
    if (hidden.contains(id))
        id += "_";
    return id;
}

QString javaStringText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += "\\\\"; break;
        case u'"': out += "\\\""; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            // Octal: Java reads unicode escapes before it reads the literal.
            if (c.unicode() < 0x20)
                out += QString("\\%1").arg(int(c.unicode()), 3, 8, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace corvil
