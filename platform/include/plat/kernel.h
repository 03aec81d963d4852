// Kernel objects of the process: threads, events, mutexes, semaphores, wait functions,
// critical sections, interlocked operations, file mappings, local memory, timing.
//
// Every wait with a time-out and every Sleep runs on plat::CurrentClock(), so a test
// that installs a plat::TestClock never waits for real.
#pragma once

#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/win_types.h"

#include <functional>
#include <string>

// ---- handles ------------------------------------------------------------------------

BOOL CloseHandle(HANDLE h);
// Pseudo handle of the calling process ((HANDLE)-1, as on the platform).
HANDLE GetCurrentProcess();
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
// Only within the calling process: both process handles must be GetCurrentProcess().
BOOL DuplicateHandle(HANDLE hSourceProcess, HANDLE hSource, HANDLE hTargetProcess,
                     LPHANDLE lpTarget, DWORD access, BOOL inherit, DWORD options);

// ---- threads ------------------------------------------------------------------------

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259L
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

// Starts a thread; the handle is signalled when the thread has ended. Closing the handle
// does not stop the thread; the thread runs detached.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD threadId);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// A thread cannot be killed safely from outside here: always FALSE, ERROR_NOT_SUPPORTED.
// The thread keeps running; callers must make their threads end by themselves.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Accepted and ignored (TRUE); GetThreadPriority answers what was set.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
[[noreturn]] void ExitThread(DWORD exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// ---- events, mutexes, semaphores --------------------------------------------------

// Named events are shared by name within the process.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                          LPCSTR name) {
    return CreateEventA(sa, manualReset, initialState, name);
}
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
// Sets the event and resets it again at once: only waiters that look during the pulse
// are released (best effort, as on the platform).
BOOL PulseEvent(HANDLE h);

// Named mutexes are one object per name inside the process and exclude each other
// across processes too (a lock file under the machine root backs the cross-process part).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name) {
    return CreateMutexA(sa, initialOwner, name);
}
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex; no effect then.
BOOL ReleaseMutex(HANDLE h);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                              LPCSTR name) {
    return CreateSemaphoreA(sa, initialCount, maximumCount, name);
}
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount);

#define SYNCHRONIZE 0x00100000L
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_ALL_ACCESS 0x1F0003

// ---- waits --------------------------------------------------------------------------

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);

// ---- critical sections ----------------------------------------------------------------

// Recursive lock. The storage holds the lock itself; Initialize before use, Delete after.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// ---- interlocked operations ------------------------------------------------------------

LONG InterlockedIncrement(LONG volatile* p);
LONG InterlockedDecrement(LONG volatile* p);
LONG InterlockedExchange(LONG volatile* p, LONG value);
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG volatile* p, LONG value);
PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand);

// ---- timing (through plat::CurrentClock()) --------------------------------------------

void Sleep(DWORD ms);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// ---- local memory -----------------------------------------------------------------------

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// NULL on success (as on the platform); LocalFree(NULL) is harmless.
HLOCAL LocalFree(HLOCAL mem);

// ---- file mappings ------------------------------------------------------------------------

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define SEC_COMMIT 0x08000000
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Only page-file-backed sections (hFile = INVALID_HANDLE_VALUE). A named section lives in
// POSIX shared memory under a prefix of the machine root, so two processes of one machine
// share it; creating an existing one returns a handle to it with ERROR_ALREADY_EXISTS.
// The shared object is removed when the last handle or view in the last process goes:
// every process holding it keeps a read lock on a lock file under the machine root, and
// the process that finds no other reader while closing removes it. A process that died
// holds no lock, so what it leaves behind is treated as absent.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name);
inline HANDLE CreateFileMapping(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                DWORD sizeHigh, DWORD sizeLow, LPCSTR name) {
    return CreateFileMappingA(hFile, sa, protect, sizeHigh, sizeLow, name);
}
// ERROR_FILE_NOT_FOUND when no such section exists.
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
inline HANDLE OpenFileMapping(DWORD access, BOOL inherit, LPCSTR name) {
    return OpenFileMappingA(access, inherit, name);
}
namespace plat {
// Where the named section name lives on this machine (under /dev/shm), for telling the user.
// A section there of another user is refused (ERROR_ACCESS_DENIED), neither used nor removed.
std::string SectionHostPath(const std::string& name);
// The end of the process as the kernel makes it: the named sections it holds are let go as
// their handles would be (the last holder removes the name), views and handles or not.
void ReleaseNamedSections();
} // namespace plat
// Maps the section from `offset` (bytes 0 = the whole rest of it).
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);

// Security descriptors are accepted and have no effect: any well-formed SDDL text (e.g.
// "S:(ML;;NW;;;LW)") gives a small block to be freed with LocalFree.
#define SDDL_REVISION_1 1
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG size);

// ---- debugger output ------------------------------------------------------------------------

// Goes to the sink of plat::SetDebugOutputSink; without one, to stderr when the
// environment variable KEV_DEBUG_OUTPUT is set, else nowhere (no debugger listens).
void OutputDebugStringA(LPCSTR text);
inline void OutputDebugString(LPCSTR text) {
    OutputDebugStringA(text);
}

namespace plat {
using DebugOutputSink = std::function<void(const std::string&)>;
// Returns the sink it replaces; an empty sink removes it.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

// Tests: the next `count` CreateThread calls with this start routine fail with
// ERROR_NOT_ENOUGH_MEMORY, as when the system has no room for a thread (0 clears).
void FailThreadStarts(LPTHREAD_START_ROUTINE start, int count);
} // namespace plat
