#pragma once
// Report definitions: one query ("Simple") or a list of other reports ("Nested"), kept as small
// line-wise files "*.rep" in the data folder's "reports/"; their pages go to "results/".

#include <QList>
#include <QString>
#include <QStringList>

namespace reports {

inline constexpr const char *fileNameMissingText = "Enter report file name";
inline constexpr const char *fileNameFolderText = "Enter report file name (a name without folders)";
inline constexpr const char *forbiddenText = "The text may not contain %1";
inline constexpr const char *cannotWriteText = "Cannot write %1: %2";
inline constexpr const char *cannotReadText = "Cannot read %1: %2";
inline constexpr const char *notFoundText = "Report not found: %1";
inline constexpr const char *nestedIncludeText = "Report %1 is nested; only simple reports can be included";
inline constexpr const char *styleWarningText =
    " Warning : File style.css not found in results directory. Reports will not be displayed correctly.  ";
inline constexpr const char *simpleText = "Simple";
inline constexpr const char *nestedText = "Nested";

struct ReportDef {
    QString title;
    bool nested = false;
    QString sql;            // a simple report's query
    QStringList includes;   // a nested report's definition file names, in order
    bool operator==(const ReportDef &) const = default;
};

// data folder + "reports/" and + "results/".
QString reportsFolder();
QString resultsFolder();
// Makes both folders when missing; a new results folder gets the shipped style sheet from
// `seedFolder` (default: the program folder's "data/results/").
void ensureFolders(const QString &seedFolder = {});
bool styleSheetPresent();

// "sales.txt" -> "sales.rep". Throws db::Error "Enter report file name" for an empty name and the
// folder text for a name with folders or "..".
QString definitionFileName(const QString &typed);

// The bytes of a definition file: declaration, "<report>", the SQL or reports element, the title
// element, "</report>", lines ended by CR LF, UTF-8. Throws db::Error when a value holds a closing
// tag that would cut it short on reading.
QByteArray definitionBytes(const ReportDef &def);
// Writes `def` under `fileName` (as definitionFileName makes it) in `folder` in one step; the old
// file stays when writing fails. Returns the path written. Throws db::Error.
QString saveDefinition(const QString &folder, const QString &fileName, const ReportDef &def);

// What lies between the first <tag> and the first </tag> after it; empty when either is missing.
QString readElement(const QString &text, const QString &tag);
// A definition file's text: a BOM decides, valid UTF-8 is UTF-8, else Windows-1252. At most
// `limit` bytes are read (0: all). Throws db::Error naming the file when it cannot be read.
QString readDefinitionText(const QString &path, qint64 limit = 0);
bool isDefinitionText(const QString &text);
ReportDef parseDefinition(const QString &text);
// Reads `folder`/`fileName`; throws db::Error "Report not found: %1" when it is missing.
ReportDef loadDefinition(const QString &folder, const QString &fileName);

// Run counts, in the settings store under the file name.
int runCount(const QString &fileName);
void setRunCount(const QString &fileName, int count);

struct ReportEntry {
    QString fileName;
    QString title;
    bool nested = false;
    int runs = 0;
};
// The definitions of `folder` ("*.rep" whose first line names xml and version), highest run count
// first, equal counts by file name.
QList<ReportEntry> listReports(const QString &folder);
// All definition file names of `folder`, by name.
QStringList definitionFiles(const QString &folder);

struct ResultEntry {
    QString fileName;
    qint64 size = 0;
};
// The "*.htm*" files of `folder`, by name; empty when it cannot be read.
QList<ResultEntry> listResults(const QString &folder);

} // namespace reports
