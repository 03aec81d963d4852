// The compose window without the modem: counter and 320-byte cap, rewrite, pager mode,
// the picker, the keys it ignores, and its picture.
#include "messages/tests/msg_fixture.h"

#include "plat/ui/ui_app.h"

#include <QPlainTextEdit>

using namespace msgtest;

namespace {

// Runs the compose dialog as a real window, calling its handlers directly and reading the outcome
// back from its controls. Initial texts and flags are set on the dialog before it is opened,
// because opening is what puts them into the fields. Type fills the text control and then runs the
// change handler, which applies the byte cap and rewrites the counter; Text reads a control back
// by its id. The host window, the store and the recorder of message boxes come from the base
// fixture.
class Compose : public MsgTest {
protected:
    void TearDown() override {
        // The dialog goes before the base destroys the host window it was created on. A test that
        // did not get as far as opening it has no handle to destroy.
        if (dlg.m_hWnd) dlg.DestroyWindow();
        // The picker hook is a global, so a test that set it must not leave it behind for the next
        // one.
        g_pfnAddressPicker = nullptr;
        MsgTest::TearDown();
    }
    void Open() {
        ASSERT_TRUE(dlg.Create(&host));
        dlg.ShowWindow(SW_SHOW);
        Pump();
    }
    void Type(const std::string& text) {
        dlg.SetDlgItemText(IDC_SEND_TEXT, text.c_str());
        dlg.OnTextChanged();
    }
    std::string Text(int id) {
        CString s;
        dlg.GetDlgItemText(id, s);
        return s.Str();
    }
    // The width the control's text takes on one line with the control's font, and its own.
    std::pair<int, int> TextWidth(int id) {
        HWND c = dlg.GetDlgItem(id)->m_hWnd;
        const std::string text = Text(id);
        HDC dc = GetDC(c);
        // A fresh device context holds the system font, so the control's own font is selected
        // before measuring, and the old one is put back before the release.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
        RECT calc{0, 0, 0, 0}, rc{};
        // DT_CALCRECT measures without drawing, and DT_NOPREFIX keeps an ampersand from being
        // taken as an underline mark and dropped from the width.
        DrawTextA(dc, text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(c, dc);
        GetClientRect(c, &rc);
        return {calc.right - calc.left, rc.right};
    }
    CSendMT dlg{nullptr};
};

// A picker leaves its choice in g_Config.m_strRecipient and returns IDOK; the dialog takes the
// names from there.
INT_PTR PickTwo(CWnd*) {
    g_Config.m_strRecipient = "Kim;Lee";
    return IDOK;
}

} // namespace

TEST_F(Compose, CounterShowsBytesAndParts) {
    Open();
    EXPECT_EQ(Text(IDC_SEND_COUNTER), "0 bytes / 1 msg");
    // The second part begins at byte 161, and 320 bytes still make two parts.
    struct Case {
        std::string text;
        const char* counter;
    } cases[] = {
        {std::string(160, 'a'), "160 bytes / 1 msg"},
        {std::string(161, 'a'), "161 bytes / 2 msg"},
        {std::string(320, 'a'), "320 bytes / 2 msg"},
        {"a\r\nb", "3 bytes / 1 msg"},           // a line break counts one
        {"\xc7\xd1\xb1\xdb", "4 bytes / 1 msg"}, // two Hangul syllables
    };
    for (const Case& c : cases) {
        Type(c.text);
        EXPECT_EQ(Text(IDC_SEND_COUNTER), c.counter) << c.text;
        auto [need, room] = TextWidth(IDC_SEND_COUNTER);
        EXPECT_LE(need, room) << c.counter;
    }
    // The longest case is exactly 320 bytes, which is within the cap and so raises no message.
    EXPECT_EQ(boxes.Count(), 0u);
}

// Text the code page cannot hold (an emoji) shows as the '?' that is counted and sent.
TEST_F(Compose, WhatTheCodePageCannotHoldShowsAsWhatIsCounted) {
    Open();
    // The emoji goes in through the Qt editor itself, since SetDlgItemText takes code page bytes
    // and could not carry it.
    auto* edit =
        plat::WidgetOf(dlg.GetDlgItem(IDC_SEND_TEXT)->m_hWnd)->findChild<QPlainTextEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->insertPlainText(QString::fromUtf8("Hi \xF0\x9F\x98\x80 there"));
    Pump();
    EXPECT_EQ(edit->toPlainText(), "Hi ? there");
    EXPECT_EQ(Text(IDC_SEND_TEXT), "Hi ? there");
    EXPECT_EQ(Text(IDC_SEND_COUNTER), "10 bytes / 1 msg");
}

TEST_F(Compose, TextBeyond320BytesIsCutOnce) {
    Open();
    // 321 bytes in all: the one byte over the cap is the last b, so 20 of the 21 remain and the
    // front of the text is untouched.
    Type(std::string(300, 'a') + std::string(21, 'b'));
    EXPECT_EQ(Text(IDC_SEND_TEXT), std::string(300, 'a') + std::string(20, 'b'));
    EXPECT_EQ(dlg.m_nCharCount, 320);
    EXPECT_EQ(Text(IDC_SEND_COUNTER), "320 bytes / 2 msg");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "320 characters limit exceeded");
}

