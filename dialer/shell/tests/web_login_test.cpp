// The web-service login dialog and loop, the service pages, MD5.
#include "shell/WebLogin.h"
#include "shell/tests/shell_dialogs_fixture.h"

#include "res/resource.h"

#include "plat/files.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/shell.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

// Checks the MD5 helpers, the addresses and pages through which the program reaches its web
// service, and the login loop. A shell-execute sink stands in for the desktop browser: it records
// what would be opened, and its return value decides whether the start counts as a success. Form
// data go through a page file, whose content, permissions, lifetime and removal are followed on
// the disk. The login loop blocks while its dialog is up, so a timer works the dialog from inside
// it.
std::string Hex(const char* text) {
    return MD5HexString(text, std::strlen(text));
}

class WebLoginTest : public ShellDialogTest {
protected:
    // Runs the loop; act(dialog) runs once, when the first login dialog is up and shown.
    // The login dialog is the active window that holds the user-id edit.
    int RunLoop(const std::function<void(HWND)>& act, int* shown = nullptr) {
        int count = 0;
        // WebLoginLoop does not return while the dialog is open, but its message loop still serves
        // timers, so the tick is where the test gets its turn.
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND dlg = ::GetActiveWindow();
            if (count || !dlg || !::GetDlgItem(dlg, IDC_WEB_USER_ID) || !::IsWindowVisible(dlg))
                return;
            // Counted before act runs: act may pump messages, and a tick arriving then would
            // otherwise start it a second time.
            ++count;
            act(dlg);
        });
        timer.start();
        int r = WebLoginLoop();
        if (shown) *shown = count;
        return r;
    }
};

} // namespace

TEST(Md5Test, Rfc1321Vectors) {
    // The last two texts, of 62 and 80 bytes, do not fit one 64-byte block together with the
    // padding byte and the 8-byte length (62 + 9 = 71, 80 + 9 = 89), so they cover the step from
    // one block to the next.
    struct {
        const char* text;
        const char* hex;
    } table[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto t : table)
        EXPECT_EQ(Hex(t.text), t.hex) << t.text;
    // 16 bytes of state, 8 of bit count and a 64-byte block make 88. Words wider than 32 bits
    // would make it larger.
    EXPECT_EQ(MD5ContextSize(), 88u);
    BYTE digest[16];
    MD5Digest(digest, "abc", 3);
    // The raw digest must agree with the hex text for "abc" above, which begins with 90 and ends
    // with 72.
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
}

TEST(Md5Test, HexTextIsOneStaticBufferTheNextCallOverwrites) {
    const char* first = MD5HexString("a", 1);
    // The text has to be copied before the next call, since first then points at the new digest.
    std::string copy = first;
    const char* second = MD5HexString("abc", 3);
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string(first), copy);
    EXPECT_EQ(std::strlen(second), 32u);
}

// An id holding "&groupid=" must stay inside its own parameter: the ampersand becomes %26, the
// equals sign %3D and the space %20, so the query keeps its single groupid. Bytes above ASCII are
// escaped one by one, which turns a two-byte character into two escapes.
TEST(WebPagesTest, ModifyPageQueryEscapesTheUserId) {
    EXPECT_EQ(std::string(ModifyInfoUrl("")),
              "http://localhost/zdlservice/modifyinfo.php?userid=&groupid=quillon");
    EXPECT_EQ(std::string(ModifyInfoUrl("kim&groupid=x y")),
              "http://localhost/zdlservice/modifyinfo.php?userid=kim%26groupid%3Dx%20y&groupid="
              "quillon");
    EXPECT_EQ(std::string(UrlEscape("A-z_0.~\xb0\xa1")), "A-z_0.~%B0%A1");
    // Filled beforehand, so that an empty form is seen to clear the vector and not merely to leave
    // it alone.
    std::vector<BYTE> post{1, 2};
    EXPECT_EQ(WebFormPoster::MakePostData("", &post), S_OK);
    EXPECT_TRUE(post.empty());
    EXPECT_EQ(WebFormPoster::MakePostData("a=1", &post), S_OK);
    EXPECT_EQ(post, (std::vector<BYTE>{'a', '=', '1'}));
    // A missing output vector gives a failing HRESULT, which is negative.
    EXPECT_LT(WebFormPoster::MakePostData("a", nullptr), 0);
}

