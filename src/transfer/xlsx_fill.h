#pragma once
// Rows written into a copy of a user's workbook: the header in row 1 and the rows from row 2 of its
// first sheet, each overwritten cell keeping its style, every other cell and part of the workbook
// as it was. The template itself is only read.

#include "db/error.h"
#include "transfer/export_formats.h"

namespace transfer {

class RowSource;

inline constexpr const char *templateMissingText = "Template file not found!";
inline constexpr const char *templateKindText = "Save the template as .xlsx first";
inline constexpr const char *sheetRowsText = "The result has %1 rows; a sheet holds 1,048,575 below the header";

// "<folder>/<name> (filled).xlsx" beside the template.
QString filledCopyName(const QString &templatePath);

// Checks that the template exists and is an .xlsx or .xlsm workbook. Throws db::Error.
void checkTemplate(const QString &templatePath);

// Writes the filled copy to `outPath` (a new file; the caller puts it in place). Throws db::Error
// for a damaged template, or XlsxRowError-like db::Error naming the row that failed. Returns the
// rows written.
qint64 fillWorkbook(const QString &templatePath, const QString &outPath, RowSource &rows, ExportProgress *progress,
                    qint64 rowLimit = 1048575);

} // namespace transfer
