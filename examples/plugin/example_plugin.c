/* An example Dabrion plug-in. Build it as a shared library and put the .so file into the
 * "plugins" folder of the data folder; the "Plugins" pane lists it by the name it gives and runs
 * its work when its row is clicked.
 *
 * This one appends a line with the time to "example_plugin.log" beside itself. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

/* The record is 516 bytes and belongs to the caller. Byte 9 holds the length of the name, the
 * name's characters (Latin-1) follow; the rest is the plug-in's own. */
EXPORT void getdllinfo(unsigned char *record)
{
    static const char name[] = "Example plug-in";
    record[9] = (unsigned char)(sizeof name - 1);
    memcpy(record + 10, name, sizeof name - 1);
}

EXPORT void work(void)
{
    Dl_info self;
    if (!dladdr((void *)&work, &self) || !self.dli_fname)
        return;
    char log[4096];
    const char *slash = strrchr(self.dli_fname, '/');
    const int folder = slash ? (int)(slash - self.dli_fname) : 1;
    snprintf(log, sizeof log, "%.*s/example_plugin.log", folder, slash ? self.dli_fname : ".");
    FILE *f = fopen(log, "a");
    if (!f)
        return;
    char when[64];
    const time_t now = time(NULL);
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime(&now));
    fprintf(f, "The example plug-in worked at %s\n", when);
    fclose(f);
}
