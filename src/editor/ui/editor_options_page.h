#pragma once
// The "SQL Editor" page of the Options window: the editor's styles edited on a sample (font colour,
// background, font), colour schemes saved, loaded and deleted by name, and the styles put on every
// SQL editor when the window saves.

#include <QString>
#include <functional>

namespace editor {

// Registers the page with the Options window; once at start.
void registerEditorOptionsPage();

// The scheme name asked on "Save" (tests answer it here); empty cancels.
std::function<QString(const QString &current)> &editorSchemeName();

inline constexpr const char *editorFontKey = "template\\Font\\";
inline constexpr const char *editorColorsKey = "template\\colors\\";

} // namespace editor
