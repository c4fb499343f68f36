#pragma once
// The main window's commands on the active SQL editor's text: case and encoding, regular
// expressions, word wrap, copyright texts, the external program and SQL*Plus, the save folder and
// the cloud-storage folder; and the "Most used sql scripts" pane.

namespace app {
class TAForm;
}

namespace editor {

class HistoryStore;

void installTextTools(app::TAForm &w, HistoryStore *history);

} // namespace editor
