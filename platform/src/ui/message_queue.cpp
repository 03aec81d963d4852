// Per-thread message queues: posted and sent messages, timers, and the pumps that run the
// Qt event loop re-entrantly on the user-interface thread.
#include "platform/src/ui/wm_internal.h"

#include "plat/clock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace plat::ui {

// Gives a thread its own queue of posted messages, sent messages, timers and a quit flag, guarded
// by that queue's mu. Posting and sending add to the target queue and call Wake; the receiving
// thread runs its sends in ServiceIncoming and picks the rest with TakeLocked. GetOrPeek ties
// these together: sends first, then Qt events on the user-interface thread, then one message, then
// a wait if asked. A sender that waits sleeps on its own queue and serves sends to itself
// meanwhile. Handlers run with no queue lock held, since they may post and send again.
thread_local bool g_inPumpWait = false;
// Raised here while a timer procedure runs; GetOrPeek calls FlushRetiredFaces only at depth zero.
thread_local int g_procDepth = 0;

namespace {

std::mutex g_queuesMu;
// The map is never freed, so a QueueHolder destroyed late in process exit can still erase its
// entry. Weak pointers keep the registry from holding a finished thread's queue alive.
std::map<DWORD, std::weak_ptr<ThreadQueue>>& Queues() {
    static auto* m = new std::map<DWORD, std::weak_ptr<ThreadQueue>>;
    return *m;
}
std::weak_ptr<ThreadQueue> g_uiQueue;
// Set once the display is gone: Qt's event processing would end the process.
std::atomic<bool> g_qtStopped{false};

void DispatchReady(const std::shared_ptr<ThreadQueue>& q);

// The event counter other threads wake the UI thread through: a write to it wakes the UI
// thread's event loop without calling into Qt from another thread.
std::atomic<int> g_wakeFd{-1};

// Lives on the UI thread; a wake through the counter wakes our pump or, when Qt's own loop
// runs (a Qt dialog's exec), delivers our messages itself.
class Waker : public QObject {
public:
    Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), notifier_(fd_, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { Serve(); });
        g_wakeFd = fd_;
    }

private:
    void Serve() {
        // Reading resets the counter to zero, so several wakes merge into one call; left unread,
        // the notifier would keep firing.
        std::uint64_t n = 0;
        (void)!::read(fd_, &n, sizeof n);
        auto q = g_uiQueue.lock();
        if (!q) return;
        // Cleared after the read and before the queue is served. A message added later then writes
        // the counter again, and one added earlier is found below.
        q->qtWakePending = false;
        ServiceIncoming(q);
        // While our own pump is inside processEvents it takes the messages itself afterwards, with
        // its own filter; dispatching here would bypass that filter.
        if (!g_inPumpWait) DispatchReady(q);
    }

    // Declared before notifier_, which is constructed from it.
    int fd_;
    QSocketNotifier notifier_;
};
Waker* g_waker = nullptr;

// Ends pending sends of a thread that exits, so that no sender waits for ever.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        std::deque<std::shared_ptr<SentMessage>> left;
        {
            std::lock_guard lk(q->mu);
            // Set under the same lock that empties incoming. Senders test dead under this lock
            // too, so none can add a message after the swap and wait for ever.
            q->dead = true;
            left.swap(q->incoming);
        }
        for (auto& sm : left) {
            if (!sm->sender) continue;
            {
                // done belongs to the sender's mutex, because the sender sleeps on its own
                // condition variable in SendAcross.
                std::lock_guard lk(sm->sender->mu);
                sm->done = true;
            }
            sm->sender->cv.notify_all();
        }
        std::lock_guard lk(g_queuesMu);
        Queues().erase(q->tid);
    }
};
thread_local QueueHolder t_holder;

// No filter takes everything, -1 takes only messages without a window, and a window also takes
// those of its children.
bool MatchesFilter(HWND msgHwnd, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
    return msgHwnd == filter || IsChild(filter, msgHwnd);
}
bool InRange(UINT m, UINT lo, UINT hi) {
    if (lo == 0 && hi == 0) return true;
    return m >= lo && m <= hi;
}

