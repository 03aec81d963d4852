// An edit holds what the ANSI code page holds: a character typed or pasted that the code
// page cannot hold shows as the '?' the program reads, so what a person sees is what the
// program counts and sends.
#include "kev/parent_window.h"
#include "plat/ui/controls.h"
#include "plat/ui/ui_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

namespace {

std::string TextOf(HWND edit) {
    char buf[64] = {};
    GetWindowTextA(edit, buf, sizeof buf);
    return buf;
}

void Type(QWidget* w, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    plat::PumpPendingMessages();
}

class EditCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = kev::CreateParentWindow("KevEditCpParent");
        ASSERT_TRUE(parent_);
    }
    void TearDown() override {
        if (IsWindow(parent_)) DestroyWindow(parent_);
        plat::PumpPendingMessages();
    }
    HWND Make(DWORD style) {
        return CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 60, parent_,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
    }
    HWND parent_ = nullptr;
};

TEST_F(EditCodePage, TypedOrPastedTextTheCodePageCannotHoldShowsAsTheProgramReadsIt) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // outside CP949
    const QString hangul = QString::fromUtf8("\xED\x95\x9C");    // "han", two bytes in CP949

    HWND single = Make(ES_AUTOHSCROLL);
    ASSERT_TRUE(single);
    auto* line = plat::WidgetOf(single)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->setFocus();
    Type(line, "a");
    Type(line, emoji);
    Type(line, hangul);
    EXPECT_EQ(TextOf(single), "a?\xC7\xD1");
    EXPECT_EQ(line->text(), "a?" + hangul);
    EXPECT_EQ(line->cursorPosition(), 3); // the caret stays behind what was typed

    HWND multi = Make(ES_MULTILINE | ES_WANTRETURN);
    ASSERT_TRUE(multi);
    auto* text = plat::WidgetOf(multi)->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->insertPlainText("x\n" + emoji + emoji + "y"); // as a paste inserts
    plat::PumpPendingMessages();
    EXPECT_EQ(TextOf(multi), "x\r\n??y");
    EXPECT_EQ(text->toPlainText(), "x\n??y");
    EXPECT_EQ(text->textCursor().position(), 5);

    // The program's own texts are left as they are.
    SetWindowTextA(single, "plain ?");
    EXPECT_EQ(TextOf(single), "plain ?");
}

} // namespace
