// Progress window: the snake's steps and bands, publishing to the AT layer (innermost
// window wins, the covered one comes back), stepping that pumps messages, Cancel that
// only marks, the layout, and a screenshot.
#include "engine/ResString.h"
#include "res/resource.h"
#include "ui/EZSnake.h"
#include "ui/GlobalStrings.h"
#include "ui/tests/ui_fixture.h"

#include <QWidget>

#include <cstring>
#include <thread>

namespace {

using uitest::UiTest;

// With range 10 and step 5 the head runs out first (5, 10), then rests for two calls while the
// tail catches up to 10. Call 5 turns, and the head leads back to 0. At call 8 both ends are at 0
// and call 9 repeats call 1, so a full cycle takes eight calls; running to 11 covers the second
// turn too.
TEST(EZSnakeCtrl, AdvanceRunsOutRestsAndTurns) {
    CEZSnakeCtrl c;
    c.SetRange(10);
    c.SetStep(5);
    c.SetBodyLength(10);
    const int heads[] = {5, 10, 10, 10, 5, 0, 0, 0, 5, 10, 10};
    const int tails[] = {0, 5, 5, 10, 10, 5, 5, 0, 0, 5, 5};
    const int reverse[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}; // turns at calls 5 and 9
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(c.Advance(), heads[i]) << "call " << i + 1;
        EXPECT_EQ(c.GetTail(), tails[i]) << "call " << i + 1;
        EXPECT_EQ(c.IsReverse(), reverse[i]) << "call " << i + 1;
    }
    EXPECT_EQ(c.Restart(), 0);
    EXPECT_EQ(c.GetHead(), 0);
    EXPECT_EQ(c.GetTail(), 0);
}

TEST(EZSnakeCtrl, BandsRunFromTailToHeadColour) {
    CRect body(0, 0, 300, 10);
    auto bands = CEZSnakeCtrl::ComputeBands(body, RGB(223, 223, 223), RGB(180, 180, 180));
    // The colours differ by 223 - 180 = 43 in each channel, which gives 43 bands. The last one
    // must still be lighter than 180, so the head colour itself is not reached.
    ASSERT_EQ(bands.size(), 43u);
    EXPECT_EQ(bands.front().color, RGB(223, 223, 223));
    EXPECT_EQ(bands.front().rc.left, 0);
    EXPECT_LE(bands.back().rc.right, 300);
    EXPECT_GT(GetRValue(bands.back().color), 180);
    EXPECT_TRUE(CEZSnakeCtrl::ComputeBands(body, RGB(9, 9, 9), RGB(9, 9, 9)).empty());
}

class ProgressWnd : public UiTest {};

TEST_F(ProgressWnd, PublishedWhileAliveInnermostFirst) {
    EXPECT_EQ(g_pProgressWnd, nullptr);
    {
        CEZSnakeWnd outer(&main_, "Outer", FALSE);
        EXPECT_EQ(g_pProgressWnd, static_cast<IProgressStep*>(&outer));
        {
            // Held by pointer so that reset() picks the moment of destruction, which has to hand
            // g_pProgressWnd back to the outer window.
            auto inner = std::make_unique<CEZSnakeWnd>(&main_, "Inner", FALSE);
            EXPECT_EQ(g_pProgressWnd, static_cast<IProgressStep*>(inner.get()));
            inner.reset();
        }
        // The covered window is stepped again: the outer batch's waits still pump.
        EXPECT_EQ(g_pProgressWnd, static_cast<IProgressStep*>(&outer));
        EXPECT_TRUE(StepProgress());
    }
    EXPECT_EQ(g_pProgressWnd, nullptr);
    EXPECT_FALSE(StepProgress());
}

TEST_F(ProgressWnd, WithoutWindowNothingHappens) {
    // The default constructor publishes the object although it has no window yet, so callers can
    // reach it in that state and its methods must answer with -1 or 0.
    CEZSnakeWnd bare;
    EXPECT_EQ(g_pProgressWnd, static_cast<IProgressStep*>(&bare));
    EXPECT_EQ(bare.StepIt(), -1);
    EXPECT_EQ(bare.SetText("x"), 0);
    EXPECT_EQ(bare.Show(), 0);
}

