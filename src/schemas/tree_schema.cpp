/*
 * Moves a tree schema between its file, the TreeSchema structure and the application settings.
 * Loading goes from file to structure to settings, and schemaFromSettings() reads the same
 * settings back; saving goes from a structure straight to a file and leaves the settings alone.
 * Files name a kind's keys by its key prefix, settings by GetObjName(), so the two sets of keys
 * are not interchangeable. Kinds count from 1 and sit at index k - 1.
 */
#include "schemas/tree_schema.h"

#include "app/cfg.h"
#include "platform/folders.h"
#include "schemas/ini_file.h"
#include "schemas/object_kinds.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace schemas {

// The two arrays match by index: entry 0 fills and reads plan_table, entry 1
// SYSTEM.HTMLDB_PLAN_TABLE. Each command empties its table before explaining into it. Reordering
// one array means reordering the other, and the Builder's preselected entries too.
const char *const kPlanExplainChoices[2] = {
    "delete plan_table; explain plan into plan_table for %s;",
    "delete SYSTEM.HTMLDB_PLAN_TABLE; explain plan into SYSTEM.HTMLDB_PLAN_TABLE for %s;"};
const char *const kPlanViewChoices[2] = {
    "select PLAN_ID,TIMESTAMP,OPERATION,OPTIONS,OBJECT_NODE,OBJECT_OWNER,OBJECT_NAME,OBJECT_ALIAS,OBJECT_INSTANCE,"
    "OBJECT_TYPE,OPTIMIZER,SEARCH_COLUMNS,ID,PARENT_ID,DEPTH,POSITION,COST,CARDINALITY,BYTES,PARTITION_START,"
    "PARTITION_STOP,PARTITION_ID,OTHER,DISTRIBUTION,CPU_COST,IO_COST,TEMP_SPACE,ACCESS_PREDICATES,"
    "FILTER_PREDICATES,PROJECTION,TIME,\tQBLOCK_NAME from plan_table",
    "select * from SYSTEM.HTMLDB_PLAN_TABLE;"};

// No separator is added, so the data folder has to end in one. The name includes its extension,
// unlike the one writeSchema() takes.
QString schemaPath(const QString &fileName) { return platform::dataFolder() + fileName; }

QStringList schemaFiles()
{
    // Gives bare file names, in whatever order the file system returns them, ready for
    // schemaPath().
    return QDir(platform::dataFolder()).entryList({"*.scm"}, QDir::Files, QDir::Unsorted);
}

bool readSchema(const QString &fileName, TreeSchema &out)
{
    IniFile ini(schemaPath(fileName));
    if (!ini.load())
        return false;
    // Filled apart and assigned at the end, so `out` changes only after a successful load. A
    // missing key takes its default: false, ";" for the delimiter, otherwise an empty text.
    TreeSchema s;
    s.tableDirect = ini.readBool("Schema", "TableDirect", false);
    s.sysTables = ini.readBool("Schema", "SysTables", false);
    s.procDirect = ini.readBool("Schema", "ProcDirect", false);
    s.delimiter = ini.readString("Schema", "Delimiter", ";");
    s.description = ini.readString("Schema", "Description");
    s.planExplain = ini.readString("Plan", "Explain");
    s.planView = ini.readString("Plan", "View");
    // TreeSchema holds 14 kinds, so kKindCount must not exceed 14 here or in the other loops over
    // them.
    for (int k = 1; k <= kKindCount; ++k) {
        const QString p = QString::fromLatin1(kindAt(k).keyPrefix);
        KindSettings &ks = s.kinds[k - 1];
        ks.owner = ini.readString("Schema", p + "_owner");
        ks.name = ini.readString("Schema", p + "_name");
        ks.source = ini.readString("Schema", p + "_source");
        ks.sql = ini.readString("schema", p + "_sql");
        ks.open = ini.readBool("Schema", p + "_open", false);
    }
    out = s;
    return true;
}

