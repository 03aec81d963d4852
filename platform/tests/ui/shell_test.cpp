// Shell services: ShellExecuteA, sounds, the notification-area icon and file dialogs.
#include "kev/eventually.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Shell calls are made as a program would make them, while sinks and responders take the place of
// the desktop, the sound device and the user. A test installs a sink, makes the call, compares
// what the sink recorded with the value returned, and sets the sink back to nullptr. The sinks
// belong to the process and capture a test's local variables by reference, so they must not
// outlast the test. Tray callbacks take another way: they are messages to the owner window, whose
// procedure stores them in g_tray.
constexpr UINT WM_TRAYICON = WM_USER + 10;
// Global because a window procedure is a plain function and can't capture a test's variables.
// SetUp empties it.
std::vector<std::pair<WPARAM, LPARAM>> g_tray;

// Notes the tray callbacks as pairs of wParam and lParam, and still passes every message on.
LRESULT TrayOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_TRAYICON) g_tray.push_back({w, l});
    return DefWindowProcA(h, m, w, l);
}

// Gives a test an owner window whose procedure records tray callbacks.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        plat::EnsureUiApplication();
        WNDCLASSA wc{};
        wc.lpfnWndProc = TrayOwnerProc;
        wc.lpszClassName = "KevTrayOwner";
        // Must come before the window is created, as CreateWindowExA finds the procedure through
        // the class name.
        RegisterClassA(&wc);
        owner_ = CreateWindowExA(0, "KevTrayOwner", "owner", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
        g_tray.clear();
    }
    void TearDown() override { DestroyWindow(owner_); }
    HWND owner_ = nullptr;
};

TEST_F(Shell, TrayIconAddModifyDeleteAndCallbacksWithoutATray) {
    NOTIFYICONDATAA nid{};
    nid.cbSize = 504;
    nid.hWnd = owner_;
    // The owner window and this number together name the icon in all later calls.
    nid.uID = 128;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAYICON;
    nid.hIcon = nullptr;
    std::strcpy(nid.szTip, "KIRO Linvera Dialer");
    // uFlags tells which fields of the structure count, so this asks for a change of the tip
    // alone.
    nid.uFlags = NIF_TIP;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &nid)) << "nothing to modify yet";
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid)) << "works without a desktop tray";
    // The pair of window and number is taken already, so a second add fails and leaves the first
    // icon.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid)) << "the same icon twice";
    auto st = plat::GetTrayIcon(owner_, 128);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->tip, "KIRO Linvera Dialer");

    // a tip of 200 bytes keeps 127; a double-byte character at the cut is not split
    std::memset(nid.szTip, 'a', 127);
    nid.szTip[127] = 0;
    nid.szTip[126] = '\xb1'; // lead byte as the 127th byte
    nid.uFlags = NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &nid));
    EXPECT_EQ(plat::GetTrayIcon(owner_, 128)->tip, std::string(126, 'a'));

    EXPECT_TRUE(plat::SimulateTrayMouse(owner_, 128, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(plat::SimulateTrayMouse(owner_, 128, WM_RBUTTONUP));
    // The simulated clicks are waiting as messages, and the window procedure sees them only once
    // they are pumped.
    plat::PumpPendingMessages();
    ASSERT_EQ(g_tray.size(), 2u);
    // wParam is the icon's number and lParam the mouse message: 515 is WM_LBUTTONDBLCLK and 517 is
    // WM_RBUTTONUP.
    EXPECT_EQ(g_tray[0], (std::pair<WPARAM, LPARAM>{128, 515}));
    EXPECT_EQ(g_tray[1], (std::pair<WPARAM, LPARAM>{128, 517}));

    nid.uFlags = 0;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    EXPECT_FALSE(plat::GetTrayIcon(owner_, 128));
    // The icon is gone already, so a second delete reports failure.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
}

TEST_F(Shell, ShellExecuteGoesToTheSinkOrFailsForMissingFiles) {
    std::vector<plat::ShellExecuteCall> calls;
    plat::SetShellExecuteSink([&](const plat::ShellExecuteCall& c) {
        calls.push_back(c);
        return 42;
    });
    HINSTANCE r =
        ShellExecuteA(owner_, "open", "http://example.invalid/", nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteA reports success by a value above 32 and errors by smaller ones, so the sink's
    // 42 counts as success.
    EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, "http://example.invalid/");
    // From here the call takes its real path, which finds that the file does not exist.
    plat::SetShellExecuteSink(nullptr);
    r = ShellExecuteA(owner_, "open", "/no/such/file.txt", nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), SE_ERR_FNF);
}

