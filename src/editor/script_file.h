#pragma once
// Reading a script file for running it: whole, with a clear failure, and saying when its bytes are
// not the UTF-8 they were taken for.

#include <QString>

namespace editor {

struct ScriptFile {
    QString text;
    // Empty when the file read cleanly; else what was noticed: that it is not valid UTF-8, at which
    // byte and line, and the encoding it was read in instead.
    QString note;
};

// The encoding a script that is not UTF-8 is read in: the "LegacyEncoding" setting.
QString legacyScriptEncoding();

// Throws std::runtime_error "cannot read <path>: <reason>" when the file cannot be read.
// A byte-order mark decides the encoding; else valid UTF-8 is UTF-8; else `legacyEncoding`
// (the setting when empty; Latin-1 when the name is unknown).
ScriptFile readScriptFile(const QString &path, const QString &legacyEncoding = {});
// The same for bytes read elsewhere (standard input); `name` names them in the note.
ScriptFile decodeScript(const QByteArray &bytes, const QString &name, const QString &legacyEncoding = {});

// Byte offset of the first byte that is not valid UTF-8; -1 when all are.
qsizetype firstInvalidUtf8(const QByteArray &bytes);

} // namespace editor
