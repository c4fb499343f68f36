#pragma once
// Reads the network aliases of the Oracle client's TNS names file. A line filter, not a parser.

#include <QString>
#include <QStringList>

namespace connections {

class TORATNSPARSER
{
public:
    // Finds the file: $TNS_ADMIN, else $ORACLE_HOME/network/admin.
    TORATNSPARSER();
    // Uses the given file when it exists.
    explicit TORATNSPARSER(const QString &fileName);

    QString fileName() const { return m_file; }
    void parse(QStringList *list) const;
    void parseadd(QStringList *list) const;
    void parsemix(QStringList *list) const;

    static QStringList aliases(const QStringList &lines);

private:
    QStringList names() const;
    QString m_file;
};

} // namespace connections
