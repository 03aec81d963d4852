// Window manager: windows, procedures, sent and posted messages across threads, pumps,
// timers in virtual time, subclassing, lookup, geometry and caption dragging.
#include "kev/parent_window.h"
#include "plat/kernel.h"
#include "plat/test_clock.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// These ids start above WM_USER, the range Win32 leaves to a window class, so no system message
// collides with them. It also lets the default range of Msgs pick them out while dropping lower
// ids such as WM_TIMER or WM_DESTROY.
constexpr UINT WM_TEST_DOUBLE = WM_USER + 1;
constexpr UINT WM_TEST_RECORD = WM_USER + 2;
constexpr UINT WM_TEST_NESTED = WM_USER + 3;

struct Rec {
    HWND hwnd;
    UINT msg;
    WPARAM w;
};
std::mutex g_mu;
// Touched only with g_mu held, by the procedures, by TakeLog and by the pump predicates that look
// at its size.
std::vector<Rec> g_log;
std::atomic<DWORD> g_handlerThread{0};
// Set by a worker once its SendMessageA has returned. A test that reads the handler's result must
// clear it first, because SetUp does not.
std::atomic<bool> g_senderReturned{false};
std::atomic<bool> g_senderBlockedDuringHandler{false};
// The answer TestProc gives to WM_NCHITTEST, which decides whether a press counts as caption,
// client area or nothing. SetUp puts it back to HTCLIENT so that a drag test does not affect the
// next one.
LRESULT g_nchit = HTCLIENT;
int g_movesEnded = 0; // WM_EXITSIZEMOVE seen

void Log(HWND h, UINT m, WPARAM w) {
    std::lock_guard lk(g_mu);
    g_log.push_back({h, m, w});
}
// Copies and clears under one lock, so a record added by another thread is either in this result
// or in the next, never lost. Tests also call it just to discard earlier records.
std::vector<Rec> TakeLog() {
    std::lock_guard lk(g_mu);
    auto v = g_log;
    g_log.clear();
    return v;
}
// Keeps the ids within lo and hi, both included, in logged order. Passing the same id twice, as
// with WM_TIMER and WM_TIMER, leaves just that message, so the size of the result is its count.
std::vector<UINT> Msgs(const std::vector<Rec>& v, UINT lo = WM_USER, UINT hi = 0xFFFF) {
    std::vector<UINT> r;
    for (auto& x : v)
        if (x.msg >= lo && x.msg <= hi) r.push_back(x.msg);
    return r;
}

// Recorded messages break out of the switch and still reach DefWindowProcA, so logging does not
// replace the default handling. The doubling message, the hit test and a refused WM_CREATE return
// their own result instead.
LRESULT TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_TEST_DOUBLE:
        g_handlerThread = GetCurrentThreadId();
        // Read while the handler is still running: true means the sender's flag was not yet set,
        // so its SendMessageA had not come back.
        g_senderBlockedDuringHandler = !g_senderReturned.load();
        return static_cast<LRESULT>(w * 2);
    case WM_TEST_RECORD:
    case WM_TIMER:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        Log(h, m, w);
        break;
    case WM_CREATE:
        // A creation parameter of 1 is the tests' signal to refuse the window: -1 from WM_CREATE
        // makes CreateWindowExA return null. Make passes null there, so its windows go through.
        if (reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams == reinterpret_cast<void*>(1))
            return -1;
        break;
    case WM_NCHITTEST:
        return g_nchit;
    case WM_EXITSIZEMOVE:
        ++g_movesEnded;
        break;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

class WindowManager : public ::testing::Test {
protected:
    // Runs before each test, so within one process the class is registered repeatedly under the
    // same name and the helper must return true each time.
    void SetUp() override {
        plat::EnsureUiApplication();
        ASSERT_TRUE(kev::RegisterTestClass("KevTestWnd", TestProc));
        TakeLog();
        g_nchit = HTCLIENT;
    }
    // Some tests destroy their windows themselves, hence the IsWindow check. The final pump
    // handles what is still queued so that it does not reach the next test.
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        plat::PumpPendingMessages();
    }
    // The fixed origin 10,20 and size 200 by 100 are what the geometry test calculates with. For a
    // child window the menu argument carries the control id, which is why id is cast to HMENU.
    // Only parentless windows are remembered, since destroying a parent destroys its children too.
    HWND Make(const char* title, DWORD style = WS_POPUP, HWND parent = nullptr, int id = 0) {
        HWND h =
            CreateWindowExA(0, "KevTestWnd", title, style, 10, 20, 200, 100, parent,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        if (h && !parent) made_.push_back(h);
        return h;
    }
    std::vector<HWND> made_;
};

