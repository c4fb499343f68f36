#pragma once
// The main window's "Export" and "Import" commands (Export also on the result grids' pop-up menus): the wizards
// on the current document's query and database.

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}

namespace transfer {

void installExportCommands(app::TAForm &window, connections::TConnectCenter *center);

} // namespace transfer