// Callers hold q->mu. The scheduled call merely wakes the thread; whether the timer is due is
// decided later in TakeLocked. The weak pointer lets the queue go away before the wake comes.
void ArmTimerWake(const std::shared_ptr<ThreadQueue>& q, Timer& t) {
    auto& clock = CurrentClock();
    if (t.wakeId) clock.Cancel(t.wakeId);
    std::uint64_t now = clock.NowMs();
    // A timer due at 1500 with now at 1200 waits 300 ms; the test keeps an overdue one from
    // wrapping round to a huge delay.
    DWORD delay = t.due > now ? static_cast<DWORD>(t.due - now) : 0;
    std::weak_ptr<ThreadQueue> wq = q;
    t.wakeId = clock.Schedule(delay, [wq] {
        if (auto s = wq.lock()) s->Wake();
    });
}

// Takes the next message for the filter from q (q->mu held). Posted messages first, then
// WM_QUIT, then due timers.
bool TakeLocked(const std::shared_ptr<ThreadQueue>& q, MSG* out, HWND filter, UINT lo, UINT hi,
                bool remove) {
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!MatchesFilter(it->hwnd, filter) || !InRange(it->message, lo, hi)) continue;
        *out = *it;
        if (remove) q->posted.erase(it);
        return true;
    }
    // Quit is a flag rather than a queued message, so it comes up only when no posted message
    // matches, and only for a caller that does not filter by window.
    if (q->quit && (filter == nullptr) && InRange(WM_QUIT, lo, hi)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(q->quitCode);
        out->time = MessageTimeNow();
        if (remove) q->quit = false;
        return true;
    }
    if (!q->timers.empty() && InRange(WM_TIMER, lo, hi)) {
        std::uint64_t now = CurrentClock().NowMs();
        Timer* best = nullptr;
        // The earliest due timer wins; on a tie the one earlier in the list is kept.
        for (auto& t : q->timers)
            if (t.due <= now && MatchesFilter(t.hwnd, filter) && (!best || t.due < best->due))
                best = &t;
        if (best) {
            *out = MSG{};
            out->hwnd = best->hwnd;
            out->message = WM_TIMER;
            out->wParam = best->id;
            out->lParam = reinterpret_cast<LPARAM>(best->proc);
            out->time = static_cast<DWORD>(now);
            if (remove) {
                // Counted from now, not from the old due time, so missed periods merge: a 50 ms
                // timer due at 1000 but taken at 1130 is next due at 1180. The minimum of 1 keeps
                // a zero period from being due again at once.
                best->due = now + std::max<UINT>(best->period, 1);
                ArmTimerWake(q, *best);
            }
            return true;
        }
    }
    return false;
}

