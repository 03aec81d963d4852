// Pasting into edit controls: only text is taken from the clipboard, nothing when it holds
// none, and an edit with a limit takes what fits.
#include "plat/ui/control_classes.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

#include <string>

namespace {

enum class Clip { Empty, NoText, Text };

void FillClipboard(Clip c, const QString& text = QString()) {
    QClipboard* cb = QGuiApplication::clipboard();
    cb->clear();
    if (c == Clip::Empty) {
        cb->setMimeData(new QMimeData); // as the desktop's clipboard when nobody owns it
    } else if (c == Clip::NoText) {
        auto* md = new QMimeData;
        md->setData("image/png", QByteArray("\x89PNG\r\n\x1a\n", 8));
        cb->setMimeData(md);
    } else if (c == Clip::Text) {
        cb->setText(text);
    }
}

std::string Text(HWND h) {
    char buf[1024] = "";
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

class EditPaste : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { plat::EnsureUiApplication(); }
    void SetUp() override {
        DWORD style = WS_POPUP | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
        if (GetParam()) style |= ES_MULTILINE | ES_WANTRETURN;
        edit_ = CreateWindowExA(0, "Edit", "ab", style, 10, 10, 200, 60, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(edit_, nullptr);
        SendMessageA(edit_, EM_SETSEL, 2, 2);
    }
    void TearDown() override {
        DestroyWindow(edit_);
        QGuiApplication::clipboard()->clear();
    }
    QWidget* Inner() {
        QWidget* face = plat::WidgetOf(edit_);
        if (auto* m = face->findChild<QPlainTextEdit*>()) return m;
        return face->findChild<QLineEdit*>();
    }
    // ctrl+v and shift+Insert, as a person presses them.
    void PressPaste(bool ctrlV) {
        QWidget* w = Inner();
        const int key = ctrlV ? Qt::Key_V : Qt::Key_Insert;
        const auto mods = ctrlV ? Qt::ControlModifier : Qt::ShiftModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(w, &release);
        plat::PumpPendingMessages();
    }
    HWND edit_ = nullptr;
};

TEST_P(EditPaste, EmptyOrTextlessClipboardPastesNothingByKeyOrMessage) {
    for (Clip c : {Clip::Empty, Clip::NoText}) {
        FillClipboard(c);
        SendMessageA(edit_, WM_PASTE, 0, 0);
        PressPaste(true);
        PressPaste(false);
        EXPECT_EQ(Text(edit_), "ab") << static_cast<int>(c);
    }
}

TEST_P(EditPaste, TextIsPastedAtTheCaretByKeyAndMessage) {
    FillClipboard(Clip::Text, "xy");
    SendMessageA(edit_, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit_), "abxy");
    PressPaste(true);
    EXPECT_EQ(Text(edit_), "abxyxy");
    PressPaste(false);
    EXPECT_EQ(Text(edit_), "abxyxyxy");
}

// A limit counts bytes of the code page: a paste longer than the room left takes what fits,
// never half a character, and a full edit takes nothing.
TEST_P(EditPaste, PasteLongerThanTheLimitTakesWhatFits) {
    SendMessageA(edit_, EM_LIMITTEXT, 7, 0);
    SendMessageA(edit_, EM_SETSEL, 1, 1);
    FillClipboard(Clip::Text, QString::fromUtf8("1한2345"));
    SendMessageA(edit_, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit_), "a1\xc7\xd1"
                           "23b");
    DWORD a = 0, b = 0;
    SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 6u) << "the caret follows what was pasted";
    EXPECT_EQ(b, 6u);
    SendMessageA(edit_, EM_SETSEL, 0, 0);
    PressPaste(true);
    EXPECT_EQ(Text(edit_), "a1\xc7\xd1"
                           "23b")
        << "full: nothing more";
    // A Hangul syllable (two bytes) does not fit into the one byte left.
    SetWindowTextA(edit_, "abcdef");
    SendMessageA(edit_, EM_SETSEL, 6, 6);
    FillClipboard(Clip::Text, QString::fromUtf8("한x"));
    SendMessageA(edit_, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit_), "abcdef");
    // Over a selection: the selection goes, the room it leaves is taken.
    SendMessageA(edit_, EM_SETSEL, 0, 6);
    FillClipboard(Clip::Text, "0123456789");
    SendMessageA(edit_, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit_), "0123456");
}

INSTANTIATE_TEST_SUITE_P(SingleAndMultiLine, EditPaste, ::testing::Bool());

} // namespace
