#pragma once
// The main window's report entries: the builder, a new report from the working SQL, the reports
// folder, and the ten report commands that follow the report list.

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}

namespace reports {

class TRepoForm;

void installReportCommands(app::TAForm &window, connections::TConnectCenter *center);
// Captions and visibility of "report1" ... "report10" from the builder's list.
void updateReportCommands(app::TAForm &window, const TRepoForm &builder);

} // namespace reports