TEST_F(WebLoginTest, PagesOpenInTheDesktopBrowserOnlyAsWebAddresses) {
    std::vector<std::string> opened;
    // ShellExecute reports success by a value above 32; 42 therefore counts as a started browser,
    // and the 2 used further down as an error.
    plat::SetShellExecuteSink([&](const plat::ShellExecuteCall& c) {
        opened.push_back(c.operation + " " + c.file);
        return 42;
    });
    plat::MessageBoxRecorder boxes;
    WebFormPoster poster;
    EXPECT_TRUE(poster.PostForm("https://svc.example/zdlservice/register.php", ""));
    EXPECT_FALSE(poster.PostForm("calc.exe", "")) << "not a web address";
    EXPECT_FALSE(poster.PostForm("file:///etc/passwd", "a=1")) << "not a web address";
    EXPECT_EQ(opened,
              (std::vector<std::string>{"open https://svc.example/zdlservice/register.php"}));
    // One box for each refused address. Neither reached the sink, as the list of opened pages
    // shows.
    EXPECT_EQ(boxes.Count(), 2u);

    // A modify-info button click opens the page for the user.
    g_Config.m_strUserID = "lee";
    CModifyInfoButton button;
    ASSERT_TRUE(button.Create("Modify", CRect(0, 0, 60, 20), &host.wnd, 3000));
    // The button acts on a full click, so both the press and the release are sent, at a point
    // inside its 60 by 20 area.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1],
              "open http://localhost/zdlservice/modifyinfo.php?userid=lee&groupid=quillon");
    g_Config.m_strUserID.Empty();

    // A failing browser start is told.
    plat::SetShellExecuteSink([](const plat::ShellExecuteCall&) { return 2; });
    EXPECT_FALSE(poster.PostForm("http://svc.example/", ""));
    EXPECT_EQ(boxes.Calls().back().text, "Cannot invoke Internet Explorer: 0x00000002");
    plat::SetShellExecuteSink(nullptr);
}

