/*
 * Exports one table to a workbook by way of a temporary file. A writer, chosen by whether the
 * template exists, fills a part file in the target's folder. A rename then puts it in place, so an
 * export that throws before that leaves the earlier workbook as it was.
 */
#include "corvil/excel.h"

#include "corvil/table_info.h"
#include "corvil/text_file.h"
#include "db/connection.h"
#include "db/error.h"
#include "transfer/row_source.h"
#include "transfer/xlsx_export.h"
#include "transfer/xlsx_fill.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvil {

// Path separators would otherwise lead into another folder: "a/b" gives "a_b.xlsx".
QString workbookName(const QString &table)
{
    QString name = table;
    name.replace(u'/', u'_').replace(u'\\', u'_');
    return name + ".xlsx";
}

QString generateWorkbook(db::Connection &connection, const QString &table, const QString &outputDir,
                         const QString &templatePath, transfer::ExportProgress *progress)
{
    const QString target = outputPath(outputDir, workbookName(table));
    const QString folder = QFileInfo(target).absolutePath();
    // The writers make the file themselves: they get a fresh name beside the target.
    QTemporaryFile part(folder + "/.corvil-XXXXXX.xlsx");
    if (!part.open())
        throw db::Error(QString(cannotWriteText).arg(target, part.errorString()));
    const QString partPath = part.fileName();
    // Closed so that a writer can open the path itself; the object still removes the file if
    // something below throws.
    part.close();

    std::unique_ptr<transfer::RowSource> rows =
        transfer::openRowSource(connection, "SELECT * FROM " + tableSql(table, db::dialectOfConnection(connection)));
    if (!templatePath.isEmpty() && QFile::exists(templatePath)) {
        transfer::checkTemplate(templatePath);
        transfer::fillWorkbook(templatePath, partPath, *rows, progress);
    } else {
        transfer::writeXlsx(*rows, partPath, folder, progress);
    }
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(target).constData()) != 0)
        throw db::Error(QString(cannotWriteText).arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    // Set after the rename, when the file has taken the target's name.
    part.setAutoRemove(false);
    return target;
}

} // namespace corvil
