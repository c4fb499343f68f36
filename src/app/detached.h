#pragma once
// Work that may wait on a server runs on a thread of its own, so that closing a window never waits
// for it: the window forgets the job and a late answer finds nobody.

#include <QObject>
#include <QPointer>
#include <functional>

namespace app {

// Runs `work` on a new detached thread; the function it returns then runs on the main thread,
// only while `receiver` still exists.
void runDetached(QObject *receiver, std::function<std::function<void()>()> work);
// Waits at most `ms` for detached work to end (at exit, before the database drivers go).
bool waitForDetached(int ms);

} // namespace app
