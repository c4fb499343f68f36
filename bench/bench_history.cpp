// The SQL history at scale: adding 300,000 entries (each stored at once), then loading and showing
// them, deleting one entry and searching. A second argument names a store file to keep: when it
// already holds the history, adding is skipped (to measure loading again and again).

#include "editor/history_store.h"
#include "editor/ui/history_form.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// The machine may be shared: the thread's own processor time says what the work costs.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    platform::tuneAllocator(); // as the program starts
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir dir;
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath("registry.sqlite");
    platform::Registry::setDefaultFile(file);
    const int kEntries = argc > 1 ? std::atoi(argv[1]) : 300000;
    if (!platform::Registry::instance().valueExists(editor::HistoryStore::kKey, "Count")) {
        editor::HistoryStore store;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kEntries; ++i) {
            editor::HistoryEntry e;
            e.sql = QString("INSERT INTO ins VALUES (%1, 'name %1', 2.25, 'a note');").arg(i);
            e.start = QDateTime::currentDateTime();
            e.end = e.start;
            e.rows = 1;
            e.result = "Success.";
            e.profile = "Demo (SQLite)";
            store.AddToHistory(e);
        }
        std::printf("history: add %d entries: %.1f ms (%.1f us each)\n", kEntries, t.nsecsElapsed() / 1e6,
                    t.nsecsElapsed() / 1e3 / kEntries);
    }
    QElapsedTimer t;
    editor::HistoryStore store;
    if (qEnvironmentVariableIsSet("BENCH_STAMP")) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::printf("load starts at %ld.%09ld\n", long(ts.tv_sec), ts.tv_nsec);
    }
    t.start();
    const double cpu0 = cpuMs();
    store.LoadHistory();
    const double loadMs = t.nsecsElapsed() / 1e6;
    const double loadCpuMs = cpuMs() - cpu0;
    editor::THistoryForm form(&store);
    form.resize(1000, 400);
    form.show();
    form.list()->scrollToBottom();
    QApplication::processEvents();
    std::printf("history: load %d entries: %.1f ms (processor %.1f ms; goal: 700 ms), "
                "load and show: %.1f ms\n",
                store.count(), loadMs, loadCpuMs, t.nsecsElapsed() / 1e6);

    // One delete, as the window does it: the list changes at once, the store is written behind.
    QElapsedTimer d;
    if (qEnvironmentVariableIsSet("BENCH_STAMP")) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::printf("delete starts at %ld.%09ld\n", long(ts.tv_sec), ts.tv_nsec);
    }
    d.start();
    store.removeRows({store.count() / 2});
    const double removeMs = d.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    std::printf("history: delete, store and list alone: %.1f ms\n", removeMs);
    std::printf("history: delete one of %d entries: %.1f ms (goal: 50 ms)\n", store.count() + 1,
                d.nsecsElapsed() / 1e6);
    d.start();
    store.flush();
    std::printf("history: store rewritten behind the window in %.1f ms\n", d.nsecsElapsed() / 1e6);

    QElapsedTimer f;
    f.start();
    form.Find("name 299990");
    QApplication::processEvents();
    std::printf("history: search: %.1f ms (goal: 100 ms)\n", f.nsecsElapsed() / 1e6);
    return 0;
}