// Form data reach the browser as a page of the user's own that posts them by itself: every
// pair a hidden field, every text escaped, the page private and removed once read.
TEST_F(WebLoginTest, FormDataArePostedByAPrivatePageHandedToTheBrowser) {
    struct Handed {
        std::string operation, file, html;
        unsigned mode = 0, folderMode = 0;
    };
    std::vector<Handed> handed;
    int answer = 42;
    plat::SetShellExecuteSink([&](const plat::ShellExecuteCall& c) {
        // The page is read and its permissions are taken inside the sink, at the moment the
        // browser would get it; when the start fails, the page is gone by the time PostForm
        // returns.
        Handed h{c.operation, c.file, "", 0, 0};
        const std::string host = plat::ToHostPath(c.file);
        std::ifstream in(host, std::ios::binary);
        h.html.assign(std::istreambuf_iterator<char>(in), {});
        struct stat st {};
        if (::stat(host.c_str(), &st) == 0) h.mode = st.st_mode & 0777;
        if (::stat(fs::path(host).parent_path().c_str(), &st) == 0)
            h.folderMode = st.st_mode & 0777;
        handed.push_back(h);
        return answer;
    });
    plat::MessageBoxRecorder boxes;
    WebFormPoster poster;
    // The data are decoded first and then escaped for HTML. In note, %3Cb%3E becomes <b> and each
    // plus a space, and the page then holds &lt;b&gt;. A name without an equals sign, such as
    // flag, gives a field with an empty value.
    ASSERT_TRUE(poster.Post("https://svc.example/login.php?a=1&b=<2>",
                            "CONTENT-TYPE: application/x-www-form-urlencoded\r\n",
                            "user=kim&note=%3Cb%3E+%22hi%22+%26+'x'&&flag&name=%B0%A1"));
    ASSERT_EQ(handed.size(), 1u);
    const Handed& page = handed[0];
    EXPECT_EQ(page.operation, "open");
    EXPECT_EQ(page.file.rfind(std::string(FormPostPageFolder()) + "\\", 0), 0u) << page.file;
    // The page holds what the user typed, so only its owner may read it, and only the owner may
    // enter its folder.
    EXPECT_EQ(page.mode, 0600u);
    EXPECT_EQ(page.folderMode, 0700u);
    for (const char* part : {
             "<meta charset=\"euc-kr\">",
             "<body onload=\"document.forms[0].submit()\">",
             "<form method=\"post\" action=\"https://svc.example/login.php?a=1&amp;b=&lt;2&gt;\" "
             "enctype=\"application/x-www-form-urlencoded\">",
             "<input type=\"hidden\" name=\"user\" value=\"kim\">",
             "<input type=\"hidden\" name=\"note\" value=\"&lt;b&gt; &quot;hi&quot; &amp; 'x'\">",
             "<input type=\"hidden\" name=\"flag\" value=\"\">",
             "<input type=\"hidden\" name=\"name\" value=\"\xb0\xa1\">",
         })
        EXPECT_NE(page.html.find(part), std::string::npos) << part << "\n" << page.html;
    EXPECT_EQ(page.html.find("<b>"), std::string::npos);
    // Four fields: the empty pair between "&&" makes none.
    std::size_t fields = 0;
    for (std::size_t at = page.html.find("type=\"hidden\""); at != std::string::npos;
         at = page.html.find("type=\"hidden\"", at + 1))
        ++fields;
    EXPECT_EQ(fields, 4u);

    // The page stays while the browser may still read it, then goes.
    const std::string host = plat::ToHostPath(page.file);
    // Tests the lifetime to the millisecond: the page is still there one before the end and gone
    // at the end.
    clock->Advance(kFormPostPageLifetimeMs - 1);
    EXPECT_TRUE(fs::exists(host));
    clock->Advance(1);
    EXPECT_FALSE(fs::exists(host));

    // A browser that cannot be started: told, and the page removed at once.
    answer = 2;
    EXPECT_FALSE(poster.PostForm("http://svc.example/", "a=1"));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_FALSE(fs::exists(plat::ToHostPath(handed[1].file)));
    EXPECT_EQ(boxes.Calls().back().text, "Cannot invoke Internet Explorer: 0x00000002");
    // The sink refers to this test's local variables, so it is taken out before they go.
    plat::SetShellExecuteSink(nullptr);
}

// What a killed run left is removed at the next: pages of processes that are gone and this
// process's own that it no longer holds, by the names pages are written under only.
TEST_F(WebLoginTest, PagesLeftByARunThatEndedWithoutRemovingThemGoAtTheNext) {
    const fs::path folder = plat::ToHostPath(FormPostPageFolder().GetString());
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const std::string mine = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    // A page's name carries the process id and a number. 999999999 lies above the largest id Linux
    // gives out, so no such process can exist, while process 1 is running on a live system.
    const Case cases[] = {
        {"Post_999999999_3.html", true},      // a process that is gone
        {"Post_" + mine + "_777.html", true}, // this process's, not held
        {"Post_1_1.html", false},             // a process that runs
        {"Post_999999999_3.html.txt", false}, // not a page's name
        {"notes.html", false},
    };
    for (const Case& c : cases)
        std::ofstream(folder / c.name) << "<html></html>";
    // This page carries the same process id as the _777 one, so the id alone cannot decide: what
    // saves it is that the process still holds it.
    const CString held = WriteFormPostPage("https://svc.example/", {'a', '=', '1'});
    ASSERT_FALSE(held.IsEmpty());
    RemoveLeftFormPostPages();
    EXPECT_TRUE(fs::exists(plat::ToHostPath(held.GetString()))) << "a page still held stays";
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    RemoveFormPostPage(held);
}

// A page that cannot be written whole is removed and its descriptor closed.
TEST_F(WebLoginTest, APageThatCannotBeWrittenWholeLeavesNoOpenDescriptor) {
    // Counts this process's open descriptors by the file name each one links to. The error code
    // takes up links that cannot be read, which then simply do not match.
    auto pageDescriptors = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(e.path(), ec).filename().string().rfind("Post_", 0) == 0) ++n;
        }
        return n;
    };
    const std::vector<BYTE> post(4096, 'a');
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it leaves the write to fail, and that is the path under test: the 4096 bytes of data alone
    // exceed the limit of 100.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100; // the write stops short of the page
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const CString page = WriteFormPostPage("https://svc.example/", post);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal's handling are back to normal before the checks, so a failure can
    // still be reported to a file.
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(page.IsEmpty());
    EXPECT_EQ(pageDescriptors(), 0);
    for (const auto& e : fs::directory_iterator(plat::ToHostPath(FormPostPageFolder().GetString())))
        ADD_FAILURE() << "left: " << e.path();
}

