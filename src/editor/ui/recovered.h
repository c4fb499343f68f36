#pragma once
// At start: scripts that a crash left in the recovery folder and that the open-tabs record did not
// bring back open again, marked unsaved.

#include <QStringList>

namespace app {
class TAForm;
}

namespace editor {

// Opens what is left in the recovery folder; returns what it opened (file or "Script n" titles)
// and lists damaged recovery files it set aside. What copies that are gone wrote is opened only
// when `claimed` (the caller holds Recovery::claimLeftWork since before it took their tabs).
QStringList restoreRecovered(app::TAForm &window, QStringList *setAside = nullptr, bool claimed = true);

} // namespace editor
