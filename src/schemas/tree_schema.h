#pragma once
// Tree schemas: "*.scm" files in the data folder that tell the object tree what to list and how.

#include <QString>
#include <QStringList>
#include <array>

namespace schemas {

struct KindSettings {
    bool open = false;
    QString owner, name, source, sql;
    bool operator==(const KindSettings &) const = default;
};

struct TreeSchema {
    bool tableDirect = false;
    bool sysTables = false;
    bool procDirect = false;
    QString delimiter = QStringLiteral(";");
    QString description;
    QString planExplain;
    QString planView;
    std::array<KindSettings, 14> kinds; // kind 1 at index 0
    bool operator==(const TreeSchema &) const = default;
};

// The plan commands the Builder offers (the second of each is shown by default).
extern const char *const kPlanExplainChoices[2];
extern const char *const kPlanViewChoices[2];

QString schemaPath(const QString &fileName);
// The "*.scm" files of the data folder.
QStringList schemaFiles();

// Reads a schema file; false (and `out` untouched) when it does not exist.
bool readSchema(const QString &fileName, TreeSchema &out);
// Writes data folder + name + ".scm", keeping keys this program does not know. Throws on failure.
void writeSchema(const QString &nameWithoutExtension, const TreeSchema &schema);

// Loads a schema into the settings the object tree and the editor read ("Schema", "Delimiter",
// "<Category>_sql" …). A missing file changes nothing.
bool LoadSchema(const QString &fileName);
// The schema in the settings now.
TreeSchema schemaFromSettings();

// The statement delimiter of the schema loaded last; ";" when none is set.
QString GetSQLDelimiter();

} // namespace schemas
