// Kernel objects behind HANDLE values, and the device-file interface that every kind of
// opened device (tty-backed serial port, port of an in-process driver) implements.
//
// A HANDLE is a small number in the process's handle table; each entry holds a shared
// reference to a KernelObject. CloseHandle drops the entry; the object lives on while
// another handle or an in-flight operation still refers to it.
#pragma once

#include "plat/comm_types.h"
#include "plat/errors.h"
#include "plat/win_types.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {

class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    virtual ~KernelObject() = default;
    // Called when the last handle to the object is closed (not when the object dies).
    virtual void OnLastHandleClosed() {}
};

// Objects that WaitForSingleObject can wait on (events, mutexes, threads, devices).
class Waitable : public KernelObject {
public:
    // Takes the object if it is signalled (consuming it for auto-reset events, taking
    // ownership for mutexes). Returns false when it is not signalled.
    virtual bool TryAcquire() = 0;
    // Registers a callback run whenever the object may have become signalled. The
    // returned id removes it again.
    virtual int AddWatcher(std::function<void()> wake) = 0;
    virtual void RemoveWatcher(int id) = 0;
    // A mutex whose owner thread died before releasing it.
    virtual bool Abandoned() const { return false; }
};

// An opened device: what CreateFileA on "\\.\NAME" yields. Every request that may stay
// pending takes an OVERLAPPED; the device completes it with CompleteOverlapped().
// The defaults fail with ERROR_INVALID_FUNCTION.
class DeviceFile : public Waitable {
public:
    virtual BOOL Read(void* buf, DWORD len, DWORD* done, OVERLAPPED* ov);
    virtual BOOL Write(const void* buf, DWORD len, DWORD* done, OVERLAPPED* ov);
    virtual BOOL IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
                           DWORD* returned, OVERLAPPED* ov);
    // Cancels the calling thread's pending requests on this file (ERROR_OPERATION_ABORTED).
    virtual BOOL CancelIo();

    virtual BOOL GetCommState(DCB* dcb);
    virtual BOOL SetCommState(const DCB* dcb);
    virtual BOOL GetCommTimeouts(COMMTIMEOUTS* t);
    virtual BOOL SetCommTimeouts(const COMMTIMEOUTS* t);
    virtual BOOL GetCommMask(DWORD* mask);
    virtual BOOL SetCommMask(DWORD mask);
    virtual BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* ov);
    virtual BOOL PurgeComm(DWORD flags);
    virtual BOOL SetupComm(DWORD inQueue, DWORD outQueue);
    virtual BOOL ClearCommError(DWORD* errors, COMSTAT* stat);
    virtual BOOL EscapeCommFunction(DWORD func);
    virtual BOOL GetCommModemStatus(DWORD* status);

    // A device file handle is signalled when no request is pending; the default says yes.
    bool TryAcquire() override { return true; }
    int AddWatcher(std::function<void()>) override { return 0; }
    void RemoveWatcher(int) override {}
};

// Handle table.
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE h) {
    return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
// Removes the entry; false when h is not a valid handle.
bool RemoveHandle(HANDLE h);

// Marks an overlapped request finished: stores status and byte count, then signals
// ov->hEvent (when set). Safe to call from any thread.
void CompleteOverlapped(OVERLAPPED* ov, NTSTATUS status, ULONG_PTR bytes);
// Marks an overlapped request as pending (Internal = STATUS_PENDING, event reset).
void MarkOverlappedPending(OVERLAPPED* ov);
// Maps an NTSTATUS to the Win32 error that the user-mode caller sees.
DWORD NtStatusToWin32(NTSTATUS status);
// Waits (on the current clock) until a request whose OVERLAPPED has no event leaves
// STATUS_PENDING; false on time-out.
bool WaitOverlappedNoEvent(OVERLAPPED* ov, DWORD timeoutMs);

// The device namespace: CreateFileA("\\.\NAME") asks each provider in order of rising
// priority; the first one that knows NAME opens it. A provider returns nullptr and sets
// *err when it knows the name but cannot open it, and returns nullptr with *err = 0 when
// it does not know the name.
using DeviceOpener = std::function<std::shared_ptr<DeviceFile>(
    const std::string& name, DWORD access, DWORD share, DWORD flags, DWORD* err)>;
// Returns an id for RemoveDeviceProvider. Drivers in-process register with priority 0,
// the serial-port map with 100.
int AddDeviceProvider(int priority, DeviceOpener opener);
void RemoveDeviceProvider(int id);
// Asks the providers in order for "NAME" (without the "\\.\" prefix). When none knows
// it: nullptr with *err = ERROR_FILE_NOT_FOUND.
std::shared_ptr<DeviceFile> OpenDeviceName(const std::string& name, DWORD access, DWORD share,
                                           DWORD flags, DWORD* err);

} // namespace plat
