// Progress bar (range, position, step), tooltip (tools, showing on hover after the delay,
// text updates, hiding) and date-time picker (value, format, change notification).
#include "kev/parent_window.h"
#include "kev/temp_folder.h"
#include "plat/test_clock.h"
#include "plat/ui/resfile.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drives a progress bar, a tooltip and a date-time picker by their messages and wrapper calls,
// then checks the answers and the Qt widget behind each window handle. The base fixture makes a
// popup parent whose notification handler stores date changes and tooltip text requests, so a test
// can check what a control reported and not only what it holds. The tooltip fixture adds a test
// clock: a test relays a mouse message, advances the clock, pumps the messages that came due, and
// only then looks at the tip. Each fixture's set-up needs the parent window before any control is
// made on it.
class Parent : public CWnd {
public:
    std::vector<NMDATETIMECHANGE> dateChanges;
    std::vector<UINT_PTR> textAsked;
    // The base class goes first, so a notification it handles is neither recorded nor answered
    // here. The rest are claimed with result 0, whatever their code.
    BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* r) override {
        if (CWnd::OnNotify(w, l, r)) return TRUE;
        auto* n = reinterpret_cast<NMHDR*>(l);
        // The record is copied by value, since the pointer in the message is good only while the
        // notification is being handled.
        if (n->code == DTN_DATETIMECHANGE)
            dateChanges.push_back(*reinterpret_cast<NMDATETIMECHANGE*>(l));
        if (n->code == TTN_GETDISPINFOA) {
            textAsked.push_back(n->idFrom);
            std::strcpy(reinterpret_cast<NMTTDISPINFOA*>(l)->szText, "Asked for");
        }
        *r = 0;
        return TRUE;
    }
};

class More : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs and may find
    // no window.
    void SetUp() override {
        plat::EnsureUiApplication();
        ASSERT_TRUE(kev::RegisterTestClass("KevMoreWnd"));
        ASSERT_TRUE(parent_.CreateEx(0, "KevMoreWnd", "p", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                     nullptr, nullptr));
    }
    void TearDown() override {
        if (IsWindow(parent_.m_hWnd)) parent_.DestroyWindow();
        // Handles what the destruction left in the queue, so that it does not reach the next test.
        plat::PumpPendingMessages();
    }
    // The rectangle is given by its edges and turned into a size: {10, 10, 40, 30} makes a window
    // of 30 by 20. The id travels in the menu argument, as it does for a child window.
    HWND Child(const char* cls, DWORD style, RECT r, int id) {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent_.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                               nullptr);
    }
    Parent parent_;
};

// ------------------------------------------------------------------ progress bar

