#pragma once
// An Excel workbook written with libxlsxwriter in constant-memory mode: the header in row 1, typed
// cells from row 2, a further sheet with the header again past the last row a sheet holds.

#include "db/error.h"
#include "transfer/export_formats.h"

namespace transfer {

inline constexpr const char *tooManyColumnsText = "Excel sheets hold at most 16,384 columns";
inline constexpr const char *textsCutText = "%1 texts were cut to 32,767 characters";

// A row that could not be read or written.
class XlsxRowError : public db::Error
{
public:
    XlsxRowError(qint64 row, const QString &message) : db::Error(message), row(row) {}
    qint64 row;
};

struct XlsxStats {
    qint64 rows = 0;
    qint64 textsCut = 0;
    int sheets = 0;
};

// Writes every row of `rows` to the workbook file `path`; its temporary sheet data goes to
// `tmpDir`. Throws db::Error naming the row when a cell cannot be written; `rowsPerSheet` is for
// tests (a real sheet holds 1,048,575 rows below its header).
XlsxStats writeXlsx(RowSource &rows, const QString &path, const QString &tmpDir, ExportProgress *progress,
                    qint64 rowsPerSheet = 1048575);

} // namespace transfer
