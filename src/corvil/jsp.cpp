/*
 * Builds the text of three files per table as lists of lines and writes them: a JSP page, a Java
 * class that reads the rows and a bean. The page calls the class's connectTo(), getData() and
 * html() and the bean's getters, while getData() fills the bean through its setters. The texts are
 * built apart and agree because they take class and member names from javaClassName() and
 * javaMembers(). A change to a generated name or signature must be made in each text that uses it.
 */
#include "corvil/jsp.h"

#include "corvil/code_names.h"
#include "corvil/text_file.h"

namespace corvil {

// Gives one name per column in column order, so members[i] belongs to table.columns[i] in the
// callers. "a b" and "a_b" both become "a_b" as identifiers, and uniqueMembers() then tells them
// apart.
QStringList javaMembers(const TableInfo &table)
{
    QStringList names;
    names.reserve(table.columns.size());
    for (const ColumnInfo &c : table.columns)
        names << c.name;
    // "getClass" is Object's own and final.
    return uniqueMembers(names, javaIdentifier, {"Class"});
}

// Header texts pass two layers: xmlEscaped() for the browser, then javaStringText() for the Java
// literal around them. The literal is the outer layer, so it is applied last: a column "a\b"
// stands in the page source as "a\\b" and is printed as "a\b".
QStringList pageLines(const TableInfo &table, const QString &package, const QString &jdbc)
{
    const QString t = javaClassName(table.name);
    const QString connect = "Connect" + t;
    const QStringList members = javaMembers(table);
    QStringList l{"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"",
                  "\"http://www.w3.org/TR/html4/loose.dtd\">",
                  "<%@ page contentType=\"text/html;charset=UTF-8\"",
                  "import=\"java.io.*,javax.portlet.*,java.util.*, java.sql.*\"%>",
                  "<%@ page import=\"" + package + "." + connect + "\"%>",
                  "<%@ page import=\"" + package + "." + t + "\"%>",
                  "<html><head>",
                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>",
                  "</head><body>",
                  "<table class=\"table\">",
                  "<%  Connection conn = " + connect + ".connectTo(\"" + javaStringText(jdbc) + "\");",
                  "try  {  ArrayList arr = " + connect + ".getData(conn);",
                  "if (arr!=null) {"};
    // Names and values are text in HTML: escaped, so none of them can become markup or script.
    for (const ColumnInfo &c : table.columns)
        l << "out.println(\"<th>" + javaStringText(xmlEscaped(c.name)) + "</th>\");";
    l << "for (Object obj:arr)" << "{" + t + " it = (" + t + ")obj;" << "out.println(\"<tr>\");";
    // Values are known when the page runs, so their escaping is left to the generated html() and
    // not done here as for the headers.
    for (const QString &m : members)
        l << "out.println(\"<td>\"+" + connect + ".html(it.get" + m + "())+\"</td>\");";
    l << "out.println(\"</tr>\");" << "} } catch (Exception e)  {"
      << "out.println(\"Exception : \"+" + connect + ".html(e.getMessage()));" << "e.printStackTrace();"
      << "} }  %> " << "</table></body></html>";
    return l;
}

// The generated getData() runs one select over the whole table and returns a list with one bean
// per row; it closes the statement in a finally block, so an exception does not leave it open. The
// table's name goes through javaStringText() because a name in double quotes would end the Java
// literal early.
QStringList dataClassLines(const TableInfo &table, const QString &package, const QString &tableSql,
                           const QString &site)
{
    const QString t = javaClassName(table.name);
    QStringList l{"package " + package + ";",
                  "",
                  "// Created by Corvil " + site + " ",
                  "import java.sql.Connection; // Press CTRL+SHIFT+L to format source",
                  "import java.sql.DriverManager;",
                  "import java.sql.PreparedStatement;",
                  "import java.sql.ResultSet;",
                  "import java.sql.SQLException;",
                  "import java.sql.Statement;",
                  "import java.util.ArrayList;",
                  "import javax.naming.Context;",
                  "import javax.naming.InitialContext;",
                  "import javax.naming.NamingException;",
                  "import javax.sql.DataSource;",
                  "",
                  "public class Connect" + t + "{",
                  "public static Connection connectTo(String DATASOURCE_CONTEXT) throws "
                  "ClassNotFoundException,SQLException {",
                  "Connection result = null;",
                  "try { Context initialContext = new InitialContext();",
                  "if ( initialContext == null){",
                  "System.out.println(\"JNDI problem. Cannot get InitialContext.\");  }",
                  "DataSource datasource = (DataSource)initialContext.lookup(DATASOURCE_CONTEXT);",
                  "if (datasource != null) { result = datasource.getConnection();  }  else {",
                  "System.out.println(\"Failed to lookup datasource.\"); } }",
                  "catch ( NamingException ex ) {",
                  "System.out.println(\"Cannot get connection: \" + ex); }",
                  "catch(SQLException ex){",
                  "System.out.println(\"Cannot get connection: \" + ex);} return result;}",
                  "public static ArrayList<" + t + "> getData(Connection conn) throws SQLException {",
                  "ArrayList<" + t + "> arr = new ArrayList<" + t + ">();",
                  "Statement stmt = null;",
                  "try { conn.setAutoCommit(false);",
                  "String sql =\"select * from " + javaStringText(tableSql) + ";\";",
                  "System.out.println(\"sql : \"+sql);",
                  "stmt = conn.createStatement();",
                  "ResultSet rset =  stmt.executeQuery(sql);",
                  "while (rset.next()) {",
                  t + " obj = new " + t + "();"};
    // Columns are read by position and JDBC counts from 1, hence i + 1: the third column is read
    // with index 3. This relies on table.columns having the order that "select *" returns.
    const QStringList members = javaMembers(table);
    // Each column is read with the getter of its bean type, so the setter receives what it takes.
    for (qsizetype i = 0; i < members.size(); ++i)
        l << "obj.set" + members[i] + "(rset." + javaGetter(table.columns[i].type) + "(" +
                 QString::number(i + 1) + "));";
    // html() works character by character, so the ampersand of an entity it has just added is not
    // escaped again. A null value becomes an empty text instead of "null".
    l << "arr.add(obj);"
      << " } } finally { if (stmt!=null) stmt.close(); } return arr; }"
      << "public static String html(Object value) {"
      << "if (value == null) return \"\";"
      << "String s = String.valueOf(value);"
      << "StringBuilder b = new StringBuilder(s.length() + 16);"
      << "for (int i = 0; i < s.length(); i++) { char c = s.charAt(i);"
      << "switch (c) { case '&': b.append(\"&amp;\"); break; case '<': b.append(\"&lt;\"); break;"
      << "case '>': b.append(\"&gt;\"); break; case '\"': b.append(\"&quot;\"); break;"
      << "case '\\'': b.append(\"&#39;\"); break; default: b.append(c); } }"
      << "return b.toString(); } }";
    return l;
}

QStringList beanLines(const TableInfo &table, const QString &package)
{
    const QStringList members = javaMembers(table);
    QStringList l{"package " + package + ";", "public class " + javaClassName(table.name) + " ", " {"};
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString &c = members[i];
        const QString y = javaType(table.columns[i].type);
        // The setter's parameter has the field's name, hence "this." in the assignment. The member
        // name follows "get" and "set" unchanged, without a capital: a member "id" gives getid(),
        // which is what the page calls.
        l << "private " + y + " " + c + ";" << "public void set" + c + "(" + y + " " + c + ")" << "{"
          << "this." + c + " = " + c + ";" << "}" << "public " + y + " get" + c + "()" << "{"
          << "return " + c + ";" << "}";
    }
    l << "}";
    return l;
}

// Java wants a public class in a file of its own name, so the two .java names repeat the class
// names. The files are written one by one, and one that fails leaves those before it in place.
void generateJsp(const TableInfo &table, const QString &outputDir, const QString &package, const QString &jdbc,
                 const QString &tableSql, const QString &site)
{
    const QString t = javaClassName(table.name);
    writeTextFile(outputPath(outputDir, t + ".jsp"), pageLines(table, package, jdbc));
    writeTextFile(outputPath(outputDir, "Connect" + t + ".java"), dataClassLines(table, package, tableSql, site));
    writeTextFile(outputPath(outputDir, t + ".java"), beanLines(table, package));
}

} // namespace corvil