TEST_F(More, ProgressKeepsItsPositionInsideTheRangeAndSteps) {
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 30}, &parent_, 12));
    int lo = -1, hi = -1;
    bar.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(bar.GetPos(), 0);
    // The answer packs the old low limit in the low word and the old high limit in the high word.
    // Position 0 lies below the new range 10 to 50, so it moves up to 10.
    EXPECT_EQ(bar.SendMessage(PBM_SETRANGE32, 10, 50), MAKELONG(0, 100))
        << "the old range comes back";
    EXPECT_EQ(bar.GetPos(), 10) << "moved into the new range";
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, TRUE, 0), 10);
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, FALSE, 0), 50);

    // The rows run in order on one bar, and each starts from the position the row before it left.
    // A step past the end carries the excess over: with range 10 to 50 and step 20, 45 + 20 = 65
    // is 15 past the end, so the bar lands on 10 + 15 = 25. PBM_DELTAPOS clamps instead.
    struct Step {
        const char* what;
        UINT msg;
        WPARAM arg;
        LRESULT answer; // the previous position (step for PBM_SETSTEP)
        int pos;
    } steps[] = {
        {"set", PBM_SETPOS, 30, 10, 30},
        {"above the range", PBM_SETPOS, 70, 30, 50},
        {"below the range", PBM_SETPOS, static_cast<WPARAM>(-5), 50, 10},
        {"delta", PBM_DELTAPOS, 15, 10, 25},
        {"step size", PBM_SETSTEP, 20, 10, 25},
        {"step", PBM_STEPIT, 0, 25, 45},
        {"step past the end starts over", PBM_STEPIT, 0, 45, 25},
        {"negative delta clamps", PBM_DELTAPOS, static_cast<WPARAM>(-100), 25, 10},
    };
    for (auto& s : steps) {
        EXPECT_EQ(bar.SendMessage(s.msg, s.arg, 0), s.answer) << s.what;
        EXPECT_EQ(bar.GetPos(), s.pos) << s.what;
    }
    // The 16-bit range of PBM_SETRANGE.
    bar.SetRange(0, 200);
    bar.GetRange(lo, hi);
    EXPECT_EQ(hi, 200);
    // With both limits at 0 the range has no width to wrap a step by, so the position stays at 0.
    bar.SetRange32(0, 0);
    EXPECT_EQ(bar.StepIt(), 0) << "an empty range does not divide by zero";

    // A smooth bar is filled up to its position.
    bar.ModifyStyle(0, PBS_SMOOTH);
    // The range was left empty above, so it is set again before the bar is drawn.
    bar.SetRange32(0, 100);
    bar.SetPos(50);
    QImage img = plat::WidgetOf(bar.m_hWnd)->grab().toImage();
    QColor fill = plat::WidgetOf(bar.m_hWnd)->palette().color(QPalette::Highlight);
    // The bar is 200 pixels wide, so position 50 of 100 fills it up to about x = 100. One sample
    // lies well inside the filled half and the other well outside it.
    EXPECT_EQ(img.pixelColor(50, 10), fill);
    EXPECT_NE(img.pixelColor(150, 10), fill);
}

// ------------------------------------------------------------------ tooltip

class Tip : public More {
protected:
    // The base part runs first because the tooltip and the three child windows are made on its
    // parent window.
    void SetUp() override {
        More::SetUp();
        clock_ = std::make_unique<plat::ScopedTestClock>();
        ASSERT_TRUE(tip_.Create(&parent_));
        tip_.Activate(TRUE);
        minimise_.Attach(Child("KevMoreWnd", 0, RECT{10, 10, 40, 30}, 61472));
        close_.Attach(Child("KevMoreWnd", 0, RECT{50, 10, 80, 30}, 3000));
        // This window is never added as a tool, so moving onto it means leaving all tools.
        plain_ = Child("KevMoreWnd", 0, RECT{100, 100, 200, 200}, 5);
    }
    // The wrappers let go of their handles first, as the child windows go down with the parent.
    // The clock goes last, so the windows are destroyed and the queue is emptied while test time
    // still applies.
    void TearDown() override {
        minimise_.Detach();
        close_.Detach();
        if (IsWindow(tip_.m_hWnd)) tip_.DestroyWindow();
        More::TearDown();
        clock_.reset();
    }
    // Builds the message a program's loop would pass on. The coordinates are in the client area of
    // the window under the mouse, not of the screen.
    void Move(HWND over, int x, int y, UINT msg = WM_MOUSEMOVE) {
        MSG m{over, msg, 0, MAKELPARAM(x, y), 0, {}};
        tip_.RelayEvent(&m);
    }
    // Advancing the clock only makes timers due; the pump lets their handlers run, so both must
    // happen before a test looks at the tip.
    void Wait(DWORD ms) {
        (*clock_)->Advance(ms);
        plat::PumpPendingMessages();
    }
    bool Shown() { return IsWindowVisible(tip_.m_hWnd); }
    // Relies on the tooltip's widget being a QLabel, since the cast does not check it.
    std::string Text() {
        return static_cast<QLabel*>(plat::WidgetOf(tip_.m_hWnd))->text().toStdString();
    }

    std::unique_ptr<plat::ScopedTestClock> clock_;
    CToolTipCtrl tip_;
    CWnd minimise_, close_;
    HWND plain_ = nullptr;
};