TEST_F(WindowManager, WorkerSendWaitsWhileTheUiThreadRunsTheHandler) {
    HWND h = Make("send target");
    ASSERT_TRUE(h);
    g_senderReturned = false;
    LRESULT result = 0;
    std::thread worker([&] {
        result = SendMessageA(h, WM_TEST_DOUBLE, 21, 0);
        g_senderReturned = true;
    });
    // The pump has to come before the join. The handler runs on this thread while it pumps, so
    // joining first would leave this thread waiting for a worker that is itself waiting for the
    // handler.
    ASSERT_TRUE(plat::PumpUntil([] { return g_senderReturned.load(); }));
    // result is a plain variable written by the worker; the join makes it safe to read here.
    worker.join();
    EXPECT_EQ(result, 42) << "the handler's result reaches the worker";
    EXPECT_EQ(g_handlerThread.load(), GetCurrentThreadId()) << "the handler ran on the UI thread";
    EXPECT_TRUE(g_senderBlockedDuringHandler.load());
}

TEST_F(WindowManager, PostedMessagesFromAWorkerArriveInOrderOnTheUiThread) {
    HWND h = Make("post target");
    std::thread worker([&] {
        for (WPARAM i = 0; i < 50; ++i)
            EXPECT_TRUE(PostMessageA(h, WM_TEST_RECORD, i, 0));
    });
    // Posting does not wait for the receiver, so the worker can finish before anything is pumped.
    worker.join();
    MSG m;
    int got = 0;
    // Counts only the recorded message but dispatches whatever arrives. Checking got first ends
    // the loop after the fiftieth, before GetMessageA could block on an empty queue.
    while (got < 50 && GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == WM_TEST_RECORD) ++got;
        DispatchMessageA(&m);
    }
    auto log = TakeLog();
    ASSERT_EQ(log.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i)
        EXPECT_EQ(log[i].w, i);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_TEST_RECORD, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The UI thread sends to a window of a worker; that handler sends back to a UI window while
// the UI thread still waits in its SendMessage: the UI thread serves it, nothing deadlocks.
LRESULT WorkerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TEST_NESTED) {
        HWND back = reinterpret_cast<HWND>(l);
        // The added 1 shows that the answer came back through this procedure and not straight from
        // the UI window.
        return SendMessageA(back, WM_TEST_DOUBLE, w, 0) + 1;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST_F(WindowManager, NestedSendsBetweenUiAndWorkerDoNotDeadlock) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WorkerProc;
    wc.lpszClassName = "KevWorkerWnd";
    RegisterClassA(&wc);
    HWND ui = Make("ui side");
    std::atomic<HWND> workerWnd{nullptr};
    std::thread worker([&] {
        // A window belongs to the thread that creates it, so creation, message loop and
        // DestroyWindow all stay inside this worker. The handle is published only after creation,
        // which releases the loop waiting below.
        HWND h = CreateWindowExA(0, "KevWorkerWnd", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
        workerWnd = h;
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0))
            DispatchMessageA(&m);
        DestroyWindow(h);
    });
    while (!workerWnd)
        std::this_thread::yield();
    g_senderReturned = false;
    // 21 goes to the worker, which sends it back to the ui window; TestProc on this thread doubles
    // it to 42, and the worker returns 43.
    LRESULT r = SendMessageA(workerWnd, WM_TEST_NESTED, 21, reinterpret_cast<LPARAM>(ui));
    EXPECT_EQ(r, 43);
    // WM_QUIT must go to the worker's own queue, where it makes GetMessageA return 0 and ends the
    // loop. PostQuitMessage would address the calling thread instead.
    PostThreadMessageA(GetWindowThreadProcessId(workerWnd, nullptr), WM_QUIT, 0, 0);
    worker.join();
    EXPECT_FALSE(IsWindow(workerWnd));
}

