/*
 * Tracks which threads are inside a callback, so that replacing it can wait for the others; a
 * thread never waits for itself.
 */
#include "engine/CallbackSlot.h"

#include "plat/ui/ui_app.h"

#include <algorithm>

void CCallGate::Leave() {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = std::find(m_inFlight.rbegin(), m_inFlight.rend(), std::this_thread::get_id());
        // A reverse iterator's base is one past its element, hence next: with A, B, A in flight,
        // A's leaving erases the last entry.
        if (it != m_inFlight.rend()) m_inFlight.erase(std::next(it).base());
    }
    m_done.notify_all();
}

bool CCallGate::OnlyOwnLocked() const {
    const auto self = std::this_thread::get_id();
    return std::all_of(m_inFlight.begin(), m_inFlight.end(),
                       [self](std::thread::id id) { return id == self; });
}

void CCallGate::WaitOthersDone() {
    std::unique_lock<std::mutex> lk(m_lock);
    if (OnlyOwnLocked()) return;
    if (plat::IsUiThread()) {
        // Released while pumping, because Leave and the condition below take the same lock.
        lk.unlock();
        plat::PumpUntilHoldingQuit([this] {
            std::lock_guard<std::mutex> g(m_lock);
            return OnlyOwnLocked();
        });
        lk.lock();
    }
    m_done.wait(lk, [this] { return OnlyOwnLocked(); });
}
