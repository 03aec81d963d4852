/*
 * Runs the Win32 file, folder and path calls against real files under the machine root and checks
 * return values together with GetLastError. Test paths start as host paths, are turned into
 * backslash form for the calls, and are turned back where a result is checked directly on disk.
 * Within a test the steps build on each other: a file made or truncated by one call is the
 * starting state of the next, so reordering them changes the expected errors. Handles are closed
 * between steps because an open one would affect later opens and deletes through its share mode.
 */
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// A Windows-style path of a name under the test's machine root.
std::string WinPath(const std::string& name) {
    // The name is joined on the host side and then converted as a whole. It may hold backslashes
    // itself, as in "nofolder\\x", which act as folder separators once the path is used.
    return plat::FromHostPath(plat::MachineRoot() + "/" + name);
}

// Reads through a plain stream instead of the calls under test, so an error in ReadFile cannot
// hide one in CopyFileA. A missing file reads as an empty string.
std::string ReadAll(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's whole content and closes it, leaving no handle to disturb later share
// checks. A failed ASSERT here leaves only this helper; the calling test goes on.
void WriteText(const std::string& winPath, const std::string& text) {
    HANDLE h = CreateFileA(winPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
    CloseHandle(h);
}

// Collects names in the order the search returns them, without sorting, so callers that compare
// whole vectors check the order too. A search that cannot start gives an empty list.
std::vector<std::string> Find(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    // The loop ends on any FALSE; this tells a normal end from an error. It is read before
    // FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(h);
    return names;
}

} // namespace

// Covers each path form in turn: drive paths, rooted paths, host paths, relative paths and
// non-ASCII names.
TEST(Paths, MappingRule) {
    const std::string root = plat::MachineRoot();
    EXPECT_EQ(plat::ToHostPath("C:\\Windows\\System32\\drivers"),
              root + "/drive_c/Windows/System32/drivers");
    // The drive letter is lowered for the folder name and either slash is accepted; the rest of
    // the path keeps its case, as "Windows/System32" above shows.
    EXPECT_EQ(plat::ToHostPath("c:/x"), root + "/drive_c/x");
    // A bare drive root loses its trailing slash.
    EXPECT_EQ(plat::ToHostPath("D:\\"), root + "/drive_d");
    // A leading backslash without a drive means the host's own root, not the machine root.
    EXPECT_EQ(plat::ToHostPath("\\home\\u\\a b.txt"), "/home/u/a b.txt");
    EXPECT_EQ(plat::ToHostPath("/already/linux"), "/already/linux");
    // Relative paths stay relative, so they depend on the current directory when used.
    EXPECT_EQ(plat::ToHostPath("rel\\Device.log"), "rel/Device.log");
    EXPECT_EQ(plat::FromHostPath("/srv/x/y"), "\\srv\\x\\y");
    // Hangul names: CP949 inside, UTF-8 on disk.
    EXPECT_EQ(plat::ToHostPath("\\t\\\xC7\xD1\xB1\xDB.txt"), "/t/\xED\x95\x9C\xEA\xB8\x80.txt");
    // The reverse direction must give back the same CP949 bytes, or a name found on disk could not
    // be opened again.
    EXPECT_EQ(plat::FromHostPath("/t/\xED\x95\x9C\xEA\xB8\x80.txt"), "\\t\\\xC7\xD1\xB1\xDB.txt");
}

// Follows one file from absent to created, kept and finally truncated, through the different
// dispositions.
TEST(Files, CreateReadWriteAndDispositions) {
    const std::string path = WinPath("data.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Here the parent folder is missing, not just the file, which has its own error code.
    h = CreateFileA(WinPath("nofolder\\x").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    // Offset 6 skips "hello ", so the next read returns the 5 bytes of "world", fewer than the 32
    // asked for.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[32] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    // Reading at the end is a success with zero bytes, not a failure; callers must look at the
    // count.
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(n, 0u); // end of file
    // The position is 11 after the reads, so moving by -20 would give -9. Seeks before the start
    // are refused.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);

    // CREATE_NEW refuses an existing file with ERROR_FILE_EXISTS, unlike the two dispositions
    // below, which open it.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    // OPEN_ALWAYS succeeds and still sets ERROR_ALREADY_EXISTS, the only sign that the file was
    // not new. It must be read before another call overwrites it.
    h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 11u); // kept
    CloseHandle(h);

    // CREATE_ALWAYS reports the existing file in the same way, but empties it.
    h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u); // truncated
    // No read access through this handle.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    // The handle was opened with GENERIC_WRITE alone, so the refusal comes from the handle's
    // access and not from the file.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);

    // A folder cannot be opened as a file.
    EXPECT_EQ(CreateFileA(plat::FromHostPath(plat::MachineRoot()).c_str(), GENERIC_READ, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// On a disk file the OVERLAPPED supplies the position of each request, in place of the handle's
// file pointer.
TEST(Files, OverlappedOffsetsOnAFile) {
    const std::string path = WinPath("ov.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ov.Offset = 4;
    DWORD n = 0;
    // No count pointer is passed, so the byte count has to come from GetOverlappedResult.
    ASSERT_TRUE(WriteFile(h, "abcd", 4, nullptr, &ov));
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Four bytes written at offset 4 of an empty file make it 8 bytes long, with a gap in front.
    EXPECT_EQ(GetFileSize(h, nullptr), 8u);
    char buf[8] = {};
    // The structure can be used again because the write has finished. "abcd" fills offsets 4 to 7,
    // so two bytes from offset 5 are "bc".
    ov.Offset = 5;
    ASSERT_TRUE(ReadFile(h, buf, 2, &n, &ov));
    EXPECT_EQ(std::string(buf, n), "bc");
    CloseHandle(ov.hEvent);
    CloseHandle(h);
}

// Opens the same file twice with different access and share modes. The check works both ways: each
// handle's access must be allowed by the other's share mode.
TEST(Files, ShareModesBetweenHandles) {
    const std::string path = WinPath("shared.txt");
    WriteText(path, "x");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ | GENERIC_WRITE, 0, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
         true}, // no access asked
    };
    // In the fifth case the first handle writes and shares everything, yet the second open fails
    // because it shares only reading, which the first handle's write access breaks. The sixth case
    // adds FILE_SHARE_WRITE and opens.
    for (const auto& c : cases) {
        HANDLE a = CreateFileA(path.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = CreateFileA(path.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING,
                               0, nullptr);
        const bool opened = b != INVALID_HANDLE_VALUE;
        EXPECT_EQ(opened, c.secondOpens) << c.firstAccess << "/" << c.firstShare << " then "
                                         << c.secondAccess << "/" << c.secondShare;
        if (!opened) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        if (opened) CloseHandle(b);
        // Both handles are closed in each round, so no case inherits a lock from the one before.
        CloseHandle(a);
    }
    // Closing the last handle frees the file; deleting an open file needs FILE_SHARE_DELETE.
    HANDLE a = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // The open handle shares reading only, so the delete is refused. The same call succeeds once
    // the handle is closed.
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(a);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    // The file is gone now, so the same delete reports it missing instead of busy.
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Walks a folder through its life: created, created again, filled, emptied and removed.
TEST(Folders, CreateRemoveAndAttributes) {
    const std::string dir = WinPath("VELTRA ZEVEDEZ");
    EXPECT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(dir.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last part of a path is created; "a\\b" does not exist, so the call fails instead of
    // making the parents.
    EXPECT_FALSE(CreateDirectoryA(WinPath("a\\b\\c").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Compared for equality, so no attribute bit besides the folder one may be set.
    EXPECT_EQ(GetFileAttributesA(dir.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA(WinPath("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    WriteText(dir + "\\Kevlon.ini", "x");
    // A folder must be empty before it can be removed, so the file inside is deleted first further
    // down.
    EXPECT_FALSE(RemoveDirectoryA(dir.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileA(dir.c_str()));
    EXPECT_TRUE(SetFileAttributesA((dir + "\\Kevlon.ini").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesA((dir + "\\Kevlon.ini").c_str()) & FILE_ATTRIBUTE_READONLY);
    // The read-only mark set above does not stop the delete here, and removing the folder on the
    // next line depends on that.
    EXPECT_TRUE(DeleteFileA((dir + "\\Kevlon.ini").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
    // Drive paths land in the machine root.
    EXPECT_TRUE(CreateDirectoryA("C:\\KevTest", nullptr));
    // Checked on the host side. As only one level is created, drive_c must already exist in the
    // machine root.
    EXPECT_TRUE(std::filesystem::is_directory(plat::MachineRoot() + "/drive_c/KevTest"));
}

// Fills one folder with names that differ in case, extension and dot, so that each pattern
// separates them in a different way.
TEST(Folders, FindFirstFileWildcards) {
    const std::string dir = WinPath("find");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    for (const char* n :
         {"kyt_mdm.sys", "kyt_prt.sys", "Kyt_mdm.inf", "readme", "a1.txt", "ab.txt"})
        WriteText(dir + "\\" + n, "x");
    ASSERT_TRUE(CreateDirectoryA((dir + "\\sub").c_str(), nullptr));

    EXPECT_EQ(Find(dir + "\\*.sys"), (std::vector<std::string>{"kyt_mdm.sys", "kyt_prt.sys"}));
    // Matching ignores case, while the names come back in the case they were stored in.
    EXPECT_EQ(Find(dir + "\\KYT_MDM.*"), (std::vector<std::string>{"Kyt_mdm.inf", "kyt_mdm.sys"}));
    EXPECT_EQ(Find(dir + "\\a?.txt"), (std::vector<std::string>{"a1.txt", "ab.txt"}));
    // "*.*" matches everything, including "readme" and "sub", which have no dot.
    const auto all = Find(dir + "\\*.*");
    EXPECT_EQ(all.size(), 9u); // ".", ".." and the seven entries, names without a dot too
    EXPECT_EQ(all[0], ".");
    EXPECT_EQ(Find(dir + "\\*.none"), std::vector<std::string>{});
    WIN32_FIND_DATAA fd;
    // The folder exists but nothing matches, which is "file not found"; a missing folder, two
    // lines below, is "path not found".
    EXPECT_EQ(FindFirstFileA((dir + "\\*.none").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA((dir + "\\missing\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // Without wildcards: that entry, a folder too.
    HANDLE h = FindFirstFileA((dir + "\\sub").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "sub");
    EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    h = FindFirstFileA((dir + "\\readme").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // WriteText put the single character "x" into each file, hence a size of 1.
    EXPECT_EQ(fd.nFileSizeLow, 1u);
    EXPECT_FALSE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
}

// Copies and moves among three names, telling by the content which version of the file ended up
// where.
TEST(Files, CopyAndMove) {
    const std::string a = WinPath("a.txt"), b = WinPath("b.txt"), c = WinPath("c.txt");
    WriteText(a, "first");
    // TRUE as the last argument means fail if the target exists; b is still absent, so the copy
    // goes through.
    EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(ReadAll(plat::ToHostPath(b)), "first");
    // The source is changed first, so a refused copy that wrote to b anyway would show up as
    // "second".
    WriteText(a, "second");
    EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadAll(plat::ToHostPath(b)), "first");
    EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(ReadAll(plat::ToHostPath(b)), "second");
    // A failed copy must not leave an empty c behind, since the plain move to c further down needs
    // that name free.
    EXPECT_FALSE(CopyFileA(WinPath("none").c_str(), c.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A plain move never replaces its target, and it reports ERROR_ALREADY_EXISTS where the copy
    // reported ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileA(a.c_str(), c.c_str()));
    EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);
    // The replace flag lets the move succeed although b exists.
    EXPECT_TRUE(MoveFileExA(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadAll(plat::ToHostPath(b)), "second");
}

// Results of the folder queries must be in backslash form and lead to real places when mapped back
// to the host.
TEST(Folders, ModuleCurrentTempAndSpecialFolders) {
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof(buf));
    ASSERT_GT(n, 0u);
    const std::string module(buf, n);
    EXPECT_EQ(module[0], '\\');
    EXPECT_EQ(module.find('/'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(plat::ToHostPath(module)));
    char tiny[4];
    // With a buffer too small the result is the buffer size, not the length needed. The 4 bytes
    // hold 3 characters and a terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof(tiny)), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny[3], '\0');

    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_APPDATA, TRUE));
    EXPECT_EQ(plat::ToHostPath(buf), plat::MachinePath("appdata"));
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_SYSTEM, FALSE));
    EXPECT_EQ(plat::ToHostPath(buf), plat::ToHostPath("C:\\Windows\\System32"));
    char sys[MAX_PATH];
    // buf still holds the CSIDL_SYSTEM path from above; both calls must agree on it, so nothing
    // may overwrite buf in between.
    EXPECT_EQ(GetSystemDirectoryA(sys, sizeof(sys)), std::strlen(buf));
    EXPECT_STREQ(sys, buf);
    // A folder id that is not known gives FALSE instead of some default path.
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, buf, 0x7777, FALSE));

    const DWORD tempLen = GetTempPathA(sizeof(buf), buf);
    ASSERT_GT(tempLen, 0u);
    // The returned length leaves out the terminator, so the last character is at tempLen - 1. It
    // must be a backslash, since callers append a file name directly.
    EXPECT_EQ(buf[tempLen - 1], '\\');
    EXPECT_TRUE(std::filesystem::is_directory(plat::ToHostPath(buf)));

    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that run later.
    char old[4096];
    ASSERT_GT(GetCurrentDirectoryA(sizeof(old), old), 0u);
    // With too little room the call returns the size needed, so a result above the buffer size
    // means that nothing usable was written.
    EXPECT_GT(GetCurrentDirectoryA(1, buf), 1u); // size needed
    ASSERT_TRUE(SetCurrentDirectoryA(plat::FromHostPath(plat::MachineRoot()).c_str()));
    // A relative name must follow the directory just set, so the file has to appear in the machine
    // root.
    WriteText("rel.txt", "r");
    EXPECT_TRUE(std::filesystem::exists(plat::MachineRoot() + "/rel.txt"));
    EXPECT_FALSE(SetCurrentDirectoryA("\\no\\such\\dir"));
    ASSERT_TRUE(SetCurrentDirectoryA(old));
}