// Logs 1, posts a record with 2, pumps until that record is in the log, then logs 3. The posted
// message re-enters this procedure and falls through to TestProc, which logs it while the outer
// call is still on the stack.
LRESULT ReentrantProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TEST_NESTED) {
        Log(h, m, w);
        PostMessageA(h, WM_TEST_RECORD, 2, 0);
        // a pump inside a handler, as AT waits do
        plat::PumpUntil([] {
            // The lock lasts for one check only. Holding it across the pump would block Log, which
            // needs the same mutex to add the awaited record.
            std::lock_guard lk(g_mu);
            return g_log.size() >= 2;
        });
        Log(h, WM_TEST_RECORD, 3);
        return 0;
    }
    return TestProc(h, m, w, l);
}

TEST_F(WindowManager, PumpInsideAHandlerDispatchesFurtherMessages) {
    HWND h = Make("reentrant");
    // Replaces the procedure of this one window; the class keeps TestProc for the windows of other
    // tests.
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReentrantProc));
    PostMessageA(h, WM_TEST_NESTED, 1, 0);
    plat::PumpUntil([] {
        std::lock_guard lk(g_mu);
        return g_log.size() >= 3;
    });
    auto log = TakeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].w, 1u);
    EXPECT_EQ(log[1].w, 2u);
    EXPECT_EQ(log[2].w, 3u);
}

TEST_F(WindowManager, TimersFireByIdInVirtualTime) {
    // Time moves only through Advance, so the due moments below are exact to the millisecond.
    plat::ScopedTestClock clock;
    HWND h = Make("timers");
    EXPECT_EQ(SetTimer(h, 7, 1000, nullptr), 7u);
    EXPECT_EQ(SetTimer(h, 8, 250, nullptr), 8u);
    MSG m;
    // Removes and dispatches every WM_TIMER that is due for h and returns the ids in the order
    // they came. With nothing due it returns an empty list without waiting.
    auto timersNow = [&] {
        std::vector<WPARAM> ids;
        while (PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            ids.push_back(m.wParam);
            DispatchMessageA(&m);
        }
        return ids;
    };
    EXPECT_TRUE(timersNow().empty());
    clock->Advance(249);
    EXPECT_TRUE(timersNow().empty());
    clock->Advance(1);
    EXPECT_EQ(timersNow(), std::vector<WPARAM>{8});
    // The clock now stands at 1000. Timer 8 has been due since 500 and timer 7 only since 1000, so
    // 8 comes first; its further periods at 750 and 1000 add no extra messages.
    clock->Advance(750);
    auto ids = timersNow();
    EXPECT_EQ(ids, (std::vector<WPARAM>{8, 7}))
        << "the earliest due first, missed periods coalesce";
    // PM_NOREMOVE leaves it; a replaced timer starts over; a killed one never fires
    clock->Advance(250);
    // At 1250 timer 8 is due again, but it is only looked at and not dispatched.
    EXPECT_TRUE(PeekMessageA(&m, h, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 8u);
    // Setting an existing id replaces that timer and drops its pending tick. The new period counts
    // from 1250, so nothing comes at 1749 and the next tick is at 1750.
    EXPECT_EQ(SetTimer(h, 8, 500, nullptr), 8u);
    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));
    clock->Advance(499);
    EXPECT_TRUE(timersNow().empty());
    clock->Advance(1);
    EXPECT_EQ(timersNow(), std::vector<WPARAM>{8});
    // Four dispatched ticks in all: 8, then 8 and 7, then 8 after the replacement. The one peeked
    // at with PM_NOREMOVE never reached TestProc.
    EXPECT_EQ(Msgs(TakeLog(), WM_TIMER, WM_TIMER).size(), 4u);
    DestroyWindow(h);
    clock->Advance(5000);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        << "timers die with the window";
}

