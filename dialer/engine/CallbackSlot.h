// A callback that one thread sets and another calls (the reader thread's receive and
// new-message callbacks into the main window). Setting it, to nullptr or to another
// function, returns only once no other thread is still inside the function it replaces,
// so a window that clears its callback is never called back after that.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The calls in flight of one slot, by thread.
class CCallGate {
public:
    // Records a call of the calling thread; the caller holds Lock().
    void EnterLocked() { m_inFlight.push_back(std::this_thread::get_id()); }
    // Ends the calling thread's innermost call.
    void Leave();
    // Waits until the only calls in flight are the calling thread's own (a callback may
    // clear itself). The user-interface thread serves its messages meanwhile, as a call in
    // flight may be sending one to it.
    void WaitOthersDone();
    std::mutex& Lock() { return m_lock; }

private:
    bool OnlyOwnLocked() const;

    std::mutex m_lock;
    std::condition_variable m_done;
    std::vector<std::thread::id> m_inFlight;
};

template <class Fn> class CCallbackSlot {
public:
    CCallbackSlot() = default;
    CCallbackSlot(const CCallbackSlot&) = delete;
    CCallbackSlot& operator=(const CCallbackSlot&) = delete;

    void Set(Fn pfn) {
        {
            std::lock_guard<std::mutex> lk(m_gate.Lock());
            m_pfn = pfn;
        }
        m_gate.WaitOthersDone();
    }
    Fn Get() {
        std::lock_guard<std::mutex> lk(m_gate.Lock());
        return m_pfn;
    }
    // Calls the function set now, if any; false when none is set.
    template <class... Args> bool Call(Args&&... args) {
        Fn pfn;
        {
            std::lock_guard<std::mutex> lk(m_gate.Lock());
            pfn = m_pfn;
            if (!pfn) return false;
            m_gate.EnterLocked();
        }
        struct Leaving {
            CCallGate& gate;
            ~Leaving() { gate.Leave(); }
        } leaving{m_gate};
        pfn(std::forward<Args>(args)...);
        return true;
    }

private:
    CCallGate m_gate;
    Fn m_pfn = nullptr;
};
