#pragma once
// A workbook per table: the column names in row 1, the rows from row 2; filled into a copy of the
// template workbook when one is given, else written plain.

#include <QString>

namespace db {
class Connection;
}
namespace transfer {
struct ExportProgress;
}

namespace corvil {

inline constexpr const char *excelTemplateName = "export.xlsx";

// The workbook's file name for a table: the name with "/" and "\" made "_", then ".xlsx".
QString workbookName(const QString &table);

// Writes outputDir/<table>.xlsx from every row of the table; `templatePath` empty or missing writes
// a plain workbook. The old file stays until the new one is complete. Returns the path; throws
// db::Error.
QString generateWorkbook(db::Connection &connection, const QString &table, const QString &outputDir,
                         const QString &templatePath, transfer::ExportProgress *progress = nullptr);

} // namespace corvil