TEST_F(Tip, ShowsAfterTheDelayOverAToolAndHidesWhenTheMouseLeaves) {
    ASSERT_TRUE(tip_.AddTool(&minimise_, "Minimise"));
    ASSERT_TRUE(tip_.AddTool(&close_, "Close"));
    EXPECT_EQ(tip_.GetToolCount(), 2);
    CString text;
    tip_.GetText(text, &close_);
    EXPECT_EQ(text, CString("Close"));
    EXPECT_TRUE(tip_.AddTool(&close_, "Close window")) << "added again: the new text";
    EXPECT_EQ(tip_.GetToolCount(), 2);
    tip_.GetText(text, &close_);
    EXPECT_EQ(text, CString("Close window"));

    Move(minimise_.m_hWnd, 5, 5);
    // One millisecond short of the initial delay of 500. The single millisecond after the second
    // move completes it, which would not be enough if that move had started the wait again.
    Wait(499);
    EXPECT_FALSE(Shown());
    Move(minimise_.m_hWnd, 6, 5); // moving within the tool does not restart the wait
    Wait(1);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), "Minimise");
    RECT r{};
    GetWindowRect(tip_.m_hWnd, &r);
    POINT at{6, 5};
    ClientToScreen(minimise_.m_hWnd, &at);
    // The tip lines up with the last mouse position, x = 6, and not with x = 5 where the wait
    // began.
    EXPECT_EQ(r.left, at.x);
    EXPECT_GT(r.top, at.y) << "under the mouse";

    // The text changes while shown.
    tip_.UpdateTipText("Minimise the window", &minimise_);
    EXPECT_EQ(Text(), "Minimise the window");

    // To the next tool: a shorter wait once a tip was up.
    Move(close_.m_hWnd, 5, 5);
    EXPECT_FALSE(Shown());
    // The delay is read from the control, so the test holds for whatever reshow time it uses.
    Wait(tip_.GetDelayTime(TTDT_RESHOW));
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Text(), "Close window");

    // Off every tool: gone.
    Move(plain_, 5, 5);
    EXPECT_FALSE(Shown());
    // Twice the initial delay, enough to reveal a wait that was still running.
    Wait(1000);
    EXPECT_FALSE(Shown());
}

TEST_F(Tip, ButtonPressesTimeoutsAndDeactivationHideIt) {
    tip_.AddTool(&minimise_, "Minimise");
    Move(minimise_.m_hWnd, 5, 5);
    Wait(500);
    ASSERT_TRUE(Shown());
    Move(minimise_.m_hWnd, 5, 5, WM_LBUTTONDOWN);
    EXPECT_FALSE(Shown());
    Move(minimise_.m_hWnd, 7, 5);
    // Longer than the initial delay, so the tip stays away because of the button press and not
    // because time is short.
    Wait(600);
    EXPECT_FALSE(Shown()) << "not again until the mouse leaves the tool";
    Move(plain_, 1, 1);
    Move(minimise_.m_hWnd, 7, 5);
    Wait(500);
    EXPECT_TRUE(Shown());
    Wait(static_cast<DWORD>(tip_.GetDelayTime(TTDT_AUTOPOP)));
    EXPECT_FALSE(Shown()) << "the show time ran out";

    tip_.Activate(FALSE);
    // Leaving first makes the next move a fresh entry into the tool, which would start a wait if
    // the tip were active.
    Move(plain_, 1, 1);
    Move(minimise_.m_hWnd, 5, 5);
    Wait(1000);
    EXPECT_FALSE(Shown());
    tip_.Activate(TRUE);
    tip_.DelTool(&minimise_);
    EXPECT_EQ(tip_.GetToolCount(), 0);
    Move(minimise_.m_hWnd, 6, 6);
    Wait(1000);
    EXPECT_FALSE(Shown());
}

