// The percentage progress window.
#include "shell/ProgressWnd.h"

#include "kev/main_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Checks the progress window from its percentage arithmetic up to its look on screen, including
// Esc, Cancel and the disabling of the main window. The fixture gives each of its tests a UI
// application and a main window, which serves as the parent or as the window that BeginModal
// disables. Progress windows are locals of the test bodies, so they are gone before TearDown
// destroys the main window.
class ProgressWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::EnsureUiApplication();
        kev::CreateMainWindow(main_);
    }
    void TearDown() override { kev::DestroyMainWindow(main_); }
    static std::string Caption(CWnd& w) {
        CString s;
        w.GetWindowText(s);
        return std::string(s);
    }
    CWnd main_;
};

} // namespace

TEST(ProgressPercentTest, RoundsHalfUpAndEmptyRangesShowZero) {
    // 995 of 1000 is 99.5 and rounds up to 100, while 994 stays at 99. The lower bound is taken
    // off first: 15 in 10..20 is 5 of 10, so 50. An empty or reversed range gives 0 instead of a
    // division by zero or a negative figure.
    struct {
        int pos, lower, upper, percent;
    } table[] = {{33, 0, 100, 33}, {995, 0, 1000, 100}, {994, 0, 1000, 99}, {5, 0, 0, 0},
                 {5, 10, 3, 0},    {15, 10, 20, 50},    {0, 0, 3, 0},       {2, 0, 3, 67}};
    for (auto t : table)
        EXPECT_EQ(ProgressPercent(t.pos, t.lower, t.upper), t.percent)
            << t.pos << " of " << t.lower << ".." << t.upper;
}

TEST_F(ProgressWndTest, CaptionFollowsThePosition) {
    CProgressWnd wnd(&main_, "Progress");
    ASSERT_NE(wnd.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(wnd.IsWindowVisible());
    wnd.SetRange(0, 100, 5);
    // SetPos and StepIt return the position before the move: 0 here, then 33 while the step of 5
    // takes it to 38.
    EXPECT_EQ(wnd.SetPos(33), 0);
    EXPECT_EQ(Caption(wnd), "Progress [33%]");
    EXPECT_EQ(wnd.StepIt(), 33);
    EXPECT_EQ(wnd.m_nPos, 38);
    EXPECT_EQ(Caption(wnd), "Progress [38%]");
    wnd.OffsetPos(-8);
    EXPECT_EQ(Caption(wnd), "Progress [30%]");
    wnd.SetText("Sending %d of %d", 3, 10);
    CString text;
    wnd.m_wndText.GetWindowText(text);
    EXPECT_EQ(std::string(text), "Sending 3 of 10");
    CString cancel;
    wnd.m_wndCancel.GetWindowText(cancel);
    EXPECT_EQ(std::string(cancel), " Cancel ");
    wnd.Hide();
    EXPECT_FALSE(wnd.IsWindowVisible());
    wnd.SetPos(50); // shows again
    EXPECT_TRUE(wnd.IsWindowVisible());

    // Lets queued messages be handled before the picture is taken.
    plat::PumpPendingMessages();
    // The first parent_path drops the program's name and the second its folder: /b/bin/run gives
    // /b/screenshots.
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
    fs::create_directories(dir);
    std::string path = (dir / "progress_window.png").string();
    ASSERT_TRUE(plat::GrabWindowToPng(wnd.m_hWnd, path));
    QImage shot(QString::fromStdString(path));
    EXPECT_GT(shot.width(), 380);
    EXPECT_GT(shot.height(), 60);
    // The Cancel button and the bar sit side by side under the text.
    CRect bar, button;
    wnd.m_wndProgress.GetWindowRect(&bar);
    wnd.m_wndCancel.GetWindowRect(&button);
    EXPECT_LT(bar.right, button.left);
    EXPECT_GT(bar.Width(), 200);
}

TEST_F(ProgressWndTest, WithoutAWindowNothingMoves) {
    CProgressWnd wnd;
    EXPECT_EQ(wnd.SetRange(0, 10, 1), 0);
    EXPECT_EQ(wnd.SetPos(4), 0);
    EXPECT_EQ(wnd.StepIt(), 0);
    // The step can be set without a window: the answer is the previous step, 1, where the calls
    // above give 0.
    EXPECT_EQ(wnd.SetStep(3), 1);
    EXPECT_FALSE(wnd.SetText("x"));
}

TEST_F(ProgressWndTest, EscCancelsOnlyWhenAsked) {
    for (BOOL onEsc : {FALSE, TRUE}) {
        CProgressWnd wnd(&main_, "Progress");
        // The key is only queued here; PeekAndPump takes it out, and its argument decides whether
        // Esc cancels and hides the window or changes nothing.
        wnd.PostMessage(WM_CHAR, VK_ESCAPE, 0);
        wnd.PeekAndPump(onEsc);
        EXPECT_EQ(wnd.Cancelled(), onEsc);
        EXPECT_EQ(wnd.IsWindowVisible() != FALSE, !onEsc);
    }
}

TEST_F(ProgressWndTest, ModalDisablesTheTopWindowUntilDestroyed) {
    // No parent is given: BeginModal finds the main window itself and keeps it in m_pDisabledWnd.
    CProgressWnd wnd;
    ASSERT_TRUE(wnd.BeginModal("Copying"));
    EXPECT_TRUE(wnd.m_bModal);
    EXPECT_FALSE(main_.IsWindowEnabled());
    EXPECT_EQ(wnd.m_pDisabledWnd, &main_);
    // The Cancel button cancels.
    wnd.m_wndCancel.SendMessage(BM_CLICK);
    EXPECT_TRUE(wnd.Cancelled());
    // Destroyed explicitly, so that the release of the main window can be checked while wnd still
    // exists.
    wnd.DestroyWindow();
    EXPECT_TRUE(main_.IsWindowEnabled());
    EXPECT_FALSE(wnd.m_bModal);
}