TEST_F(Compose, RewritePagerAndInitialFields) {
    dlg.m_strInitialText = "hello";
    dlg.m_strInitialRecipients = "0101234";
    g_Config.m_strRecipient = "not read on opening";
    Open();
    EXPECT_EQ(Text(IDC_SEND_TEXT), "hello");
    EXPECT_EQ(Text(IDC_SEND_RECIPIENTS), "0101234");
    EXPECT_EQ(Text(IDC_SEND_COUNTER), "5 bytes / 1 msg");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_SEND_NORMAL), static_cast<UINT>(BST_CHECKED));

    // CheckDlgButton changes the mark without sending a click, so the handler has to be run by
    // hand. Pager mode disables the text but must not clear it.
    dlg.CheckDlgButton(IDC_SEND_PAGER, BST_CHECKED);
    dlg.OnPagerMsg();
    EXPECT_FALSE(dlg.GetDlgItem(IDC_SEND_TEXT)->IsWindowEnabled());
    EXPECT_EQ(Text(IDC_SEND_TEXT), "hello");
    dlg.CheckDlgButton(IDC_SEND_PAGER, BST_UNCHECKED);
    dlg.OnPagerMsg();
    EXPECT_TRUE(dlg.GetDlgItem(IDC_SEND_TEXT)->IsWindowEnabled());

    dlg.OnRewrite();
    EXPECT_EQ(Text(IDC_SEND_TEXT), "");
    EXPECT_EQ(Text(IDC_SEND_COUNTER), "0 bytes / 1 msg");
}

TEST_F(Compose, PickerJoinsRecipientsWithOneSeparator) {
    g_pfnAddressPicker = PickTwo;
    Open();
    dlg.OnAddressBook();
    EXPECT_EQ(Text(IDC_SEND_RECIPIENTS), "Kim;Lee");
    // A second pick is added to what the field holds, and names already there are not dropped as
    // duplicates.
    dlg.OnAddressBook();
    EXPECT_EQ(Text(IDC_SEND_RECIPIENTS), "Kim;Lee;Kim;Lee");
}

TEST_F(Compose, EscapeAndEnterDoNotClose) {
    Open();
    // TRUE from PreTranslateMessage means the key was consumed and goes no further. Enter reaches
    // a dialog as the IDOK command, which is sent next.
    MSG esc{dlg.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(dlg.PreTranslateMessage(&esc));
    dlg.SendMessage(WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_TRUE(dlg.IsWindowVisible());
    dlg.OnClose();
    EXPECT_FALSE(dlg.IsWindowVisible());
}

TEST_F(Compose, OpenedFromAParentItHidesAndShowsIt) {
    CWnd book;
    ASSERT_TRUE(book.CreateEx(0, "#32770", "Kevlon Address Book", WS_POPUP | WS_VISIBLE, 0, 0, 200,
                              200, nullptr, nullptr));
    CSendMT child(&book);
    // The flag has to be set before Create, as the parent is expected to be hidden as soon as
    // Create returns.
    child.m_bHideParent = 1;
    ASSERT_TRUE(child.Create(&book));
    EXPECT_FALSE(book.IsWindowVisible());
    child.OnClose();
    EXPECT_TRUE(book.IsWindowVisible());
    child.DestroyWindow();
    book.DestroyWindow();
}

TEST_F(Compose, Picture) {
    dlg.m_strInitialRecipients = "\xc8\xab\xb1\xe6\xb5\xbf;010-1234-5678";
    dlg.m_strInitialText = "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4 hello";
    g_Config.SetCallbackNum("01012345678");
    Open();
    CRect rc;
    dlg.GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 220);
    EXPECT_EQ(rc.Height(), 314);
    QImage img(QString::fromStdString(Shot(dlg.m_hWnd, "compose")));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 220);
    // The title band of the skin and the white text area.
    EXPECT_EQ(img.pixelColor(100, 5), QColor(62, 84, 122));
    EXPECT_EQ(img.pixelColor(100, 200), QColor(255, 255, 255));
}
