#pragma once
// One "Generate" run over the checked tables: the chosen generator writes its files into the
// output folder, telling each step as a message (the window's list) or a log line (the journal).
// A table that fails is told and the run goes on with the next.

#include <QString>
#include <QStringList>
#include <functional>

namespace db {
class Connection;
}
namespace transfer {
struct ExportProgress;
}

namespace corvil {

enum class GeneratorType { NHibernate = 0, Ejb, Jsp, Custom, Excel };
// "NHibernate class", "EJB Class", "JSP Page", "Custom", "Excel".
const QStringList &generatorTypeNames();

inline constexpr const char *errorOpenTableText = "error open table : %1 %2 ";
inline constexpr const char *folderNotWritableText = "The output folder cannot be written : %1";
inline constexpr const char *cancelledRunText = "Generation cancelled";

struct RunOptions {
    GeneratorType type = GeneratorType::Custom;
    QStringList tables;
    QString outputDir;
    QString connectionString;
    int dbIndex = 0;
    QString programFolder; // where the configuration templates and export.xlsx are
    // NHibernate
    QString nameSpace = "HelloNHibernate";
    bool genConfig = true;
    bool genMap = true;
    bool testMethod = true;
    bool frameFields = true;
    bool genClass = true;
    // JSP
    QString jspPackage = "com.noname.db.connect";
    QString jdbc = "jdbc/users_ds";
    QString site;
};

struct RunSink {
    std::function<void(const QString &)> message; // a line of the message list
    std::function<void(const QString &)> log;     // a line of the journal
};

// Runs on the thread that opened `connection`. `progress` (may be null) carries the cancel flag.
// Throws db::Error only when nothing can be written at all (the output folder).
void runGenerator(db::Connection &connection, const RunOptions &options, const RunSink &sink,
                  transfer::ExportProgress *progress = nullptr);

} // namespace corvil
