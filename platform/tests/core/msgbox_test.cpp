/*
 * Checks who answers a message box, and the texts FormatMessageA builds. A MessageBoxRecorder in
 * scope answers first, then an installed presenter; with neither, the text goes to stderr and the
 * default button is returned. The presenter outlasts a test unless it is put back, and the
 * default-button test counts on none being installed.
 */
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/msgbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

TEST(MessageBox, ResponderAnswersAndRecordsAndWinsOverThePresenter) {
    int presented = 0;
    auto previous = plat::SetMessageBoxPresenter([&](const plat::MessageBoxCall&) {
        ++presented;
        // An MB_OK box has no Cancel button, so IDCANCEL from such a box can only have come from
        // this presenter.
        return IDCANCEL;
    });
    {
        plat::MessageBoxRecorder rec;
        // The answer serves one box. The second has none waiting and gets its default button,
        // which MB_DEFBUTTON2 makes Cancel.
        rec.Answer(IDNO);
        HWND owner = reinterpret_cast<HWND>(0x1234);
        EXPECT_EQ(MessageBoxA(owner, "Delete?", "Kevlon", MB_YESNO | MB_ICONQUESTION), IDNO);
        EXPECT_EQ(MessageBoxA(nullptr, "Saved", nullptr, MB_OKCANCEL | MB_DEFBUTTON2),
                  IDCANCEL); // default button
        plat::SetMessageBoxAppTitle("Kevlon");
        EXPECT_EQ(AfxMessageBox("Log not created!!"), IDOK);
        int fromThread = 0;
        // A box raised on another thread reaches the same recorder and is the fourth call counted
        // below.
        std::thread([&] { fromThread = MessageBoxA(nullptr, "worker", "W", MB_OK); }).join();
        EXPECT_EQ(fromThread, IDOK);

        const auto calls = rec.Calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].owner, owner);
        EXPECT_EQ(calls[0].text, "Delete?");
        EXPECT_EQ(calls[0].caption, "Kevlon");
        EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        // The second box passed a null caption, which is recorded as "Error".
        EXPECT_EQ(calls[1].caption, "Error");
        EXPECT_EQ(calls[2].caption, "Kevlon");
        EXPECT_EQ(calls[2].text, "Log not created!!");

        rec.answer = [](const plat::MessageBoxCall& c) {
            return c.text == "Retry?" ? IDRETRY : IDCANCEL;
        };
        EXPECT_EQ(MessageBoxA(nullptr, "Retry?", "x", MB_RETRYCANCEL), IDRETRY);
    }
    EXPECT_EQ(presented, 0);
    // Without a responder the presenter shows it.
    EXPECT_EQ(MessageBoxA(nullptr, "shown", "x", MB_OK), IDCANCEL);
    EXPECT_EQ(presented, 1);
    // The presenter refers to the local counter, so it must not stay installed after the test.
    plat::SetMessageBoxPresenter(previous);
}

TEST(MessageBox, DefaultButtons) {
    EXPECT_EQ(plat::MessageBoxDefaultButton(MB_OK), IDOK);
    EXPECT_EQ(plat::MessageBoxDefaultButton(MB_YESNO), IDYES);
    EXPECT_EQ(plat::MessageBoxDefaultButton(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(plat::MessageBoxDefaultButton(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    // MB_OK has a single button, so asking for the third falls back to OK.
    EXPECT_EQ(plat::MessageBoxDefaultButton(MB_OK | MB_DEFBUTTON3), IDOK);
    // Nothing installed: stderr and the default button.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "cap", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cap: text\n");
}

TEST(SystemMessages, TextsEndWithCrLf) {
    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread "
                                  "exit or an application request.\r\n"},
        {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    };
    for (const auto& c : cases) {
        LPSTR text = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a
        // pointer that receives the text, hence the cast; the caller frees it with LocalFree. The
        // returned length leaves out the terminating null.
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, c.code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                       reinterpret_cast<LPSTR>(&text), 0, nullptr);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_EQ(n, std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(LocalFree(text), nullptr);
    }
    char buf[8];
    // The text is 19 characters plus the null and does not fit in 8 bytes: the call returns 0
    // instead of a shortened text.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf,
                             sizeof(buf), nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12344, 0, buf, sizeof(buf), nullptr),
        0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    plat::RegisterMessageText(0x12345, "Own text.\r\n");
    char own[64];
    // Nine characters of text plus CR and LF make 11.
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345, 0, own, sizeof(own), nullptr),
        11u);
}

namespace {
// FormatMessageA takes the address of a va_list, which only a variadic function can build from a
// call's arguments.
DWORD FormatVa(char* out, DWORD size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, fmt, 0, 0, out, size, &ap);
    va_end(ap);
    return n;
}
} // namespace

TEST(SystemMessages, InsertsFromStrings) {
    char out[128];
    // Inserts are picked by number, not by order; !d! gives a printf format, %% a percent sign and
    // %n a CR LF.
    FormatVa(out, sizeof(out), "%2 then %1, %3!d! items%%%n", "one", "two", 42);
    EXPECT_STREQ(out, "two then one, 42 items%\r\n");
    // In array form each insert is one pointer-sized word, so a string pointer and a number can
    // share the array. %0 ends the message, which drops " cut".
    DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>("COM3"), 7};
    FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1:%2!u!%0 cut", 0,
                   0, out, sizeof(out), reinterpret_cast<va_list*>(array));
    EXPECT_STREQ(out, "COM3:7");
    // Inserts are left as written, so the null argument list is not needed.
    FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, "keep %1", 0, 0, out,
                   sizeof(out), nullptr);
    EXPECT_STREQ(out, "keep %1");
}