TEST_F(WindowManager, GetMessageWakesForATimerOnTheTestClock) {
    plat::ScopedTestClock clock;
    HWND h = Make("timer wait");
    SetTimer(h, 3, 100, nullptr);
    // The short real delay gives this thread time to enter GetMessageA first. The virtual clock
    // does not move by itself, so it is the Advance from the other thread that has to end the
    // wait.
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock->Advance(100);
    });
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, h, WM_TIMER, WM_TIMER));
    EXPECT_EQ(m.wParam, 3u);
    mover.join();
}

WNDPROC g_oldProc = nullptr;
// Answers the doubling message itself, so 5 gives 1005 instead of 10. A record is logged under the
// id WM_TEST_NESTED and then forwarded, which puts two entries in the log and shows who saw it
// first.
LRESULT SubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TEST_DOUBLE) return 1000 + static_cast<LRESULT>(w);
    if (m == WM_TEST_RECORD) Log(h, WM_TEST_NESTED, w); // seen first, then passed on
    return CallWindowProcA(g_oldProc, h, m, w, l);
}

TEST_F(WindowManager, SubclassingTakesMessagesFirstAndPassesTheRestOn) {
    HWND h = Make("subclassed");
    g_oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    EXPECT_EQ(g_oldProc, TestProc);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SubclassProc));
    EXPECT_EQ(SendMessageA(h, WM_TEST_DOUBLE, 5, 0), 1005);
    SendMessageA(h, WM_TEST_RECORD, 9, 0);
    EXPECT_EQ(Msgs(TakeLog()), (std::vector<UINT>{WM_TEST_NESTED, WM_TEST_RECORD}));
    // The call returns the previous value, which is 0 for a window whose user data was never set.
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_USERDATA, 0x55), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0x55);
}

TEST_F(WindowManager, FindAndEnumerateTopLevelWindowsAndDestroyInOrder) {
    HWND a = Make("KevlonApp main");
    HWND b = Make("\xb8\xde\xbd\xc3\xc1\xf6"); // Hangul title in CP949
    HWND child = Make("child", WS_CHILD, a, 1001);
    EXPECT_EQ(FindWindowA(nullptr, "KevlonApp main"), a);
    EXPECT_EQ(FindWindowA("kevtestwnd", "\xb8\xde\xbd\xc3\xc1\xf6"), b)
        << "class names ignore case";
    EXPECT_EQ(FindWindowA(nullptr, "child"), nullptr) << "children are not top-level";
    EXPECT_EQ(FindWindowA("NoSuchClass", nullptr), nullptr);
    std::vector<HWND> all;
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            // The callback is a plain function pointer and cannot capture, so the vector travels
            // through the LPARAM. Returning TRUE keeps the enumeration going.
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), b), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), child), all.end());
    EXPECT_EQ(GetDlgItem(a, 1001), child);
    EXPECT_EQ(GetDlgCtrlID(child), 1001);
    EXPECT_EQ(GetParent(child), a);

    TakeLog();
    EXPECT_TRUE(DestroyWindow(a));
    auto log = TakeLog();
    std::vector<std::pair<HWND, UINT>> seen;
    for (auto& r : log)
        if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) seen.push_back({r.hwnd, r.msg});
    // WM_DESTROY goes from the parent down to the child, while WM_NCDESTROY reaches the child
    // before the parent. A parent's WM_DESTROY handler can therefore still use its children.
    std::vector<std::pair<HWND, UINT>> want{
        {a, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {a, WM_NCDESTROY}};
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(FindWindowA(nullptr, "KevlonApp main"), nullptr);
    EXPECT_FALSE(DestroyWindow(a));
}

TEST_F(WindowManager, CreateFailsWhenWmCreateSaysSo) {
    // Calls CreateWindowExA directly because Make has no way to pass the creation parameter that
    // TestProc refuses.
    HWND h = CreateWindowExA(0, "KevTestWnd", "refused", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, reinterpret_cast<void*>(1));
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "refused"), nullptr);
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(CreateWindowExA(0, "KevTestWnd", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr)
        << "a child needs a parent";
}