TEST_F(Tip, RectangleToolsCallbackTextAndWidth) {
    RECT area{0, 0, 50, 50};
    ASSERT_TRUE(tip_.AddTool(&parent_, "Corner", &area, 7));
    ASSERT_TRUE(tip_.AddTool(&close_)); // text asked of the tool's parent
    // Inside the parent window but outside the 50 by 50 rectangle, so the tool covers only its
    // rectangle and not the whole window.
    Move(parent_.m_hWnd, 300, 250);
    Wait(1000);
    EXPECT_FALSE(Shown()) << "outside the rectangle";
    Move(parent_.m_hWnd, 20, 20);
    Wait(500);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), "Corner");
    Move(parent_.m_hWnd, 60, 20);
    EXPECT_FALSE(Shown());

    Move(close_.m_hWnd, 3, 3);
    Wait(500);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), "Asked for");
    ASSERT_FALSE(parent_.textAsked.empty());
    // A tool that is a whole window is identified by its handle, so that is the id in the request.
    EXPECT_EQ(parent_.textAsked.back(), reinterpret_cast<UINT_PTR>(close_.m_hWnd));

    // The answer is the previous width, where -1 means no limit.
    EXPECT_EQ(tip_.SetMaxTipWidth(120), -1);
    EXPECT_EQ(tip_.GetMaxTipWidth(), 120);
    tip_.UpdateTipText("a long tip text that does not fit on one line of a narrow tip window",
                       &parent_, 7);
    Move(parent_.m_hWnd, 20, 20);
    // 100 ms is enough here because a tip was up just before, so the shorter reshow delay applies.
    Wait(100);
    ASSERT_TRUE(Shown());
    RECT r{};
    GetWindowRect(tip_.m_hWnd, &r);
    EXPECT_LE(r.right - r.left, 120);
    EXPECT_GT(r.bottom - r.top, QFontMetrics(plat::WidgetOf(tip_.m_hWnd)->font()).height() * 2);
}

TEST_F(Tip, TextsFromTheLanguageModule) {
    // A module with string 23, as the dialogs add their button tips.
    plat::res::Entry e;
    e.type.id = 6;
    e.name.id = 23;
    std::string close = "Close window";
    e.data.assign(close.begin(), close.end());
    // The copy keeps the type; only the id and the text are changed for the second string.
    plat::res::Entry e2 = e;
    e2.name.id = 42;
    std::string box = "Message box";
    e2.data.assign(box.begin(), box.end());
    auto bytes = plat::res::WriteModule({e, e2});
    const std::string path = kev::MakeTempFile("kev-tip").string();
    ASSERT_FALSE(path.empty());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    HMODULE m = LoadLibraryA(path.c_str());
    ASSERT_NE(m, nullptr);
    AfxSetResourceHandle(m);
    EXPECT_TRUE(tip_.AddTool(&close_, 23u));
    Move(close_.m_hWnd, 4, 4);
    Wait(500);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), close);
    tip_.UpdateTipText(42u, &close_);
    EXPECT_EQ(Text(), box);
    // The resource handle is cleared before the module is freed, so that no later text lookup uses
    // a module that is gone.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(m);
    ::unlink(path.c_str());
}

TEST_F(Tip, HoverOverANativeControlShowsItsTip) {
    HWND button = Child("Button", BS_PUSHBUTTON, RECT{10, 50, 90, 80}, 1000);
    CWnd* wnd = CWnd::FromHandle(button);
    ASSERT_TRUE(tip_.AddTool(wnd, "Message box"));
    QWidget* face = plat::WidgetOf(button);
    // The event goes to the inner widget under the point if the button has one, as a real mouse
    // move would. Nothing is relayed by hand here: the tip must follow the toolkit's own events.
    QWidget* target = face->childAt(10, 10) ? face->childAt(10, 10) : face;
    QPoint p(10, 10);
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(target->mapToGlobal(p)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    Wait(500);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Text(), "Message box");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(face, &leave);
    EXPECT_FALSE(Shown());
}

// ------------------------------------------------------------------ date-time picker

