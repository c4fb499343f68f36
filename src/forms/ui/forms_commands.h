#pragma once
// The main window's commands of generated forms, SQL automation and SQL unit tests.

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}

namespace forms {

void installFormsCommands(app::TAForm &window, connections::TConnectCenter *center);

} // namespace forms