TEST_F(WindowManager, GeometryVisibilityEnablingAndText) {
    HWND top = Make("geometry");
    HWND child = Make("c", WS_CHILD | WS_VISIBLE, top, 5);
    // A child is placed relative to its parent's client area. The parent sits at 10,20, so the
    // screen position expected below is 40,60.
    ASSERT_TRUE(SetWindowPos(child, nullptr, 30, 40, 50, 60, SWP_NOZORDER));
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 10 + 30);
    EXPECT_EQ(r.top, 20 + 40);
    EXPECT_EQ(r.right - r.left, 50);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 60);
    // Takes the child's origin to screen coordinates and back into the parent's, which must give
    // the child's offset of 30,40 again.
    POINT p{0, 0};
    ClientToScreen(child, &p);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);

    EXPECT_FALSE(IsWindowVisible(child)) << "the parent is still hidden";
    // ShowWindow returns whether the window was visible before: false for this first show, true
    // for the hide further down.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(plat::WidgetOf(child)->isVisible());
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(top));

    EXPECT_FALSE(EnableWindow(top, FALSE)) << "returns whether it was disabled before";
    EXPECT_FALSE(IsWindowEnabled(top));
    EXPECT_TRUE(EnableWindow(top, TRUE));
    EXPECT_TRUE(IsWindowEnabled(top));

    // text set from a worker runs through the owner thread
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SetWindowTextA(top, "QLM_8620_MESSAGE_BOX");
        char buf[64];
        GetWindowTextA(top, buf, sizeof buf);
        EXPECT_STREQ(buf, "QLM_8620_MESSAGE_BOX");
        done = true;
    });
    // The worker's text calls are served by this thread, so it has to pump until they are done;
    // joining straight away would block both.
    plat::PumpUntil([&] { return done.load(); });
    worker.join();
    char buf[8];
    // Eight bytes hold seven characters and the terminating zero, so the 20-character title is cut
    // to QLM_862. The stored title keeps its full length.
    EXPECT_EQ(GetWindowTextA(top, buf, sizeof buf), 7) << "cut to the buffer";
    EXPECT_STREQ(buf, "QLM_862");
    EXPECT_EQ(GetWindowTextLengthA(top), 20);
    EXPECT_EQ(plat::WidgetOf(top)->windowTitle().toStdString(), "QLM_8620_MESSAGE_BOX");
}

TEST_F(WindowManager, TopMostAndFocus) {
    HWND a = Make("a");
    HWND b = Make("b");
    HWND edit = Make("e", WS_CHILD | WS_VISIBLE, a, 7);
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros irrelevant; only the stacking order and the
    // visibility change.
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    EXPECT_TRUE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_TRUE(plat::WidgetOf(a)->windowFlags() & Qt::WindowStaysOnTopHint);
    BringWindowToTop(b);
    EXPECT_EQ(GetTopWindow(nullptr), a) << "a top-most window stays above";
    EXPECT_EQ(SetFocus(edit), nullptr);
    EXPECT_EQ(GetFocus(), edit);
    // The focus is on the child edit, not on a itself, so disabling a parent must clear the focus
    // inside it as well.
    EnableWindow(a, FALSE);
    EXPECT_EQ(GetFocus(), nullptr) << "disabling takes the focus away";
}

