#pragma once
// Generated files: UTF-8 lines ended by CR LF, written to a temporary file and put in place only
// when complete, so a failed run never leaves half a file.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvil {

inline constexpr const char *cannotWriteText = "Cannot write the file %1 : %2";

// A file in the output folder; a "/" is put between them when the folder lacks one.
QString outputPath(const QString &folder, const QString &name);

// Throws db::Error (cannotWriteText) when the file cannot be written whole.
void writeTextFile(const QString &path, const QStringList &lines);
void writeBytes(const QString &path, const QByteArray &bytes);

// The lines of a file as they will be written.
QByteArray textBytes(const QStringList &lines);

// & < > " ' as character references, for XML and HTML.
QString xmlEscaped(const QString &text);

} // namespace corvil
