// The serial channel: the only road to the modem. One global object, g_ComThread,
// opens the modem's port, writes commands, runs the reader thread that collects every
// byte the modem sends in one receive buffer, lets the calling thread wait in steps for
// the final result of its command, cuts unsolicited blocks for the AT layer's receive
// callback, splits replies into fields and watches for the modem being pulled out.
#pragma once

#include "engine/AtText.h"
#include "engine/CallbackSlot.h"

#include "plat/classlib.h"
#include "plat/modem_requests.h"
#include "plat/win_types.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The reader thread's callback after each chunk, receive mutex held.
using ComReceiveCallback = void (*)(DWORD dwEvtMask);
// Asked once per wait step after its sleep; FALSE stops the wait (-2).
using WaitAbortCallback = BOOL (*)();
// Told by the watcher thread that the modem was pulled out; returns when it has been dealt
// with.
using UnplugNotify = void (*)();

class CComThread {
public:
    CComThread();
    ~CComThread();
    CComThread(const CComThread&) = delete;
    CComThread& operator=(const CComThread&) = delete;

    // 1 when open with the reader running; the open's Win32 error when the device cannot
    // be opened; 0 for any other failure. An open channel is closed first.
    [[nodiscard]] int OpenPort(CString strPort, DWORD dwBaud, ComReceiveCallback pfnReceive);
    void ClosePort();
    // Returns once no other thread is inside the receive callback.
    void ClearReceiveCallback();
    // Bytes written, 0 on failure. Sets the busy flag unless it is the level query.
    DWORD WriteCommand(CString strCmd);
    void SetWaitCount(int nSteps);
    // 1 OK, -1 ERROR, 0 time-out / port closed / modem detached, -2 stopped by pfnAbort.
    int WaitResponse(LPCSTR pszPrefix, CString& strReply, BOOL bKeepEcho,
                     WaitAbortCallback pfnAbort);
    // Only from inside the receive callback (mutex held by the reader).
    int CheckUnsolicited(LPCSTR pszPrefix, CString& strBlock);
    // Splits a reply into fields for GetField (the command functions read their replies
    // with the functions of AtReplies.h instead).
    void ParseResponse(LPCSTR pszPrefix, LPCSTR pszText, int nMax);
    CString GetField(short nIndex);
    int GetOkFlag() const { return m_bOk; }

    // Closes the port and joins every thread of the channel; the shell calls it before
    // the program's globals go away. Safe to call twice.
    void Shutdown();
    // Empties the receive buffer under the mutex (the handshake's flush).
    void EmptyReceiveBuffer();
    // Removes every occurrence of a text from the receive buffer, under the mutex.
    void RemoveReceivedText(LPCSTR pszText);
    // Card codes of the command about to be written: masked in every log entry until
    // the end of the next wait.
    void SetSecretCodes(std::vector<std::string> codes);
    // A wait that hands each matched block to accept(); a refused block is removed from
    // the buffer and the wait goes on within the same steps.
    int WaitResponseFiltered(LPCSTR pszPrefix, CString& strReply, BOOL bKeepEcho,
                             WaitAbortCallback pfnAbort,
                             const std::function<bool(const std::string&)>& accept);
    // A copy of the receive buffer (tests, diagnostics).
    std::string ReceiveBufferCopy();
    int WaitCount() const { return m_nWaitCount; }
    // True while the port is open; the reader and device-event threads run meanwhile.
    bool IsOpen() const { return m_bOpen != 0; }
    // The device path given to the last OpenPort.
    CString PortName() const { return m_strPortName; }
    // The reader thread runs.
    bool ReaderRunning() const { return m_hReaderThread.load() != nullptr; }
    // Set while the new-message enable command waits for its reply. Outside that wait
    // a late enable reply ("*KVT*NEWMSG:4098,4097") is dropped from the buffer instead of
    // holding every unsolicited cut.
    void SetEnablePending(bool bPending) { m_bEnablePending = bPending; }
    // Who hears that the modem was pulled out. By default (nullptr) the watcher sends
    // WM_MODEM_UNPLUGGED to g_hModemNotifyWnd and returns when its handler has run; a user of
    // the channel without a main window passes its own.
    void SetUnplugNotify(UnplugNotify pfn) { m_pfnUnplugNotify = pfn; }
    // Largest receive buffer kept; older text is dropped first.
    static constexpr std::size_t kMaxRecvBuf = 256 * 1024;

private:
    friend DWORD ThreadWatchComm(LPVOID);
    friend DWORD DeviceWatchThread(LPVOID);
    friend DWORD DeviceEventThread(LPVOID);

    // The reader's read of what has arrived; 0 when nothing (or on a line error).
    DWORD ReadPort(void* pBuf, int nMax);

    void Log(const char* pszFormat, const std::string& text);
    void LogMasked(const char* pszFormat, const std::string& text);
    void AppendReceived(const char* p, std::size_t n);
    bool TakeExchange();
    void ReleaseExchange();
    void ReapThreads(DWORD dwWaitMs);

    // The port handle while open (cleared at close), and what the last open was given.
    std::atomic<HANDLE> m_hPort{nullptr};
    CString m_strPortName;
    std::atomic<int> m_bOpen{0};
    OVERLAPPED m_ovRead{};  // the reader's reads
    OVERLAPPED m_ovWrite{}; // command writes
    std::atomic<HANDLE> m_hReaderThread{nullptr};
    std::string m_strRecvBuf; // guarded by m_hMutex
    HANDLE m_hMutex = nullptr;
    // The last ParseResponse's OK flag and fields.
    int m_bOk = 0;
    std::vector<CString> m_Fields;
    int m_nWaitCount = 50;
    HANDLE m_hWatchThread = nullptr;
    HANDLE m_hWatchArmed = nullptr; // set once the removal request is made
    std::atomic<DWORD> m_dwDeviceEvent{0};
    std::atomic<bool> m_bEnablePending{false};
    std::atomic<UnplugNotify> m_pfnUnplugNotify{nullptr};

    HANDLE m_hExchange = nullptr; // serialises write-to-end-of-wait
    std::atomic<std::thread::id> m_exchangeOwner{};
    int m_nExchangeDepth = 0; // touched by the owner only
    std::mutex m_secretLock;  // guards the two masks below
    std::vector<std::string> m_secrets;
    at::StreamMasker m_rawMask;
    std::vector<HANDLE> m_oldThreads; // reader/watcher handles still to join
    std::mutex m_threadsLock;
};

extern CComThread g_ComThread;
extern CCallbackSlot<ComReceiveCallback> g_pfnComReceive;
extern std::atomic<int> g_bModemAttached;

// The main window, told of an unplug with a sent WM_MODEM_UNPLUGGED.
extern std::atomic<HWND> g_hModemNotifyWnd;

DWORD ThreadWatchComm(LPVOID pParam);
DWORD DeviceWatchThread(LPVOID pParam);
DWORD DeviceEventThread(LPVOID pParam);

// Appends one line to Device.log (DeviceLogPath).
void WriteDeviceLog(DWORD dwError, LPCSTR pszFormat, ...);
// Linux path of Device.log: the machine root's log folder, never the current folder.
std::string DeviceLogPath();
