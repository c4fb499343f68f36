/*
 * Sets TZ to name /etc/localtime unless TZ exists already or that file is unreadable.
 */
#include "platform/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace platform {

void settleLocalTimeZone()
{
    if (std::getenv("TZ") || ::access("/etc/localtime", R_OK) != 0)
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace platform