// Delivers posted messages and due timers present now (used when Qt's own loop runs).
void DispatchReady(const std::shared_ptr<ThreadQueue>& q) {
    size_t budget;
    {
        std::lock_guard lk(q->mu);
        // Bounds the loop when handlers keep posting: 3 posted messages and 2 timers allow at most
        // 6 rounds.
        budget = q->posted.size() + q->timers.size() + 1;
    }
    while (budget--) {
        MSG m;
        {
            std::lock_guard lk(q->mu);
            if (!TakeLocked(q, &m, nullptr, 0, 0, true)) return;
            if (m.message == WM_QUIT) { // leave it for the pump that owns the loop
                // TakeLocked has just cleared the flag; it is set again under the same lock, so no
                // other thread sees it missing.
                q->quit = true;
                q->quitCode = static_cast<int>(m.wParam);
                return;
            }
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void ProcessQt(bool wait) {
    if (!QCoreApplication::instance() || g_qtStopped.load()) return;
    // Saved and restored because a handler run from processEvents can pump again.
    bool old = g_inPumpWait;
    g_inPumpWait = true;
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    g_inPumpWait = old;
}

// Blocks until something may have arrived for q, or (realMs > 0) that many real
// milliseconds passed.
void WaitForWork(const std::shared_ptr<ThreadQueue>& q, int realMs = 0) {
    std::uint64_t seq;
    {
        std::lock_guard lk(q->mu);
        seq = q->wakeSeq;
    }
    // A test clock that waits for its threads sees this one blocked until work comes.
    BlockedScope blocked([q, seq] {
        // Only tries the lock: if another thread holds it, work may be on its way, so the thread
        // is not reported as blocked.
        std::unique_lock lk(q->mu, std::try_to_lock);
        return !lk || q->wakeSeq != seq || !q->incoming.empty();
    });
    // The user-interface thread has to wait inside Qt's loop, or input and painting would stop.
    // This wait can also end on a Qt event that brings no message, so callers look at the queue
    // again.
    if (q->isUi && QCoreApplication::instance() && !g_qtStopped.load()) {
        if (realMs > 0) {
            std::weak_ptr<ThreadQueue> wq = q;
            QTimer::singleShot(realMs, g_waker, [wq] {
                if (auto s = wq.lock()) s->Wake();
            });
        }
        ProcessQt(true);
        return;
    }
    std::unique_lock lk(q->mu);
    // The changed sequence number tells a real Wake from a spurious wakeup.
    auto pred = [&] { return q->wakeSeq != seq || !q->incoming.empty(); };
    if (realMs > 0)
        q->cv.wait_for(lk, std::chrono::milliseconds(realMs), pred);
    else
        q->cv.wait(lk, pred);
}

bool GetOrPeek(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags, bool wait) {
    auto q = CurrentQueue();
    if (g_procDepth == 0) FlushRetiredFaces();
    bool first = true;
    for (;;) {
        // Repeated in each round, so a sender is answered even when no message matches the filter.
        ServiceIncoming(q);
        // Once per call is enough, as later rounds on this thread process Qt events within
        // WaitForWork.
        if (q->isUi && first) ProcessQt(false); // input, paint and other Qt work first
        first = false;
        {
            std::lock_guard lk(q->mu);
            if (TakeLocked(q, msg, hwnd, lo, hi, (flags & PM_REMOVE) != 0)) {
                // GetMessageTime and GetMessagePos read this, so a message that was merely peeked
                // at does not count.
                if (flags & PM_REMOVE) q->lastMsg = *msg;
                return true;
            }
        }
        if (!wait) return false;
        WaitForWork(q);
    }
}

} // namespace

void StopQtEvents() {
    g_qtStopped = true;
    // Brings the thread out of a wait in Qt's loop; its next wait uses the condition variable
    // instead.
    if (auto q = g_uiQueue.lock()) q->Wake();
}

void WaitForWorkFor(const std::shared_ptr<ThreadQueue>& q, int realMs) {
    WaitForWork(q, realMs);
}

DWORD ThreadIdNow() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD MessageTimeNow() {
    // Keeps the low 32 bits, so the value wraps after about 49.7 days.
    return static_cast<DWORD>(CurrentClock().NowMs());
}

void ThreadQueue::Wake() {
    {
        std::lock_guard lk(mu);
        // Changed under the lock so that a waiter cannot miss it between testing and falling
        // asleep. Callers must have released mu first.
        ++wakeSeq;
    }
    cv.notify_all();
    const int fd = g_wakeFd.load();
    // The first wake writes the counter and the following ones are skipped until Waker::Serve
    // clears the flag.
    if (isUi && fd >= 0 && !qtWakePending.exchange(true)) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
}

// Makes the queue on the thread's first use; t_holder owns it until the thread exits.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_holder.q) {
        auto q = std::make_shared<ThreadQueue>();
        q->tid = ThreadIdNow();
        if (QCoreApplication::instance() && QThread::currentThread() == qApp->thread()) {
            q->isUi = true;
            g_uiQueue = q;
        }
        t_holder.q = q;
        std::lock_guard lk(g_queuesMu);
        Queues()[q->tid] = q;
    }
    return t_holder.q;
}

