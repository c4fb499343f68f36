#pragma once
// The writing tools of the main window: refactoring and the SQL map, program-code copies, the
// script tester, the note pad, templates and snapshots, and file search.

namespace app {
class TAForm;
}

namespace editor {

void installWritingTools(app::TAForm &window);

} // namespace editor
