#pragma once
// A look at an .xls file before libfreexl reads it. libfreexl takes the lengths a file gives for
// names and texts without holding them against the record they are in, so a damaged or crafted
// file makes it read past its buffers (and make up text from what lies there). The compound file
// and the workbook's records are walked here, and a file libfreexl could not read within its
// records is refused.

#include <QString>

namespace transfer {

// Why the file cannot be read, or empty when nothing stands in the way.
QString xlsDefect(const QString &path);

} // namespace transfer