TEST_F(ProgressWnd, StepPumpsMessagesAndShowsAHiddenPopup) {
    CEZSnakeWnd wnd(&main_, "Progress", FALSE);
    ASSERT_NE(wnd.m_hWnd, nullptr);
    EXPECT_TRUE(wnd.BeginModal("Progress"));
    wnd.CenterWindow();
    EXPECT_TRUE(wnd.IsWindowVisible());
    EXPECT_TRUE(wnd.GetExStyle() & WS_EX_TOPMOST);

    // A message posted while the wait runs is handled inside the step, and a worker's
    // sent message is served too.
    std::atomic<LRESULT> sent{0};
    // The pointer is read when the message is handled, later than this line; a string literal
    // lives long enough, a local buffer might not.
    main_.PostMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("posted"));
    HWND h = main_.m_hWnd;
    // SendMessage to another thread's window blocks until that thread serves it, so the worker
    // depends on the pumping below. Adding 1 keeps a length of 0 apart from the initial 0, which
    // means no answer yet.
    std::thread worker([&] { sent = ::SendMessageA(h, WM_GETTEXTLENGTH, 0, 0) + 1; });
    wnd.Hide();
    EXPECT_FALSE(wnd.IsWindowVisible());
    bool moved = false; // the snake bounces, so its head is looked at after every step
    plat::PumpUntil(
        [&] {
            wnd.StepIt();
            moved = moved || wnd.m_wndBar.GetHead() > 0;
            return sent.load() != 0;
        },
        2000);
    // The worker writes to sent by reference, so it has to finish before that local goes away;
    // destroying an unjoined std::thread would end the program.
    worker.join();
    EXPECT_TRUE(wnd.IsWindowVisible()) << "the step shows the popup again";
    CString text;
    main_.GetWindowText(text);
    EXPECT_EQ(std::string(text), "posted");
    EXPECT_TRUE(moved);
}