void writeSchema(const QString &name, const TreeSchema &s)
{
    const QString path = platform::dataFolder() + name + ".scm";
    IniFile ini(path);
    // Loading first is what keeps the keys not written below. The result is ignored because a file
    // that does not exist yet is the normal case for a new schema.
    ini.load();
    ini.writeBool("Schema", "TableDirect", s.tableDirect);
    ini.writeBool("Schema", "SysTables", s.sysTables);
    ini.writeBool("Schema", "ProcDirect", s.procDirect);
    ini.writeString("Schema", "Delimiter", s.delimiter);
    ini.writeString("Schema", "Description", s.description);
    ini.writeString("Plan", "Explain", s.planExplain);
    ini.writeString("Plan", "View", s.planView);
    for (int k = 1; k <= kKindCount; ++k) {
        const QString p = QString::fromLatin1(kindAt(k).keyPrefix);
        const KindSettings &ks = s.kinds[k - 1];
        ini.writeString("Schema", p + "_owner", ks.owner);
        ini.writeString("Schema", p + "_name", ks.name);
        ini.writeString("Schema", p + "_source", ks.source);
        ini.writeString("Schema", p + "_sql", ks.sql);
        ini.writeBool("Schema", p + "_open", ks.open);
    }
    // The tests run left to right, so save() is not reached for an empty name, which would give a
    // file called just ".scm", or for one such as "sub/x" that points into another folder.
    if (name.isEmpty() || name.contains('/') || !ini.save())
        throw std::runtime_error(("Cannot create file \"" + path + "\"").toStdString());
}

bool LoadSchema(const QString &fileName)
{
    // The file is read completely before the first setting changes, so a failed read leaves the
    // previous schema in force.
    TreeSchema s;
    if (fileName.isEmpty() || !readSchema(fileName, s))
        return false;
    auto &c = app::cfg();
    c.SetString("Schema", fileName);
    c.SetBool("TableDirect", s.tableDirect);
    c.SetBool("ProcDirect", s.procDirect);
    c.SetBool("SysTables", s.sysTables);
    c.SetString("Delimiter", s.delimiter);
    c.SetString("Description", s.description);
    c.SetString("Plan_Explain", s.planExplain);
    c.SetString("Plan_View", s.planView);
    // Empty values are stored too. A kind that the new file does not mention therefore loses the
    // query of the schema loaded before.
    for (int k = 1; k <= kKindCount; ++k) {
        const QString cat = GetObjName(k);
        const KindSettings &ks = s.kinds[k - 1];
        c.SetString(cat + "_owner", ks.owner);
        c.SetString(cat + "_name", ks.name);
        c.SetString(cat + "_source", ks.source);
        c.SetBool(cat + "_open", ks.open);
        c.SetString(cat + "_sql", ks.sql);
    }
    return true;
}

// The counterpart of LoadSchema(): keys and defaults have to stay the same in both, or a value
// would be lost on the way back.
TreeSchema schemaFromSettings()
{
    auto &c = app::cfg();
    TreeSchema s;
    s.tableDirect = c.GetBool("TableDirect", false);
    s.procDirect = c.GetBool("ProcDirect", false);
    s.sysTables = c.GetBool("SysTables", false);
    s.delimiter = c.GetString("Delimiter", ";");
    s.description = c.GetString("Description", {});
    s.planExplain = c.GetString("Plan_Explain", {});
    s.planView = c.GetString("Plan_View", {});
    for (int k = 1; k <= kKindCount; ++k) {
        const QString cat = GetObjName(k);
        KindSettings &ks = s.kinds[k - 1];
        ks.owner = c.GetString(cat + "_owner", {});
        ks.name = c.GetString(cat + "_name", {});
        ks.source = c.GetString(cat + "_source", {});
        ks.open = c.GetBool(cat + "_open", false);
        ks.sql = c.GetString(cat + "_sql", {});
    }
    return s;
}

QString GetSQLDelimiter()
{
    // The default covers only a missing key; a stored delimiter may still be blank, hence the
    // second test. " go " gives "go", and "  " gives ";".
    const QString d = app::cfg().GetString("Delimiter", ";").trimmed();
    return d.isEmpty() ? QStringLiteral(";") : d;
}

} // namespace schemas
