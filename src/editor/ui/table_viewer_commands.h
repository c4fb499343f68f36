#pragma once
// The main window's commands that open table viewers or generate table statements from the
// object tree's current table.

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}

namespace editor {

void installTableViewerCommands(app::TAForm &window, connections::TConnectCenter *center);

} // namespace editor