SYSTEMTIME Make(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    // The day of the week and the milliseconds are left out: Make leaves them at 0, while the
    // control fills in the weekday.
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

TEST_F(More, DatePickerKeepsTheWholeTimeAndReportsUserChanges) {
    CDateTimeCtrl date;
    ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT | DTS_RIGHTALIGN,
                            RECT{10, 10, 150, 35}, &parent_, 2019));
    SYSTEMTIME st = Make(2026, 12, 1, 13, 45, 30);
    ASSERT_TRUE(date.SetTime(&st));
    SYSTEMTIME got{};
    EXPECT_EQ(date.GetTime(&got), static_cast<DWORD>(GDT_VALID));
    EXPECT_TRUE(Same(got, st));
    EXPECT_EQ(got.wDayOfWeek, 2) << "a Tuesday";
    EXPECT_TRUE(parent_.dateChanges.empty()) << "set by the program: no notification";

    // Each value breaks one rule: month 13, 30 February, hour 24.
    for (SYSTEMTIME bad :
         {Make(2026, 13, 1, 0, 0, 0), Make(2026, 2, 30, 0, 0, 0), Make(2026, 1, 1, 24, 0, 0)}) {
        EXPECT_FALSE(date.SetTime(&bad));
    }
    date.GetTime(&got);
    EXPECT_TRUE(Same(got, st)) << "a refused value leaves the old one";

    // The user picks another day: the time of day stays.
    auto* edit = plat::WidgetOf(date.m_hWnd)->findChild<QDateTimeEdit*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    // Set on the Qt editor, this counts as a change by the user and is notified. The time 13:45:30
    // must survive although the format shows only the date.
    edit->setDate(QDate(2027, 1, 15));
    ASSERT_EQ(parent_.dateChanges.size(), 1u);
    EXPECT_EQ(parent_.dateChanges[0].nmhdr.idFrom, 2019u);
    EXPECT_EQ(parent_.dateChanges[0].dwFlags, static_cast<DWORD>(GDT_VALID));
    EXPECT_TRUE(Same(parent_.dateChanges[0].st, Make(2027, 1, 15, 13, 45, 30)));
    date.GetTime(&got);
    EXPECT_TRUE(Same(got, Make(2027, 1, 15, 13, 45, 30)));

    // CTime in and out, and data exchange.
    CTime t(2026, 3, 4, 5, 6, 7);
    ASSERT_TRUE(date.SetTime(t));
    CTime back;
    EXPECT_EQ(date.GetTime(back), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(back, t);
    CTime exchanged(2025, 6, 7, 8, 9, 10);
    // FALSE moves the variable into the control and TRUE moves the control's value into the
    // variable. The value differs from the one set before, so a transfer that did nothing would
    // fail.
    CDataExchange toCtl(&parent_, FALSE);
    DDX_DateTimeCtrl(&toCtl, 2019, exchanged);
    CTime fromCtl;
    CDataExchange fromDlg(&parent_, TRUE);
    DDX_DateTimeCtrl(&fromDlg, 2019, fromCtl);
    EXPECT_EQ(fromCtl, exchanged);

    // A format of its own.
    date.SetTime(&st);
    // The marker tt becomes AP in Qt's format, while the quoted slashes stay as they are. Only the
    // first 16 characters are compared below, which leaves out the AM/PM text.
    EXPECT_TRUE(date.SetFormat("yyyy'/'MM'/'dd HH:mm tt"));
    EXPECT_EQ(edit->displayFormat(), QStringLiteral("yyyy'/'MM'/'dd HH:mm AP"));
    EXPECT_EQ(edit->text().left(16), QStringLiteral("2026/12/01 13:45"));
    date.SetFormat(nullptr);
    EXPECT_EQ(edit->displayFormat(), QStringLiteral("yyyy-MM-dd"));
}

TEST_F(More, TimePickerChangesOnlyTheTimeOfDay) {
    CDateTimeCtrl time;
    ASSERT_TRUE(
        time.Create(WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, RECT{10, 40, 150, 65}, &parent_, 2032));
    SYSTEMTIME st = Make(2026, 12, 1, 13, 45, 30);
    time.SetTime(&st);
    auto* edit = plat::WidgetOf(time.m_hWnd)->findChild<QDateTimeEdit*>();
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->calendarPopup());
    // Only the time is edited, so the date of 1 December 2026 must come back with 08:05:00.
    edit->setTime(QTime(8, 5, 0));
    ASSERT_EQ(parent_.dateChanges.size(), 1u);
    SYSTEMTIME got{};
    time.GetTime(&got);
    EXPECT_TRUE(Same(got, Make(2026, 12, 1, 8, 5, 0)));
}

} // namespace
