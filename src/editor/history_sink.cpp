/*
 * Shares one sink pointer between threads through an atomic.
 */
#include "editor/history_sink.h"

#include <atomic>

namespace editor {

namespace {
std::atomic<IHistorySink *> g_sink{nullptr};
}

// The replaced sink is not deleted here.
void setHistorySink(IHistorySink *sink) { g_sink = sink; }
IHistorySink *historySink() { return g_sink; }

} // namespace editor