TEST_F(ProgressWnd, QuitMetWhileSteppingIsPostedAgain) {
    CEZSnakeWnd wnd(&main_, "Progress", FALSE);
    ::PostQuitMessage(0);
    // The step's pump takes WM_QUIT off the queue, and swallowing it would leave an outer message
    // loop running. The step itself still returns 1; the peek below finds the message again and
    // removes it.
    EXPECT_EQ(wnd.StepIt(), 1);
    MSG msg;
    ASSERT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(ProgressWnd, CancelMarksButDoesNotEndTheWait) {
    CEZSnakeWnd wnd(&main_, "Sending", TRUE);
    ASSERT_NE(wnd.m_wndCancel.m_hWnd, nullptr);
    char caption[32];
    wnd.m_wndCancel.GetWindowText(caption, sizeof caption);
    EXPECT_STREQ(caption, " Cancel ");
    // An AT wait of 30 steps; the person presses Cancel at the fifth.
    int steps = 0;
    for (; steps < 30; ++steps) {
        // Posted, not sent: the click waits in the queue until a step pumps it, as a real press
        // does in the middle of a wait.
        if (steps == 5) wnd.m_wndCancel.PostMessage(BM_CLICK);
        ASSERT_TRUE(StepProgress());
    }
    EXPECT_EQ(steps, 30);
    EXPECT_EQ(wnd.m_bCancelled, 1);
    EXPECT_FALSE(wnd.m_wndCancel.IsWindowEnabled());
    EXPECT_EQ(g_pProgressWnd, static_cast<IProgressStep*>(&wnd));
    wnd.Hide();
    EXPECT_FALSE(wnd.IsWindowVisible());
}

TEST_F(ProgressWnd, LayoutWithCancelIs35Higher) {
    CEZSnakeWnd plain(&main_, "A", FALSE);
    CEZSnakeWnd withCancel(&main_, "A", TRUE);
    CRect a, b;
    plain.GetWindowRect(&a);
    withCancel.GetWindowRect(&b);
    EXPECT_EQ(b.Height() - a.Height(), 35);
    EXPECT_EQ(a.Width(), b.Width());
    // The bar spans the text width under the text line.
    CRect text, bar;
    plain.m_wndText.GetWindowRect(&text);
    plain.m_wndBar.GetWindowRect(&bar);
    EXPECT_EQ(text.left, bar.left);
    EXPECT_EQ(text.right, bar.right);
    EXPECT_GT(bar.top, text.bottom);
}

TEST_F(ProgressWnd, SetTextCutsAt511Bytes) {
    CEZSnakeWnd wnd(&main_, "Progress", FALSE);
    std::string longText(700, 'x');
    // 511 characters and the terminating null make 512 bytes. An overlong text is cut and still
    // counts as success, returning 1.
    EXPECT_EQ(wnd.SetText("%s", longText.c_str()), 1);
    CString shown;
    wnd.m_wndText.GetWindowText(shown);
    EXPECT_EQ(shown.GetLength(), 511);
    wnd.SetText("Reading %d of %d", 3, 12);
    wnd.m_wndText.GetWindowText(shown);
    EXPECT_EQ(std::string(shown), "Reading 3 of 12");
}

TEST_F(ProgressWnd, Screenshot) {
    CEZSnakeWnd wnd(&main_, "Progress", TRUE);
    wnd.SetText("Reading message %d of %d", 4, 20);
    for (int i = 0; i < 14; ++i)
        wnd.StepIt();
    QImage shot = Screenshot(wnd.m_hWnd, "progress_window");
    CRect r;
    wnd.GetWindowRect(&r);
    ASSERT_EQ(shot.size(), QSize(r.Width(), r.Height()));
    // The snake runs along the bar, pale at its tail and dark at its head.
    QWidget* bar = plat::WidgetOf(wnd.m_wndBar.m_hWnd);
    QWidget* face = plat::WidgetOf(wnd.m_hWnd);
    // The share is a fraction of the bar's width. The point is mapped to the whole window because
    // the picture shows that, not the bar alone.
    auto along = [&](double share) {
        return shot.pixelColor(
            bar->mapTo(face, QPoint(static_cast<int>(bar->width() * share), bar->height() / 2)));
    };
    EXPECT_GT(along(0.05).lightness(), along(0.9).lightness() + 20);
}

// ---- texts of the language module ----

TEST_F(ProgressWnd, LoadResStringKeepsThePreviousTextPerThread) {
    constexpr UINT kMissingId = 4242; // not in the test module
    EXPECT_EQ(std::string(LoadResString(IDS_COL_NAME)), "Name");
    EXPECT_EQ(std::string(LoadResString(kMissingId)), "Name") << "missing id: the previous text";
    EXPECT_EQ(std::string(LoadResString(IDS_KIND_PC)), "PC");
    std::string workerMissing = "?";
    std::thread([&] { workerMissing = std::string(LoadResString(kMissingId)); }).join();
    EXPECT_EQ(workerMissing, "") << "a fresh thread has no previous text";
    // Still "PC": the worker's failed lookup used its own thread's text and did not disturb this
    // one.
    EXPECT_EQ(std::string(LoadResString(kMissingId)), "PC");
}

TEST_F(ProgressWnd, GlobalStringTablesLeaveMissingIdsEmpty) {
    // Filled beforehand, so that an empty string afterwards proves the load overwrote the entry
    // instead of skipping the missing id.
    g_strLang57360[0] = "stale";
    LoadGlobalStrings();
    EXPECT_TRUE(g_strLang57360[0].IsEmpty()) << "the test module has no 57360";
    EXPECT_TRUE(g_strLang57388[5].IsEmpty());
}

TEST_F(ProgressWnd, MoveDlgItemPlacesAControl) {
    CWnd child;
    ASSERT_TRUE(child.Create("STATIC", "x", WS_CHILD | WS_VISIBLE, CRect(0, 0, 5, 5), &main_, 77));
    EXPECT_TRUE(MoveDlgItem(main_.m_hWnd, 77, 10, 20, 30, 40));
    CRect rc;
    child.GetWindowRect(&rc);
    main_.ScreenToClient(&rc);
    // MoveDlgItem takes width and height while CRect takes right and bottom: 10 + 30 = 40 and 20 +
    // 40 = 60.
    EXPECT_EQ(rc, CRect(10, 20, 40, 60));
    EXPECT_FALSE(MoveDlgItem(main_.m_hWnd, 78, 0, 0, 1, 1));
}

} // namespace