// Gives null for a thread that has not yet used its queue or has already ended.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid) {
    std::lock_guard lk(g_queuesMu);
    auto it = Queues().find(tid);
    return it == Queues().end() ? nullptr : it->second.lock();
}

std::shared_ptr<ThreadQueue> UiQueue() {
    return g_uiQueue.lock();
}

// Called once the Qt application exists on the calling thread.
void AttachUiThread() {
    // Created on this thread because a QSocketNotifier works in the event loop of the thread it
    // lives in.
    if (!g_waker) g_waker = new Waker;
    auto q = CurrentQueue();
    // The queue may date from before the Qt application existed, when CurrentQueue could not
    // recognise this thread.
    if (!q->isUi) {
        q->isUi = true;
        g_uiQueue = q;
    }
}

void ServiceIncoming(const std::shared_ptr<ThreadQueue>& q) {
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard lk(q->mu);
            if (q->incoming.empty()) return;
            sm = q->incoming.front();
            // Taken off singly and before it runs, so a handler that pumps again goes on with the
            // next send and does not repeat this one.
            q->incoming.pop_front();
        }
        ++q->inSendHandler;
        // A send carries either a function to run or a window message; a message for a window
        // being destroyed is answered with 0 without calling its procedure.
        LRESULT r = sm->call                  ? sm->call()
                    : InDestruction(sm->hwnd) ? 0
                                              : CallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
        --q->inSendHandler;
        // SendNotifyMessageA leaves sender empty, as nobody waits for that answer.
        if (sm->sender) {
            {
                std::lock_guard lk(sm->sender->mu);
                sm->result = r;
                sm->done = true;
            }
            sm->sender->cv.notify_all();
        }
    }
}

namespace {
LRESULT SendAcross(const std::shared_ptr<ThreadQueue>& target, std::shared_ptr<SentMessage> sm,
                   bool waitForIt) {
    auto me = CurrentQueue();
    sm->sender = waitForIt ? me : nullptr;
    {
        std::lock_guard lk(target->mu);
        // A thread that has ended would never answer, so the send gives 0 at once.
        if (target->dead) return 0;
        target->incoming.push_back(sm);
    }
    target->Wake();
    if (!waitForIt) return 0;
    BlockedScope blocked([me, sm] {
        std::unique_lock lk(me->mu, std::try_to_lock);
        return !lk || sm->done || !me->incoming.empty();
    });
    std::unique_lock lk(me->mu);
    while (!sm->done) {
        // Needed when two threads send to each other: if the target's handler sends back to this
        // thread, both would otherwise wait for ever. The lock is released because ServiceIncoming
        // takes it itself.
        if (!me->incoming.empty()) { // serve sends to us while we wait
            lk.unlock();
            ServiceIncoming(me);
            lk.lock();
            continue;
        }
        me->cv.wait(lk);
    }
    return sm->result;
}
} // namespace

LRESULT SendTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto me = CurrentQueue();
    // A window of the calling thread is called directly, ahead of messages already queued.
    if (w->queue == me) return CallProc(hwnd, msg, wParam, lParam);
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    return SendAcross(w->queue, sm, true);
}

// The caller waits until fn has run on the window's thread, so fn may refer to the caller's
// locals.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->queue == CurrentQueue()) return fn();
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->call = fn;
    return SendAcross(w->queue, sm, true);
}

LRESULT RunOnQueue(const std::shared_ptr<ThreadQueue>& q, const std::function<LRESULT()>& fn) {
    if (q == CurrentQueue()) return fn();
    auto sm = std::make_shared<SentMessage>();
    sm->call = fn;
    return SendAcross(q, sm, true);
}

BOOL PostTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = MessageTimeNow();
    {
        std::lock_guard lk(w->queue->mu);
        // After the thread's end nobody would read the queue, so the post fails.
        if (w->queue->dead) return FALSE;
        w->queue->posted.push_back(m);
    }
    w->queue->Wake();
    return TRUE;
}

