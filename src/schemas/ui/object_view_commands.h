#pragma once
// The main window's commands that look at a whole database: object search and EYE.

namespace app {
class TAForm;
}

namespace schemas {

void installObjectViewCommands(app::TAForm &window);

} // namespace schemas
