#pragma once
// SQL as a string literal of a programming language: every line break of the source becomes the
// language's escaped newline, and quotes, backslashes and control characters are escaped, so the
// literal compiles and holds exactly the source text.

#include <QString>

namespace editor {

enum class CodeLanguage { Delphi, Cpp, Php };

// Lines of the Delphi and C forms are separated and ended by CR LF. An empty source gives an empty
// text, except PHP's "''".
QString sqlToCode(const QString &sql, CodeLanguage language);

} // namespace editor
