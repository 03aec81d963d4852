// Device-change reports of the driver model. Interfaces and ports come and go while the
// model holds its locks (a PnP request in a driver), so reports queue up there and go to
// the sink when the outermost model operation of the thread has let go of them. One
// thread delivers at a time, in order; a report queued meanwhile goes with that delivery.
#include "platform/src/ddk/ddk_internal.h"

#include <deque>

namespace plat::ddk::detail {

namespace {

struct ChangeQueue {
    std::mutex lock;
    std::deque<DeviceChange> pending;
    bool delivering = false;
};
ChangeQueue& Q() {
    static ChangeQueue* q = new ChangeQueue;
    return *q;
}

thread_local int t_scopeDepth = 0;

} // namespace

void QueueDeviceChange(DeviceChange change) {
    std::lock_guard<std::mutex> g(Q().lock);
    Q().pending.push_back(std::move(change));
}

void FlushDeviceChanges() {
    if (t_scopeDepth > 0) return; // the outermost scope of this thread delivers
    std::unique_lock<std::mutex> g(Q().lock);
    if (Q().delivering) return;
    Q().delivering = true;
    while (!Q().pending.empty()) {
        DeviceChange c = std::move(Q().pending.front());
        Q().pending.pop_front();
        g.unlock();
        ReportDeviceChange(c);
        g.lock();
    }
    Q().delivering = false;
}

ChangeScope::ChangeScope() {
    ++t_scopeDepth;
}
ChangeScope::~ChangeScope() {
    --t_scopeDepth;
    FlushDeviceChanges();
}

std::string UserModeLink(const std::string& link) {
    if (link.rfind("\\??\\", 0) == 0) return "\\\\?\\" + link.substr(4);
    return link;
}

} // namespace plat::ddk::detail
