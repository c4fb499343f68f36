#pragma once
#include <QString>

namespace app {

// On first start the data folder holds no tree schema: fill it from the shipped seed
// (the program folder's "data/"), never replacing a file the user has.
// Returns the number of files copied.
int seedDataFolder(const QString &seedFolder = {});

} // namespace app