// Removes what is queued for a destroyed window (timers, posted messages).
void PurgeWindow(const std::shared_ptr<ThreadQueue>& q, HWND hwnd) {
    std::vector<int> wakes;
    {
        std::lock_guard lk(q->mu);
        std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
        // The wake ids are collected before the timers that hold them are erased. Entries in
        // incoming stay, since their senders may be waiting for an answer.
        for (auto& t : q->timers)
            if (t.hwnd == hwnd && t.wakeId) wakes.push_back(t.wakeId);
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    }
    for (int id : wakes)
        CurrentClock().Cancel(id);
}

} // namespace plat::ui

using namespace plat::ui;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&tops));
        // The windows are collected first, because a handler may create or destroy windows while
        // the broadcast runs.
        for (HWND h : tops)
            SendTo(h, msg, wParam, lParam);
        return 1;
    }
    return SendTo(hwnd, msg, wParam, lParam);
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT,
                            DWORD_PTR* result) {
    // Tested here because a 0 from SendTo could also be the handler's own result.
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LRESULT r = SendTo(hwnd, msg, wParam, lParam);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->queue == CurrentQueue()) {
        CallProc(hwnd, msg, wParam, lParam);
        return TRUE;
    }
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    {
        std::lock_guard lk(w->queue->mu);
        if (w->queue->dead) return FALSE;
        // Goes with the sent messages, so it is handled before posted ones, yet this thread does
        // not wait for it.
        w->queue->incoming.push_back(sm);
    }
    w->queue->Wake();
    return TRUE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) return PostThreadMessageA(ThreadIdNow(), msg, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&tops));
        for (HWND h : tops)
            PostTo(h, msg, wParam, lParam);
        return TRUE;
    }
    return PostTo(hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The calling thread may not have a queue yet, and CurrentQueue makes one; another thread must
    // already have its own.
    auto q = threadId == ThreadIdNow() ? CurrentQueue() : QueueOfThread(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MSG m{};
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = MessageTimeNow();
    {
        std::lock_guard lk(q->mu);
        if (q->dead) return FALSE;
        q->posted.push_back(m);
    }
    q->Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    if (plat::IsUiThread()) plat::RecordEnd(("WM_QUIT " + std::to_string(exitCode)).c_str());
    {
        std::lock_guard lk(q->mu);
        // Posted messages still come out before the quit; a second call before then replaces the
        // exit code.
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    GetOrPeek(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
    // Zero on WM_QUIT ends the usual message loop.
    return msg->message != WM_QUIT;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    MSG tmp;
    if (!msg) msg = &tmp;
    return GetOrPeek(msg, hwnd, filterMin, filterMax, removeMsg, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
    auto q = CurrentQueue();
    {
        std::lock_guard lk(q->mu);
        if (!q->posted.empty() || q->quit) return TRUE;
    }
    ServiceIncoming(q);
    WaitForWork(q);
    return TRUE;
}

BOOL InSendMessage() {
    return CurrentQueue()->inSendHandler > 0;
}

DWORD GetMessageTime() {
    return CurrentQueue()->lastMsg.time;
}

DWORD GetMessagePos() {
    const MSG& m = CurrentQueue()->lastMsg;
    return static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
}

DWORD GetQueueStatus(UINT) {
    auto q = CurrentQueue();
    std::lock_guard lk(q->mu);
    return q->posted.empty() ? 0 : 1;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd || InDestruction(msg->hwnd)) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        ++g_procDepth;
        bool old = g_inPumpWait;
        // The procedure may open a Qt dialog. With the flag still set from an outer pump, Waker
        // would deliver no messages while that dialog's loop runs.
        g_inPumpWait = false;
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        g_inPumpWait = old;
        --g_procDepth;
        return 0;
    }
    if (!IsWindow(msg->hwnd)) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = GetWin(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer belongs to the window's thread, whichever thread sets it.
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    if (elapseMs < 10) elapseMs = 10; // the platform's minimum
    std::uint64_t now = plat::CurrentClock().NowMs();
    std::lock_guard lk(q->mu);
    if (!hwnd) { // thread timer: the id is ours to choose
        // One above the highest thread timer id from 0x7F00 on: with 0x7F00 and 0x7F01 in use the
        // next is 0x7F02. A caller's id is kept only if it names an existing thread timer, which
        // is then replaced below.
        UINT_PTR next = 0x7F00;
        for (auto& t : q->timers)
            if (!t.hwnd && t.id >= next) next = t.id + 1;
        if (id == 0 || std::none_of(q->timers.begin(), q->timers.end(),
                                    [&](const Timer& t) { return !t.hwnd && t.id == id; }))
            id = next;
    }
    for (auto& t : q->timers) {
        if (t.hwnd == hwnd && t.id == id) { // same id: replaced
            t.period = elapseMs;
            t.due = now + elapseMs;
            t.proc = proc;
            ArmTimerWake(q, t);
            // A window timer with id 0 reports 1, since 0 would mean failure.
            return hwnd ? (id ? id : 1) : id;
        }
    }
    Timer t;
    t.hwnd = hwnd;
    t.id = id;
    t.period = elapseMs;
    t.due = now + elapseMs;
    t.proc = proc;
    q->timers.push_back(t);
    // Armed on the stored element, not the local copy, so that KillTimer finds the wake id.
    ArmTimerWake(q, q->timers.back());
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = GetWin(hwnd);
        if (!w) return FALSE;
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    int wake = 0;
    bool found = false;
    {
        std::lock_guard lk(q->mu);
        for (auto it = q->timers.begin(); it != q->timers.end(); ++it) {
            if (it->hwnd == hwnd && it->id == id) {
                wake = it->wakeId;
                q->timers.erase(it);
                found = true;
                break;
            }
        }
        // a WM_TIMER already taken with PM_NOREMOVE is not queued, nothing more to drop
    }
    if (wake) plat::CurrentClock().Cancel(wake);
    return found ? TRUE : FALSE;
}

namespace plat {

void PumpPendingMessages() {
    MSG m;
    int budget = 100000;
    while (budget-- > 0 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Puts the quit back for the outer loop, and returns because the next peek would take
            // it again.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

bool PumpUntil(const std::function<bool()>& pred, DWORD maxMs) {
    auto& clock = CurrentClock();
    std::uint64_t start = clock.NowMs();
    auto q = ui::CurrentQueue();
    int wake = 0;
    if (maxMs) {
        std::weak_ptr<ui::ThreadQueue> wq = q;
        // Ends the wait at the deadline even if no message comes.
        wake = clock.Schedule(maxMs, [wq] {
            if (auto s = wq.lock()) s->Wake();
        });
    }
    bool ok = false;
    for (;;) {
        PumpPendingMessages();
        if (pred()) {
            ok = true;
            break;
        }
        // Tested after pred, so a condition met at the last moment still counts. With start 1000
        // and maxMs 500 it gives up from 1500 on; maxMs 0 sets no limit.
        if (maxMs && clock.NowMs() - start >= maxMs) break;
        {
            std::lock_guard lk(q->mu);
            if (q->quit) break;
        }
        MSG m;
        // A message that came in after the pump is handled before waiting.
        if (PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) continue;
        // pred may turn on another thread without a message: look again now and then
        ui::ServiceIncoming(q);
        ui::WaitForWorkFor(q, 2);
    }
    if (wake) clock.Cancel(wake);
    return ok;
}

void PumpUntilHoldingQuit(const std::function<bool()>& pred) {
    bool quit = false;
    int quitCode = 0;
    while (!PumpUntil(pred)) {
        MSG m;
        // Taking the quit out lets the next PumpUntil go on waiting; left in place it would end
        // each round at once. It is posted again after pred holds, with the last code seen.
        if (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && m.message == WM_QUIT) {
            quit = true;
            quitCode = static_cast<int>(m.wParam);
        }
    }
    if (quit) PostQuitMessage(quitCode);
}

} // namespace plat
