/*
 * Writes C# classes and NHibernate mappings from a table's columns, and fills a configuration file
 * with the connection string. The class and its mapping are built apart and meet by name: both
 * take the class name from csharpClassName() and the members from csharpMembers(), so a change to
 * one text must fit the other. The configuration depends on no table and starts from a template
 * picked by the database index.
 */
#include "corvil/nhibernate.h"

#include "corvil/code_names.h"
#include "corvil/text_file.h"
#include "db/error.h"
#include "db/sql_names.h"

#include <QFile>

namespace corvil {

// Goes by the same index as the file list in configTemplateName(): 3 is "ORACLE" here and
// "Oracle.cfg.xml" there.
const QStringList &dbTypeNames()
{
    static const QStringList names{"Firebird", "MSSQL", "MYSQL", "ORACLE", "Postgree", "SQLLite"};
    return names;
}

QString configTemplateName(int dbIndex)
{
    static const QStringList files{"FireBird.cfg.xml", "MSSQL.cfg.xml",      "MySql.cfg.xml",
                                   "Oracle.cfg.xml",   "PostgreSQL.cfg.xml", "SQLite.cfg.xml"};
    // An index outside 0 to 5 gives an empty name, which generateConfiguration() turns into an
    // exception.
    return dbIndex >= 0 && dbIndex < files.size() ? files[dbIndex] : QString();
}

QStringList csharpMembers(const TableInfo &table)
{
    QStringList names;
    names.reserve(table.columns.size());
    for (const ColumnInfo &c : table.columns)
        names << c.name;
    // A member may not share the class's name nor the test method's.
    return uniqueMembers(names, csharpIdentifier, {csharpClassName(table.name), "Test"});
}

// Writes the columns as public fields, which is why the mapping's properties say access="field".
QStringList classLines(const TableInfo &table, bool testMethod, const QString &nameSpace)
{
    const QStringList members = csharpMembers(table);
    QStringList l{"using System;", "", QString("namespace %1 ").arg(nameSpace), "{",
                  QString("public class %1 ").arg(csharpClassName(table.name)), " {"};
    for (qsizetype i = 0; i < members.size(); ++i)
        l << "    public " + csharpType(table.columns[i].type) + " " + members[i] + ";";
    if (testMethod)
        l << "    public string Test()" << "    {" << "       return \"Test class!\";" << "    }";
    l << "  }" << "}";
    return l;
}

// Returns an empty list for a table of one column or none, which generateMapping() takes as no
// file to write. The table attribute is left out when the class name equals the table's and needs
// no frame, as NHibernate then takes the class name for the table.
QStringList mappingLines(const TableInfo &table, bool frameFields, const QString &nameSpace)
{
    if (table.columns.size() <= 1)
        return {};
    const QString ns = xmlEscaped(nameSpace);
    const QString cls = csharpClassName(table.name);
    // A reserved word or a name SQL cannot take bare is framed whatever the choice: NHibernate would
    // send it as it stands.
    const auto mustFrame = [](const QString &name) {
        return db::quoteIdentIfNeeded(name, db::Dialect::Generic) != name;
    };
    const auto framed = [frameFields, mustFrame](const QString &name) {
        return xmlEscaped(frameFields || mustFrame(name) ? "`" + name + "`" : name);
    };
    // The class is named for C#; the table keeps its own name.
    const QString tableAttr =
        cls == table.name && !mustFrame(table.name) ? QString() : " table=\"" + framed(table.name) + "\"";
    QStringList l{"<?xml version=\"1.0\"?>",
                  "<hibernate-mapping xmlns=\"urn:nhibernate-mapping-2.2\" auto-import=\"true\">",
                  QString("<class name=\"%1.%2, %1\"%3 lazy=\"false\">").arg(ns, xmlEscaped(cls), tableAttr),
                  "<id name=\"Id\" access=\"field\">", "<generator class=\"native\" />", "</id>"};
    // A column "class" is declared as "@class" in the class file, but the field's real name is
    // "class", so the property gets the bare name while the column attribute keeps the database's
    // name.
    const QStringList members = csharpMembers(table);
    for (qsizetype i = 0; i < members.size(); ++i)
        l << QString("<property name=\"%1\" access=\"field\" column=\"%2\"/>")
                 .arg(xmlEscaped(bareName(members[i])), framed(table.columns[i].name));
    l << "</class>" << "</hibernate-mapping>";
    return l;
}

QString generateClass(const TableInfo &table, const QString &outputDir, bool testMethod, const QString &nameSpace)
{
    const QString path = outputPath(outputDir, csharpClassName(table.name) + ".cs");
    writeTextFile(path, classLines(table, testMethod, nameSpace));
    return path;
}

QString generateMapping(const QString &outputDir, const TableInfo &table, bool frameFields,
                        const QString &nameSpace)
{
    const QStringList lines = mappingLines(table, frameFields, nameSpace);
    if (lines.isEmpty())
        return {};
    const QString path = outputPath(outputDir, nameSpace + "." + csharpClassName(table.name) + ".hbm.xml");
    writeTextFile(path, lines);
    return path;
}

// An existing target is the base in place of the template, so changes made to it by hand are kept.
// The string replaces the first "%s" and leaves the rest of the text alone.
QString generateConfiguration(const QString &connectionString, const QString &saveDirectory, int dbIndex,
                              const QString &programFolder)
{
    const QString name = configTemplateName(dbIndex);
    if (name.isEmpty())
        throw db::Error(QString("No configuration template for the connection type %1").arg(dbIndex));
    const QString source = outputPath(outputPath(programFolder, configTemplateFolder), name);
    const QString target = outputPath(saveDirectory, name);
    QByteArray text;
    if (QFile::exists(target)) {
        QFile f(target);
        if (!f.open(QIODevice::ReadOnly))
            throw db::Error(QString("Cannot read the file %1 : %2").arg(target, f.errorString()));
        text = f.readAll();
    } else {
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly))
            throw db::Error(QString("Cannot read the template %1 : %2").arg(source, f.errorString()));
        text = f.readAll();
    }
    // A target filled in by an earlier run has no "%s" left and is returned as it stands. A
    // template without the mark is still copied when there is no target yet.
    const qsizetype at = text.indexOf("%s");
    if (at < 0) {
        if (!QFile::exists(target))
            writeBytes(target, text);
        return target;
    }
    // The string goes into XML text: & < > must not end or break the document.
    text.replace(at, 2, xmlEscaped(connectionString).toUtf8());
    // The QFile that read the text ended with its block and is closed by now, so the same path can
    // be written.
    writeBytes(target, text);
    return target;
}

} // namespace corvil
