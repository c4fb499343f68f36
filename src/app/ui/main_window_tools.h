#pragma once
// The main window's own tool commands: Options, folders, programs, web pages, the update check,
// hotkeys, about, the windows list and command statistics.

#include <QString>
#include <functional>

namespace app {

class TAForm;
class TaCfgForm;

constexpr const char *kHomePageSetting = "HomePage";
constexpr const char *kHomePageDefault = "https://dabrion.fennic.org/";
constexpr const char *kSupportSetting = "SupportPage";
constexpr const char *kSupportDefault = "https://dabrion.fennic.org/support";
constexpr const char *kVersionUrlSetting = "VersionURL";
constexpr const char *kVersionUrlDefault = "https://dabrion.fennic.org/version.txt";
constexpr const char *kHelpUrlSetting = "HelpURL";
constexpr const char *kHelpUrlDefault = "https://dabrion.fennic.org/help.pdf";
constexpr const char *kDataArchiveUrlSetting = "DataURL";
constexpr const char *kDataArchiveUrlDefault = "https://dabrion.fennic.org/data.zip";
constexpr const char *kSearchProviderSetting = "SearchProvider";
constexpr const char *kSearchProviderDefault = "https://www.google.com/";

void installToolCommands(TAForm &w);
// The window's one Options window (made on first use).
TaCfgForm *optionsForm(TAForm &w);
// Runs after Options closes (the result windows take the refresh rate).
std::function<void()> &afterOptions();
// The update check: at start quietly (failures to the status line), by command with its boxes.
void checkForUpdate(TAForm &w, bool quiet);
// "Fix documents": restores the data folder from "data.zip", downloading it first when missing.
void fixDocuments(TAForm &w);
// Asks the question of a newer version; tests answer it.
std::function<bool(const QString &)> &askDownload();

} // namespace app
