#include "connections/demo_profile.h"

#include "app/cfg.h"
#include "connections/profile_store.h"
#include "platform/folders.h"

#include <QFileInfo>

namespace connections {

bool ensureDemoProfile()
{
    // Once only: a user who deletes the demo profile does not get it back.
    if (app::cfg().GetBool("DemoProfileMade", false))
        return false;
    const QString file = platform::dataFolder() + kDemoDatabase;
    if (!QFileInfo(file).isFile())
        return false;
    try {
        if (!ProfileExists(profileKey(kDemoProfile)))
            SaveProfile(kDemoProfile, file, QString(), "The demo database of the data folder", QString(), false,
                        QString(), "SQLITE.scm", 2, "SQLite embedded database (SQLite)", QString());
    } catch (const std::exception &) {
        // A settings store that cannot be written has told the user so already; the program runs
        // on its defaults.
        return false;
    }
    app::cfg().SetBool("DemoProfileMade", true);
    return true;
}

} // namespace connections