// A program outside the caller's folder is not run, nor handed to the desktop, and an
// address of a scheme other than the web's or mail's is not opened.
TEST_F(Shell, ShellExecuteRunsNoProgramFromElsewhere) {
    const std::filesystem::path dir = plat::MachinePath("bin");
    const std::filesystem::path prog = dir / "prog.sh";
    std::ofstream(prog) << "#!/bin/sh\nexit 0\n";
    // The script may be run by its owner, so the refusals below are due to where it lies and not
    // to its permissions.
    std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
    auto code = [](HINSTANCE r) { return reinterpret_cast<intptr_t>(r); };
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", prog.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    // No verb and a relative name: the program is found through the folder argument and refused
    // all the same.
    EXPECT_EQ(code(ShellExecuteA(owner_, nullptr, "prog.sh", "-x", dir.c_str(), SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    EXPECT_EQ(code(ShellExecuteA(owner_, "edit", prog.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", "ssh://host/", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    // Nor is a document from elsewhere handed to the desktop, nor a mail address.
    const std::filesystem::path doc = dir / "page.html";
    std::ofstream(doc) << "<html></html>";
    std::filesystem::permissions(
        doc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                 std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", doc.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    // The relative form again, so naming the folder separately does not get a document round the
    // rule.
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", "page.html", nullptr, dir.c_str(), SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", "mailto:someone@example.invalid", nullptr, nullptr,
                                 SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
}

// A page of the user's alone (0600 in a folder of the user's alone, in the machine root) is
// handed to the desktop's opener; opened for others or in a folder open to others, it is not.
TEST_F(Shell, ShellExecuteOpensOnlyAPrivatePageOfTheUsersFromOutsideTheProgramFolder) {
    std::vector<plat::ProcessStartCall> started;
    // Records the start and reports success, so no process is run.
    plat::SetProcessStartSink([&](const plat::ProcessStartCall& c) {
        started.push_back(c);
        return true;
    });
    const std::filesystem::path dir = plat::MachinePath("pages");
    std::filesystem::create_directories(dir);
    // Page and folder begin with owner-only permissions, 0600 and 0700. The steps below loosen one
    // at a time.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    plat::SetPrivateDocumentFolder(dir.string());
    const std::filesystem::path page = dir / "post.html";
    std::ofstream(page) << "<html></html>";
    std::filesystem::permissions(page, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    auto code = [](HINSTANCE r) { return reinterpret_cast<intptr_t>(r); };
    EXPECT_GT(code(ShellExecuteA(owner_, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              32);
    ASSERT_EQ(started.size(), 1u);
    // The opener gets the resolved path as its last argument, with links and relative parts
    // removed.
    EXPECT_EQ(started[0].argv.back(), std::filesystem::canonical(page).string());
    std::filesystem::permissions(page, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    // Taken back before the folder is changed, so the next refusal can only come from the folder.
    std::filesystem::permissions(page, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::remove);
    // One bit for the group is enough: 0710 in place of 0700 makes the folder count as open to
    // others.
    std::filesystem::permissions(dir, std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(code(ShellExecuteA(owner_, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_ACCESSDENIED);
    // Still the one start from the first call, so the refused calls never reached the opener.
    EXPECT_EQ(started.size(), 1u);
    plat::SetProcessStartSink(nullptr);
    plat::SetPrivateDocumentFolder("");
}

// Only the folder of private documents gives them out: the user's other private files in the
// machine root (the registry hive, the store) are not handed to the desktop, nor is a page in
// a folder below that folder, nor one while no folder is named.
TEST_F(Shell, ShellExecuteOpensPrivateDocumentsOnlyFromTheirOwnFolder) {
    std::vector<plat::ProcessStartCall> started;
    plat::SetProcessStartSink([&](const plat::ProcessStartCall& c) {
        started.push_back(c);
        return true;
    });
    namespace fs = std::filesystem;
    const fs::path pages = plat::MachinePath("appdata/Kevlon/Pages");
    // Makes a file of mode 0600 in a folder of mode 0700, so each case passes the permission rule
    // and only its place can decide.
    auto privateFile = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        fs::permissions(p.parent_path(), fs::perms::owner_all);
        std::ofstream(p) << "<html></html>";
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        return p;
    };
    const fs::path page = privateFile(pages / "post.html");
    struct Case {
        const char* what;
        fs::path file;
        bool named; // the pages' folder is named
        bool opened;
    };
    // The files are created while this table is built, so they all exist before the first case
    // runs.
    const Case cases[] = {
        {"a page in the folder", page, true, true},
        {"a page while no folder is named", page, false, false},
        {"the registry hive", privateFile(fs::path(plat::MachineRoot()) / "registry.hive"), true,
         false},
        {"the store", privateFile(fs::path(plat::MachinePath("appdata/Kevlon")) / "store.rdb"),
         true, false},
        {"a page below the folder", privateFile(pages / "deeper" / "post.html"), true, false},
    };
    auto code = [](HINSTANCE r) { return reinterpret_cast<intptr_t>(r); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, so the folder named for one does not carry over to the next.
        plat::SetPrivateDocumentFolder(c.named ? pages.string() : std::string());
        started.clear();
        const intptr_t r =
            code(ShellExecuteA(owner_, "open", c.file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (c.opened) {
            EXPECT_GT(r, 32);
            EXPECT_EQ(started.size(), 1u);
        } else {
            EXPECT_EQ(r, SE_ERR_ACCESSDENIED);
            // The return value alone would not show that nothing was started on the way to the
            // refusal.
            EXPECT_TRUE(started.empty());
        }
    }
    plat::SetProcessStartSink(nullptr);
    plat::SetPrivateDocumentFolder("");
}

// The desktop's opener is started by its own path: one planted on PATH never runs.
TEST_F(Shell, ShellExecuteFindsNoOpenerOnPath) {
    const std::filesystem::path dir = plat::MachinePath("planted");
    std::filesystem::create_directories(dir);
    // Exists only if the planted script has run, since all the script does is create it.
    const std::filesystem::path mark = dir / "ran";
    const std::filesystem::path opener = dir / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\n: > '" << mark.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // Copied, because the pointer from getenv may not survive the setenv below.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The pointer also tells an unset variable from an empty one, which decides between setenv and
    // unsetenv at the end.
    const char* browser = std::getenv("BROWSER");
    const std::string oldBrowser = browser ? browser : "";
    ::setenv("PATH", dir.c_str(), 1); // the real opener then finds no tool and ends
    ::setenv("BROWSER", "/bin/true", 1);
    const intptr_t r = reinterpret_cast<intptr_t>(
        ShellExecuteA(owner_, "open", "https://example.invalid/", nullptr, nullptr, SW_SHOWNORMAL));
    // The opener runs as a process of its own, so a trace of it could appear late; a single look
    // right after the call might miss it.
    const bool ran = kev::Eventually([&] { return std::filesystem::exists(mark); }, 300);
    ::setenv("PATH", path.c_str(), 1);
    if (browser)
        ::setenv("BROWSER", oldBrowser.c_str(), 1);
    else
        ::unsetenv("BROWSER");
    // Shows that an opener was started at all; otherwise the missing mark would prove nothing.
    EXPECT_GT(r, 32);
    EXPECT_FALSE(ran);
}

TEST_F(Shell, SoundsGoToTheSinkAndAMissingFileFails) {
    std::vector<plat::SoundCall> calls;
    plat::SetSoundSink([&](const plat::SoundCall& c) {
        calls.push_back(c);
        return TRUE;
    });
    // The sink answers for a file that does not exist here, so the name is not checked while a
    // sink is set.
    EXPECT_TRUE(sndPlaySoundA("C:\\sounds\\new.wav", SND_ASYNC));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, static_cast<UINT>(SND_ASYNC));
    plat::SetSoundSink(nullptr);
    // SND_NODEFAULT rules out the default sound, so nothing is left to play and the call fails.
    EXPECT_FALSE(sndPlaySoundA("/no/such/sound.wav", SND_SYNC | SND_NODEFAULT));
}

// A 16-bit mono wave file of n frames at 8000 Hz.
void WriteWave(const std::filesystem::path& p, std::uint32_t n) {
    std::ofstream f(p, std::ios::binary);
    // Wave files store the low byte first: 8000 is 0x1F40 and is written as 40 1F.
    auto u16 = [&](std::uint16_t v) { f.put(static_cast<char>(v)).put(static_cast<char>(v >> 8)); };
    auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    f.write("RIFF", 4);
    // The size counts what follows this field, 36 bytes of header and two per frame. For 400
    // frames that is 836, in a file of 844 bytes.
    u32(36 + 2 * n);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    // Bytes per second: 8000 frames of 2 bytes. It and the 2 below must change together with the
    // rate, the channels or the sample width.
    u32(16000);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(2 * n);
    // A rising ramp, so the samples are not silence. The cast wraps the value around from frame
    // 676 on, where i * 97 passes 65535.
    for (std::uint32_t i = 0; i < n; ++i)
        u16(static_cast<std::uint16_t>(i * 97));
}

TEST_F(Shell, SoundsReachTheDeviceFromTheirFileOrAsTheDefault) {
    const auto dir = std::filesystem::path(plat::MachinePath("sounds"));
    WriteWave(dir / "ding.wav", 400);
    // A file that exists but can't be played must behave like one that is missing.
    std::ofstream(dir / "noise.wav") << "not a wave";
    std::vector<plat::SoundPlayback> played;
    plat::SetSoundDeviceSink([&](const plat::SoundPlayback& p) { played.push_back(p); });
    const std::string ding = (dir / "ding.wav").string();
    const auto here = std::filesystem::current_path();
    // Lets the bare name "ding.wav" be found, while the device must still be given the full path.
    std::filesystem::current_path(dir);
    struct Case {
        const char* name;
        UINT flags;
        BOOL result;
        std::string file; // handed to the device; "-" nothing, "" the default sound
    };
    const Case cases[] = {
        {"ding.wav", SND_ASYNC, TRUE, ding},
        {ding.c_str(), SND_SYNC, TRUE, ding},
        {"missing.wav", SND_ASYNC, TRUE, ""},
        {"noise.wav", SND_SYNC, TRUE, ""},
        {"missing.wav", SND_ASYNC | SND_NODEFAULT, FALSE, "-"},
        {"noise.wav", SND_SYNC | SND_NODEFAULT, FALSE, "-"},
    };
    // A sound that can't be used is replaced by the default one and the call still succeeds,
    // unless SND_NODEFAULT is given.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        played.clear();
        EXPECT_EQ(sndPlaySoundA(c.name, c.flags), c.result);
        if (c.file == "-") {
            EXPECT_TRUE(played.empty());
            continue;
        }
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].file, c.file);
        EXPECT_GT(played[0].frames, 0u);
        // The default sound has a length of its own, so the exact count is checked only for
        // ding.wav, which was written with 400 frames.
        if (!c.file.empty()) {
            EXPECT_EQ(played[0].frames, 400u);
        }
        EXPECT_EQ(played[0].bits, 16u);
    }
    // The current directory belongs to the process, so it is put back for the tests that follow.
    std::filesystem::current_path(here);
    plat::SetSoundDeviceSink(nullptr);

    // Without a sound device the sound is dropped at once, without a word.
    ASSERT_TRUE(plat::WriteMachineSettings("sound_device=kevlon-no-such-device\n"));
    int boxes = 0;
    // Counts the boxes and answers each with OK, so an unexpected one fails the check below and
    // does not wait for a user.
    plat::SetMessageBoxResponder([&](const plat::MessageBoxCall&) { return ++boxes, IDOK; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sndPlaySoundA(ding.c_str(), SND_SYNC));
    EXPECT_FALSE(sndPlaySoundA("missing.wav", SND_SYNC));
    // Covers both calls together. The wave itself lasts 400 / 8000 = 0.05 seconds, so a longer
    // time would mean waiting for the device.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    plat::SetMessageBoxResponder(nullptr);
    EXPECT_EQ(boxes, 0);
}

TEST_F(Shell, FileDialogsAnswerThroughTheResponder) {
    plat::FileDialogCall seen{};
    // Answers a save with a path that has no extension and an open with nothing, which stands for
    // Cancel.
    plat::SetFileDialogResponder([&](const plat::FileDialogCall& c) -> std::optional<std::string> {
        seen = c;
        return c.save ? std::optional<std::string>("/var/out/picture") : std::nullopt;
    });
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Names and patterns alternate, each ended by a zero byte. The literal's own terminator
    // supplies the second zero that closes the list.
    ofn.lpstrFilter = "Bitmap (*.bmp)\0*.bmp\0All (*.*)\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "jpg";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    EXPECT_FALSE(GetOpenFileNameA(&ofn)) << "cancelled";
    // Only the names are passed on, joined by ";;" as Qt expects; each of them already shows its
    // pattern in brackets.
    EXPECT_EQ(seen.filter, "Bitmap (*.bmp);;All (*.*)");
    EXPECT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_STREQ(file, "/var/out/picture.jpg") << "the default extension is added";
    // The index of the file name within the path: "/var/out/" takes up positions 0 to 8.
    EXPECT_EQ(ofn.nFileOffset, 9);
    char tiny[4];
    ofn.lpstrFile = tiny;
    ofn.nMaxFile = sizeof tiny;
    // The path with its extension and terminator needs 21 bytes and only 4 are offered, so the
    // call fails although the responder gave an answer.
    EXPECT_FALSE(GetSaveFileNameA(&ofn)) << "a buffer too small gets nothing";
    plat::SetFileDialogResponder(nullptr);
}

} // namespace
