#pragma once
// The open-tabs record "\Software\Q8W2\Fault": what the next start reopens.

class QString;

namespace app {

class FormFactory;

constexpr const char *kTabsKey = "\\Software\\Q8W2\\Fault";

void SaveTabs(FormFactory &tabs);
void LoadTabs(FormFactory &tabs);

} // namespace app