TEST_F(WindowManager, BackgroundPressWithCaptionHitTestDragsTheWindow) {
    HWND h = Make("skinned", WS_POPUP | WS_VISIBLE);
    g_nchit = HTCAPTION;
    QWidget* face = plat::WidgetOf(h);
    ASSERT_TRUE(face);
    RECT before;
    GetWindowRect(h, &before);
    // sendEvent delivers to the widget at once; the pump afterwards runs any messages the event
    // has queued, so the log and the geometry can be checked after each step.
    auto send = [&](QEvent::Type t, QPoint local, Qt::MouseButtons buttons) {
        QPoint global = face->mapToGlobal(local);
        QMouseEvent e(t, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(face, &e);
        plat::PumpPendingMessages();
    };
    send(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    auto log = TakeLog();
    ASSERT_EQ(Msgs(log, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(Msgs(log, WM_LBUTTONDOWN, WM_LBUTTONDOWN).empty());
    // The pointer goes from 50,50 to 80,70 inside the window, and the window must follow by that
    // difference: 30 across and 20 down, with its width unchanged.
    send(QEvent::MouseMove, {80, 70}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {80, 70}, Qt::NoButton);
    RECT after;
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, 20);
    EXPECT_EQ(after.right - after.left, before.right - before.left);

    g_nchit = HTNOWHERE; // a press there does nothing at all
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    EXPECT_TRUE(TakeLog().empty());
    g_nchit = HTCLIENT;
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    EXPECT_EQ(Msgs(TakeLog(), WM_LBUTTONDOWN, WM_LBUTTONDOWN).size(), 1u);
}

// A disabled window (its owner runs a modal dialog) takes no mouse input: it is not dragged
// by its background and its clicks reach nobody.
TEST_F(WindowManager, ADisabledWindowIsNeitherDraggedNorClicked) {
    HWND h = Make("disabled", WS_POPUP | WS_VISIBLE);
    HWND child = Make("child", WS_CHILD | WS_VISIBLE, h);
    ASSERT_TRUE(child);
    EnableWindow(h, FALSE);
    TakeLog();
    struct Case {
        HWND target;
        LRESULT hit;
    };
    // Covers the dragged background, a plain click, and a click on a child that is enabled itself
    // but sits in a disabled parent.
    for (Case c : {Case{h, HTCAPTION}, Case{h, HTCLIENT}, Case{child, HTCLIENT}}) {
        g_nchit = c.hit;
        QWidget* face = plat::WidgetOf(c.target);
        ASSERT_TRUE(face);
        RECT before;
        // Measures h even when the child is the target, since a drag would move the top-level
        // window.
        GetWindowRect(h, &before);
        auto send = [&](QEvent::Type t, QPoint local, Qt::MouseButtons buttons) {
            QMouseEvent e(t, QPointF(local), QPointF(face->mapToGlobal(local)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
            QApplication::sendEvent(face, &e);
            plat::PumpPendingMessages();
        };
        send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
        send(QEvent::MouseMove, {40, 30}, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {40, 30}, Qt::NoButton);
        RECT after;
        GetWindowRect(h, &after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        auto log = TakeLog();
        EXPECT_TRUE(Msgs(log, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN).empty());
        EXPECT_TRUE(Msgs(log, WM_LBUTTONDOWN, WM_LBUTTONUP).empty());
    }
    g_nchit = HTCLIENT;
}

// A press and its release that come together (nothing between them) end the move at the
// release: the window does not follow the pointer afterwards.
TEST_F(WindowManager, AMoveEndsAtTheReleaseHoweverShortThePress) {
    HWND h = Make("quick", WS_POPUP | WS_VISIBLE);
    g_nchit = HTCAPTION;
    QWidget* face = plat::WidgetOf(h);
    ASSERT_TRUE(face);
    RECT before;
    GetWindowRect(h, &before);
    // Unlike the helpers in the other mouse tests this one does not pump, so the press and the
    // release are both delivered before the test pumps any messages.
    auto event = [&](QEvent::Type t, QPoint local, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(local), QPointF(face->mapToGlobal(local)), b, held,
                      Qt::NoModifier);
        QApplication::sendEvent(face, &e);
    };
    // SetUp does not clear this counter, so it starts from zero here, right before the press.
    g_movesEnded = 0;
    event(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    event(QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    plat::PumpPendingMessages();
    ASSERT_EQ(Msgs(TakeLog(), WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN).size(), 1u);
    EXPECT_EQ(g_movesEnded, 1) << "ended at the release";

    // Reports the left button as held although no new press came. If the move were still active,
    // the window would shift by 40,30 from the press point.
    event(QEvent::MouseMove, {90, 80}, Qt::NoButton, Qt::LeftButton); // a later drag elsewhere
    plat::PumpPendingMessages();
    RECT after;
    GetWindowRect(h, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
}

TEST_F(WindowManager, QuitEndsGetMessageAfterEarlierMessages) {
    HWND h = Make("quit");
    PostMessageA(h, WM_TEST_RECORD, 1, 0);
    // The quit request does not overtake the record already posted: the first GetMessageA returns
    // that record, and the next returns 0 with the exit code 3 in wParam.
    PostQuitMessage(3);
    MSG m;
    EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TEST_RECORD));
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 3u);
}

} // namespace
