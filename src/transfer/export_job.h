#pragma once
// One export: a query's rows written to a file in one format. The output goes to a temporary file
// beside the target and replaces the target only when committed, so a failed or cancelled run
// leaves the old file, or none, under the target name.

#include "transfer/export_formats.h"

#include <memory>

namespace db {
class Connection;
}

namespace transfer {

inline constexpr const char *fileNameMissingText = "Enter a file name";
inline constexpr const char *folderMissingText = "Folder does not exist: %1";
inline constexpr const char *stoppedAtRowText = "Export to %1 stopped at row %2: %3";
inline constexpr const char *tableMissingText = "Enter the target table name";
inline constexpr const char *cannotWriteText = "Cannot write %1: %2";

struct ExportRequest {
    Format format = Format::Text;
    QString path;
    QString sql;
    FormatOptions options;
};

// Output written but not yet in place; dropping it discards it.
class PendingFile
{
public:
    virtual ~PendingFile() = default;
    // Puts the file in place under its name; throws db::Error naming the file when it cannot.
    virtual void commit() = 0;
    virtual QString target() const = 0;
};

struct ExportOutcome {
    qint64 rows = 0;
    qint64 bytes = 0;
    QString note; // something the user should know though all went well
    // BLOB files: the last row's code, the bytes written, the rows that failed and the first of them.
    int blobCode = 0;
    qint64 blobSize = 0;
    qint64 blobFailed = 0;
    QString blobFirstFailed;
    std::unique_ptr<PendingFile> pending; // null for BLOB files, which are in place already
};

// Throws db::Error "The statement returned no rows to export" for a statement that changes data,
// before anything runs: an export never changes data.
void requireQuery(const QString &sql);

// Checks the target: a name, an existing folder. Throws db::Error.
void checkTarget(const QString &path);

// Runs the export on `connection` (on its thread). Throws db::Error naming the file and the row;
// cancelledText when `progress.cancelled` was set.
ExportOutcome runExport(db::Connection &connection, const ExportRequest &request, ExportProgress &progress);

// The BLOB error-code texts.
QString blobCodeText(int code);
// "export.0.dat" for row 0 of target "…/export.dat".
QString blobFileName(const QString &target, qint64 row);

} // namespace transfer
