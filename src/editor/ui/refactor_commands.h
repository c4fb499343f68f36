#pragma once
// The main window's refactoring, character-removal, case and program-code commands on the active
// SQL editor, and the way a rewritten text goes back: one replace, one undo step.

#include "editor/sql_lexer.h"

#include <QString>
#include <functional>
#include <optional>

class QsciScintilla;

namespace app {
class TAForm;
}

namespace editor {

class TSQLForm;

void installRefactorCommands(app::TAForm &window);

// Questions and messages of these commands (tests answer them).
struct RefactorHooks {
    std::function<std::optional<QString>(const QString &title, const QString &label, const QString &initial)> ask;
    std::function<void(const QString &message)> tell;
};
RefactorHooks &refactorHooks();

// The editor's dialect (its profile's) and the tree schema's delimiter.
Dialect editorDialect(TSQLForm *f);
QString editorDelimiter();

// The working range of an editor in bytes: its selection, else the whole text.
struct WorkingRange {
    long start = 0, end = 0;
    bool selection = false;
};
WorkingRange workingRange(QsciScintilla *ed);
// Replaces [range.start, range.end) with `text` as one undo step; a selection is selected again.
// Returns the byte length of the new text.
long replaceRange(QsciScintilla *ed, const WorkingRange &range, const QString &text);

// Records the text as it was before a rewrite in the history.
void recordRewrite(const QString &text);

// Runs `transform` over the editor's working text and puts the result back in one replace. Large
// texts are transformed on a worker thread (the editor is read-only meanwhile); `done` runs after
// the replace (tests wait for it). Errors are told; the text stays as it was.
void rewriteEditor(TSQLForm *f, std::function<QString(const QString &)> transform, bool recordHistory,
                   std::function<void()> done = {});

// Texts at least this long are rewritten on a worker thread.
inline constexpr qsizetype kRewriteOnWorker = 512 * 1024;

} // namespace editor
