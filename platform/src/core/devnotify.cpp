/*
 * Keeps one process-wide callback for device changes: setting it swaps the stored function and
 * returns the old one, and reporting runs a copy of it.
 */
#include "plat/devnotify.h"

#include <mutex>

namespace plat {
namespace {
std::mutex g_sinkLock;
DeviceChangeSink& Sink() {
    static DeviceChangeSink sink;
    return sink;
}
} // namespace

DeviceChangeSink SetDeviceChangeSink(DeviceChangeSink sink) {
    std::lock_guard<std::mutex> g(g_sinkLock);
    DeviceChangeSink old = std::move(Sink());
    Sink() = std::move(sink);
    return old;
}

void ReportDeviceChange(const DeviceChange& change) {
    DeviceChangeSink sink;
    {
        std::lock_guard<std::mutex> g(g_sinkLock);
        sink = Sink();
    }
    // Runs with the lock free, so a sink may itself call SetDeviceChangeSink.
    if (sink) sink(change);
}

} // namespace plat
