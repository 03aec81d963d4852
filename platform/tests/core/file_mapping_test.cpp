// Named sections and named mutexes, inside one process and across two (fork).
#include "plat/kernel.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs fn in a child process; returns its exit status (fn's result).
template <class Fn> int InChild(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

} // namespace

TEST(FileMapping, SingleInstanceBlockOpensTheExistingOne) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "S:(ML;;NW;;;LW)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};

    HANDLE first =
        CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 32, "KevlonApp");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* view = static_cast<DWORD*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    view[0] = 0x00120456; // the main window handle

    HANDLE second =
        CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 32, "KevlonApp");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* seen = static_cast<const DWORD*>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen[0], 0x00120456u);

    // Another process sees the block too, and its creation reports the existing one.
    EXPECT_EQ(InChild([] {
                  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                32, "KevlonApp");
                  if (!h || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
                  auto* v = static_cast<DWORD*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
                  if (!v || v[0] != 0x00120456u) return 2;
                  v[1] = 77;
                  UnmapViewOfFile(v);
                  CloseHandle(h);
                  return 0;
              }),
              0);
    EXPECT_EQ(seen[1], 77u); // the child's close did not remove it

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(UnmapViewOfFile(seen));
    EXPECT_FALSE(UnmapViewOfFile(seen));
    CloseHandle(first);
    CloseHandle(second);
    LocalFree(sd);

    // Gone after the last close: a new creation starts afresh and zeroed.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "KevlonApp"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE again =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32, "KevlonApp");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* fresh = static_cast<const DWORD*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[0], 0u);
    UnmapViewOfFile(fresh);
    CloseHandle(again);
}

TEST(FileMapping, ChildCreatesAndParentOpensWhileTheChildHoldsIt) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                      "kev-shared-block");
        auto* v = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
        std::strcpy(v, "from the child");
        char c = 'r';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1); // until the parent has looked
        ::_exit(0);                       // no close: the process just ends
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, "kev-shared-block");
    ASSERT_NE(h, nullptr);
    auto* v = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "from the child");
    UnmapViewOfFile(v);
    CloseHandle(h);
    (void)!::write(toChild[1], &c, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // What a dead process leaves behind counts as absent.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "kev-shared-block"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

TEST(FileMapping, AccessAndArgumentChecks) {
    HANDLE ro = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 64, "kev-ro");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_WRITE, FALSE, "kev-ro"), nullptr);
    EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_READ, 0, 0, 65), nullptr);
    CloseHandle(ro);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "kev-empty"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HANDLE anon =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10000, nullptr);
    auto* base = static_cast<char*>(MapViewOfFile(anon, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* tail = static_cast<char*>(MapViewOfFile(anon, FILE_MAP_ALL_ACCESS, 0, 5000, 100));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(tail, nullptr);
    tail[1] = 'x';
    EXPECT_EQ(base[5001], 'x');
    CloseHandle(anon); // views keep the section alive
    EXPECT_EQ(base[5001], 'x');
    UnmapViewOfFile(base);
    UnmapViewOfFile(tail);
}

// A section is read as the record its creator asks for: one that is smaller, or that another
// user planted under the name, is refused.
TEST(FileMapping, ExistingSectionTooSmallOrOfAnotherUserIsRefused) {
    HANDLE small =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "kev-small");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 388, "kev-small"),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    auto create388 = [] {
        HANDLE h =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 388, "kev-small");
        if (h) return 1;
        return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : 2;
    };
    EXPECT_EQ(InChild(create388), 0); // another process finds it through the system
    HANDLE same =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "kev-small");
    EXPECT_NE(same, nullptr);
    CloseHandle(same);

    // Giving the section to another user needs root: CI runs the tests as root, so this
    // half runs there; a run as another user skips it (and says so).
    if (::geteuid() != 0) GTEST_SKIP() << "giving a section to another user needs root";
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        if (e.path().filename().string().find("kev-small") != std::string::npos) {
            ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
        }
    }
    EXPECT_EQ(InChild([] {
                  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                16, "kev-small");
                  if (h) return 1;
                  return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 2;
              }),
              0);
    CloseHandle(small);
}

TEST(NamedMutex, ExcludesAnotherProcess) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "kev-cross-mutex");
    ASSERT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Held here: the child cannot take it.
    EXPECT_EQ(InChild([] {
                  HANDLE c = CreateMutexA(nullptr, FALSE, "kev-cross-mutex");
                  return WaitForSingleObject(c, 20) == WAIT_TIMEOUT ? 0 : 1;
              }),
              0);
    {
        // Held by this thread: a timed wait of another thread ends in virtual time.
        plat::ScopedTestClock clock;
        const auto t0 = clock->NowMs();
        DWORD r = 0;
        std::thread([&] { r = WaitForSingleObject(m, 60000); }).join();
        EXPECT_EQ(r, static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(clock->NowMs() - t0, 60000u);
    }
    ASSERT_TRUE(ReleaseMutex(m));
    // Released: the child takes it, and holds it while the parent looks.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        HANDLE c = CreateMutexA(nullptr, FALSE, "kev-cross-mutex");
        char r = WaitForSingleObject(c, 2000) == WAIT_OBJECT_0 ? 'y' : 'n';
        (void)!::write(toParent[1], &r, 1);
        (void)!::read(toChild[0], &r, 1);
        ReleaseMutex(c);
        ::_exit(0);
    }
    char r = 0;
    ASSERT_EQ(::read(toParent[0], &r, 1), 1);
    EXPECT_EQ(r, 'y');
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    {
        // Held by the other process: a timed wait ends in virtual time too.
        plat::ScopedTestClock clock;
        const auto t0 = clock->NowMs();
        EXPECT_EQ(WaitForSingleObject(m, 60000), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(clock->NowMs() - t0, 60000u);
    }
    (void)!::write(toChild[1], &r, 1);
    // The wait ends when the child lets go.
    EXPECT_EQ(WaitForSingleObject(m, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ReleaseMutex(m);
    int status = 0;
    ::waitpid(pid, &status, 0);
    CloseHandle(m);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}
