#pragma once
// The main window's "Data pump" and "Fill table" commands.

namespace app {
class TAForm;
}

namespace transfer {

void installPumpCommands(app::TAForm &window);

} // namespace transfer
