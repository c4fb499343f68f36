#pragma once

namespace platform {

// Without TZ the C library looks at /etc/localtime again for every local time it makes, two file
// checks for every statement a script runs; naming the file once spares them. Call first in main.
void settleLocalTimeZone();

} // namespace platform