// Close button, WM_CLOSE and Esc end the loop with 4 and no message; Enter and the login

// The registration button opens the service's registration page and leaves the dialog open.
TEST_F(WebLoginTest, RegistrationOpensTheServicePage) {
    std::vector<std::string> opened;
    plat::SetShellExecuteSink([&](const plat::ShellExecuteCall& c) {
        opened.push_back(c.file);
        return 42;
    });
    bool openAfter = false;
    int r = RunLoop([&](HWND d) {
        ::SendMessageA(::GetDlgItem(d, 10005), BM_CLICK, 0, 0);
        // A modal dialog can be marked as ended while its window still exists, so both are asked.
        // The WM_CLOSE that follows is what lets RunLoop return.
        openAfter = ::IsWindow(d) && !plat::DialogEnded(d);
        ::SendMessageA(d, WM_CLOSE, 0, 0);
    });
    plat::SetShellExecuteSink(nullptr);
    EXPECT_EQ(r, 4);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(opened, std::vector<std::string>{"http://localhost/zdlservice/register.php"});
}
// button leave the dialog open.
TEST_F(WebLoginTest, LoopEndsWhenTheDialogIsClosed) {
    // The dialog must show these stored values when it opens: the id in the edit and the first box
    // checked.
    g_Config.m_strUserID = "kim";
    g_Config.m_bLoginCheck1 = 1;
    g_Config.m_bLoginCheck2 = 0;
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    } table[] = {
        {"close button", [](HWND d) { ::SendMessageA(::GetDlgItem(d, 9999), BM_CLICK, 0, 0); }},
        {"WM_CLOSE", [](HWND d) { ::SendMessageA(d, WM_CLOSE, 0, 0); }},
        {"Esc",
         [](HWND d) {
             ::PostMessageA(::GetDlgItem(d, IDC_WEB_USER_ID), WM_KEYDOWN, VK_ESCAPE, 0);
         }},
    };
    for (const Case& c : table) {
        // A new recorder for each case, so the count of boxes below belongs to this way of closing
        // alone.
        plat::MessageBoxRecorder boxes;
        std::string id;
        UINT check1 = 9;
        bool openAfterEnter = false;
        QImage shot;
        int shown = 0;
        int r = RunLoop(
            [&](HWND d) {
                char buf[64] = {};
                ::GetDlgItemTextA(d, IDC_WEB_USER_ID, buf, sizeof buf);
                id = buf;
                check1 = ::IsDlgButtonChecked(d, IDC_LOGIN_CHECK1);
                ::SendMessageA(::GetDlgItem(d, 10006), BM_CLICK, 0, 0);
                ::PostMessageA(::GetDlgItem(d, IDC_WEB_USER_ID), WM_KEYDOWN, VK_RETURN, 0);
                // Enter was only posted, so it must be taken from the queue before the dialog is
                // asked whether it is still open.
                plat::PumpPendingMessages();
                openAfterEnter = ::IsWindow(d) && !plat::DialogEnded(d);
                if (std::string(c.name) == "Esc") shot = Screenshot(d, "web_login");
                c.close(d);
            },
            &shown);
        EXPECT_EQ(r, 4) << c.name;
        EXPECT_EQ(shown, 1) << c.name;
        EXPECT_EQ(boxes.Count(), 0u) << c.name;
        EXPECT_EQ(id, "kim") << c.name;
        EXPECT_EQ(check1, 1u) << c.name;
        EXPECT_TRUE(openAfterEnter) << c.name;
        // Only the Esc case takes a picture; for the others the image stays null and is passed
        // over.
        if (!shot.isNull()) {
            EXPECT_EQ(shot.size(), QSize(190, 190));
            EXPECT_LT(shot.pixelColor(100, 8).red(), 120) << "the picture's title band";
        }
    }
    g_Config.m_strUserID.Empty();
}
