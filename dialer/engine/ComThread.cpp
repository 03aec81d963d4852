#include "engine/ComThread.h"

#include "engine/AtCommand.h"
#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "engine/WindowMessages.h"

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/sysinfo.h"
#include "plat/ui/window.h"
#include "plat/whole_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

CComThread g_ComThread;
CCallbackSlot<ComReceiveCallback> g_pfnComReceive;
std::atomic<int> g_bModemAttached{0};
std::atomic<HWND> g_hModemNotifyWnd{nullptr};

namespace {

constexpr DWORD kQueueSize = 4096;
constexpr int kReadChunk = 2048;
constexpr int kMinWait = 50;
constexpr DWORD kStepMs = 100;
constexpr DWORD kMutexStepMs = 50;
constexpr DWORD kDevicePollMs = 200;
constexpr DWORD kCloseGraceMs = 250;
// A write waits this long for another thread's exchange to end before it gives up.
constexpr DWORD kExchangeWaitMs = 15000;
// Bound of the joins at close and shutdown.
constexpr DWORD kJoinMs = 5000;
constexpr DWORD kJoinSliceMs = 50;
// The longest the open waits for the removal request to be made.
constexpr DWORD kWatchArmMs = 2000;

const char* const kMutexName = "QP_COMTHREAD_MUTEX";
const char* const kLogWrite = "<font color=#ff0000><b>Write</b></font> : %s";
const char* const kLogBlock = "<font color=#009900><b>Read</b></font> : <br>%s";
const char* const kLogRaw = "<font color=purple><b>Read</b></font> : <br>%s";

// Write time limit per byte, in milliseconds: about twice a byte's time on the line,
// rounded up; truncated it would be 0 above 19200 baud, which means no limit at all.
// A margin on top of it, so that a write the port is taking is not cut off on a busy machine;
// a port that takes nothing for that long (a stalled modem) fails the write.
constexpr DWORD kWriteMarginMs = 2000;
DWORD WriteMsPerByte(DWORD dwBaud) {
    constexpr DWORD kBaudOfOneMsPerByte = 19200;
    return dwBaud ? (kBaudOfOneMsPerByte + dwBaud - 1) / dwBaud : 0;
}

// Set when this thread's last write did not go out because another thread's exchange
// held the channel; its next wait then fails at once instead of taking a foreign reply.
thread_local bool t_writeSkipped = false;

} // namespace

CComThread::CComThread() = default;

CComThread::~CComThread() {
    Shutdown();
}

// ---- logging -----------------------------------------------------------------------

void CComThread::Log(const char* pszFormat, const std::string& text) {
    if (!g_Config.m_bHtmlLogOn) return;
    g_HtmlLog.Write(pszFormat, text.c_str());
}

void CComThread::LogMasked(const char* pszFormat, const std::string& text) {
    if (!g_Config.m_bHtmlLogOn) return;
    std::vector<std::string> codes;
    {
        std::lock_guard<std::mutex> lk(m_secretLock);
        codes = m_secrets;
    }
    Log(pszFormat, at::MaskCodes(text, codes));
}

void CComThread::SetSecretCodes(std::vector<std::string> codes) {
    std::lock_guard<std::mutex> lk(m_secretLock);
    m_secrets = codes;
    m_rawMask.SetCodes(std::move(codes));
}

// ---- opening and closing -------------------------------------------------------------

int CComThread::OpenPort(CString strPort, DWORD dwBaud, ComReceiveCallback pfnReceive) {
    if (m_bOpen) ClosePort();
    ReapThreads(kJoinMs);

    m_bOpen = 0;
    if (m_ovRead.hEvent) CloseHandle(m_ovRead.hEvent);
    m_ovRead = OVERLAPPED{};
    m_ovRead.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_ovRead.hEvent) return 0;
    if (m_ovWrite.hEvent) CloseHandle(m_ovWrite.hEvent);
    m_ovWrite = OVERLAPPED{};
    m_ovWrite.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_ovWrite.hEvent) return 0;

    m_strPortName = strPort;
    HANDLE h = CreateFileA(strPort, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return static_cast<int>(GetLastError());
    m_hPort = h;

    // A port that refuses its set-up is no usable channel: closed again, as after a
    // failed open.
    auto setUpFailed = [&](const char* pszCall) {
        WriteDeviceLog(GetLastError(), "%s FAIL : ModemPort=%s", pszCall,
                       static_cast<LPCSTR>(m_strPortName));
        CloseHandle(h);
        m_hPort = nullptr;
        return 0;
    };
    if (!SetCommMask(h, EV_RXCHAR)) return setUpFailed("SetCommMask");
    if (!SetupComm(h, kQueueSize, kQueueSize)) return setUpFailed("SetupComm");
    if (!PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return setUpFailed("PurgeComm");

    COMMTIMEOUTS to{};
    to.ReadIntervalTimeout = MAXDWORD;
    to.ReadTotalTimeoutMultiplier = 0;
    to.ReadTotalTimeoutConstant = 0;
    to.WriteTotalTimeoutMultiplier = WriteMsPerByte(dwBaud);
    to.WriteTotalTimeoutConstant = kWriteMarginMs;
    if (!SetCommTimeouts(h, &to)) return setUpFailed("SetCommTimeouts");

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(h, &dcb)) return setUpFailed("GetCommState");
    dcb.BaudRate = dwBaud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(h, &dcb)) return setUpFailed("SetCommState");

    g_pfnComReceive.Set(pfnReceive);
    m_nWaitCount = kMinWait;
    // One mutex and one exchange lock for the channel's whole life.
    if (!m_hMutex) m_hMutex = CreateMutexA(nullptr, FALSE, kMutexName);
    if (!m_hExchange) m_hExchange = CreateMutexA(nullptr, FALSE, nullptr);
    {
        std::lock_guard<std::mutex> lk(m_secretLock);
        m_rawMask.SetCodes(m_secrets);
    }
    m_bOpen = 1;

    HANDLE hReader = CreateThread(nullptr, 0, ThreadWatchComm, this, 0, nullptr);
    if (!hReader) {
        WriteDeviceLog(GetLastError(), "CreateThread FAIL : ThreadWatchComm ModemPort=%s",
                       static_cast<LPCSTR>(m_strPortName));
        ClosePort();
        return 0;
    }
    m_hReaderThread = hReader;
    {
        std::lock_guard<std::mutex> lk(m_threadsLock);
        m_oldThreads.push_back(hReader);
    }
    // Without the watcher nobody learns that the modem was pulled out.
    if (!m_hWatchArmed) m_hWatchArmed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_hWatchArmed) ResetEvent(m_hWatchArmed);
    m_hWatchThread = CreateThread(nullptr, 0, DeviceWatchThread, this, 0, nullptr);
    if (!m_hWatchThread) {
        WriteDeviceLog(GetLastError(), "CreateThread FAIL : DeviceWatchThread ModemPort=%s",
                       static_cast<LPCSTR>(m_strPortName));
        ClosePort();
        return 0;
    }
    // The port is used only once the removal request is made: a modem pulled out in the
    // first moments is reported too.
    if (m_hWatchArmed) WaitForSingleObject(m_hWatchArmed, kWatchArmMs);
    return 1;
}

void CComThread::ClosePort() {
    if (!m_bOpen) return;
    HANDLE hPort = m_hPort;
    CancelIo(hPort);
    SetCommMask(hPort, 0);
    PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // The handle goes first: closing it cancels the pending removal request before the
    // device-event thread sees the channel closed.
    CloseHandle(hPort);
    m_hPort = nullptr;
    m_bOpen = 0;
    Sleep(kCloseGraceMs);
    if (m_hWatchThread) {
        // Not joined here: the watcher may be waiting for the very handler that closes
        // the channel. It is joined at the next open or at shutdown.
        std::lock_guard<std::mutex> lk(m_threadsLock);
        m_oldThreads.push_back(m_hWatchThread);
        m_hWatchThread = nullptr;
    }
    g_pfnComReceive.Set(nullptr);
    if (m_hMutex) ReleaseMutex(m_hMutex);
    ReleaseExchange();
}

void CComThread::ClearReceiveCallback() {
    g_pfnComReceive.Set(nullptr);
}

void CComThread::ReapThreads(DWORD dwWaitMs) {
    std::vector<HANDLE> threads;
    {
        std::lock_guard<std::mutex> lk(m_threadsLock);
        threads.swap(m_oldThreads);
    }
    std::vector<HANDLE> still;
    for (HANDLE h : threads) {
        // In slices, so that a clock that counts a timed wait as elapsed early still
        // gives the thread its time.
        DWORD r = WAIT_TIMEOUT;
        for (DWORD waited = 0; waited < dwWaitMs && r != WAIT_OBJECT_0; waited += kJoinSliceMs)
            r = WaitForSingleObject(h, kJoinSliceMs);
        if (r == WAIT_OBJECT_0)
            CloseHandle(h);
        else
            still.push_back(h);
    }
    std::lock_guard<std::mutex> lk(m_threadsLock);
    m_oldThreads.insert(m_oldThreads.end(), still.begin(), still.end());
}

void CComThread::Shutdown() {
    ClosePort();
    ReapThreads(kJoinMs);
    if (m_ovRead.hEvent) CloseHandle(m_ovRead.hEvent);
    if (m_ovWrite.hEvent) CloseHandle(m_ovWrite.hEvent);
    m_ovRead = OVERLAPPED{};
    m_ovWrite = OVERLAPPED{};
    bool idle;
    {
        std::lock_guard<std::mutex> lk(m_threadsLock);
        idle = m_oldThreads.empty();
    }
    // Keep the mutexes while a thread that may still use them runs.
    if (idle) {
        if (m_hMutex) CloseHandle(m_hMutex);
        if (m_hExchange) CloseHandle(m_hExchange);
        m_hMutex = nullptr;
        m_hExchange = nullptr;
    }
}

// ---- the exchange lock ------------------------------------------------------------

bool CComThread::TakeExchange() {
    if (!m_hExchange) return true;
    DWORD r = WaitForSingleObject(m_hExchange, kExchangeWaitMs);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return false;
    m_exchangeOwner = std::this_thread::get_id();
    ++m_nExchangeDepth;
    return true;
}

void CComThread::ReleaseExchange() {
    if (!m_hExchange || m_exchangeOwner.load() != std::this_thread::get_id()) return;
    int depth = m_nExchangeDepth;
    m_nExchangeDepth = 0;
    m_exchangeOwner = std::thread::id{};
    while (depth-- > 0)
        ReleaseMutex(m_hExchange);
}

// ---- writing -----------------------------------------------------------------------

DWORD CComThread::WriteCommand(CString strCmd) {
    const std::string& text = strCmd.Str();
    if (text.find("AT*KVT*LEVEL") == std::string::npos) SetAtBusy(1);

    t_writeSkipped = false;
    // A closed channel takes nothing; the wait that follows ends at once.
    HANDLE hPort = m_hPort;
    if (!m_bOpen || !hPort) {
        t_writeSkipped = true;
        return 0;
    }
    if (!TakeExchange()) {
        t_writeSkipped = true;
        return 0;
    }

    DWORD written = 0;
    if (!WriteFile(hPort, text.data(), static_cast<DWORD>(text.size()), &written, &m_ovWrite)) {
        written = 0;
        if (GetLastError() == ERROR_IO_PENDING) {
            while (!GetOverlappedResult(hPort, &m_ovWrite, &written, TRUE)) {
                if (GetLastError() != ERROR_IO_INCOMPLETE) {
                    DWORD err = 0;
                    ClearCommError(hPort, &err, nullptr);
                    break;
                }
            }
        } else {
            DWORD err = 0;
            ClearCommError(hPort, &err, nullptr);
        }
    }
    LogMasked(kLogWrite, text);
    return written;
}

// ---- waiting -----------------------------------------------------------------------

void CComThread::SetWaitCount(int nSteps) {
    m_nWaitCount = nSteps < kMinWait ? kMinWait : nSteps;
}

int CComThread::WaitResponse(LPCSTR pszPrefix, CString& strReply, BOOL bKeepEcho,
                             WaitAbortCallback pfnAbort) {
    return WaitResponseFiltered(pszPrefix, strReply, bKeepEcho, pfnAbort, {});
}

int CComThread::WaitResponseFiltered(LPCSTR pszPrefix, CString& strReply, BOOL bKeepEcho,
                                     WaitAbortCallback pfnAbort,
                                     const std::function<bool(const std::string&)>& accept) {
    struct EndOfExchange {
        CComThread* self;
        ~EndOfExchange() {
            self->ReleaseExchange();
            std::lock_guard<std::mutex> lk(self->m_secretLock);
            self->m_secrets.clear();
            self->m_rawMask.Clear();
        }
    } end{this};

    if (t_writeSkipped) {
        t_writeSkipped = false;
        return 0;
    }
    const std::string prefix = pszPrefix ? pszPrefix : "";
    for (int step = 0; step < m_nWaitCount; ++step) {
        if (!m_bOpen || !g_bModemAttached) return 0;
        Sleep(kStepMs);
        if (pfnAbort && !pfnAbort()) return -2;
        HANDLE hMutex = m_hMutex;
        if (!hMutex) continue;
        DWORD w = WaitForSingleObject(hMutex, kMutexStepMs);
        if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) continue;

        std::size_t from = 0;
        for (;;) {
            at::BlockMatch m = at::FindBlock(m_strRecvBuf, prefix, from);
            if (!m.found) break;
            std::string block = m_strRecvBuf.substr(m.begin, m.end - m.begin);
            LogMasked(kLogBlock, block);
            if (accept && !accept(block)) {
                // Not this wait's block (a stale report): drop it and look further.
                m_strRecvBuf.erase(m.begin, m.end - m.begin);
                from = m.begin;
                continue;
            }
            if (!bKeepEcho) block = at::DropEcho(std::move(block));
            block = at::TrimLeft(std::move(block));
            if (m.result == 1) block = at::TrimRight(std::move(block));
            // The rest loses its leading white space only: trimming its end would take
            // the line end off a final result that has just arrived behind this block.
            m_strRecvBuf.erase(m.begin, m.end - m.begin);
            m_strRecvBuf = at::TrimLeft(std::move(m_strRecvBuf));
            ReleaseMutex(hMutex);
            strReply = CString(block);
            m_nWaitCount = kMinWait;
            return m.result;
        }
        ReleaseMutex(hMutex);
    }
    m_nWaitCount = kMinWait;
    return 0;
}

int CComThread::CheckUnsolicited(LPCSTR pszPrefix, CString& strBlock) {
    if (!m_bOpen || !pszPrefix) return 0;
    static const char kEnableReply[] = "*KVT*NEWMSG:4098,4097";
    std::size_t guard = at::FindReportStart(m_strRecvBuf, kEnableReply);
    if (guard != std::string::npos) {
        if (m_bEnablePending) {
            // The enable command's reply is on its way to its wait: cut nothing.
            if (guard > 0) return 0;
        } else {
            // A reply whose wait gave up: not a report, and no reason to hold the cuts.
            std::size_t ok = m_strRecvBuf.find(at::kOk, guard);
            if (ok == std::string::npos) return 0;
            m_strRecvBuf.erase(guard, ok + at::kOk.size() - guard);
        }
    }
    at::BlockMatch m = at::FindReportBlock(m_strRecvBuf, pszPrefix);
    if (!m.found) return 0;
    std::string block = m_strRecvBuf.substr(m.begin, m.end - m.begin);
    LogMasked(kLogBlock, block);
    m_strRecvBuf.erase(m.begin, m.end - m.begin);
    m_strRecvBuf = at::TrimLeft(std::move(m_strRecvBuf));
    strBlock = CString(at::Trim(std::move(block)));
    return 1;
}

void CComThread::EmptyReceiveBuffer() {
    if (!m_hMutex) {
        m_strRecvBuf.clear();
        return;
    }
    DWORD w = WaitForSingleObject(m_hMutex, INFINITE);
    m_strRecvBuf.clear();
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(m_hMutex);
}

void CComThread::RemoveReceivedText(LPCSTR pszText) {
    if (!pszText || !*pszText || !m_hMutex) return;
    DWORD w = WaitForSingleObject(m_hMutex, INFINITE);
    const std::size_t n = std::strlen(pszText);
    for (std::size_t p = m_strRecvBuf.find(pszText); p != std::string::npos;
         p = m_strRecvBuf.find(pszText, p))
        m_strRecvBuf.erase(p, n);
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(m_hMutex);
}

std::string CComThread::ReceiveBufferCopy() {
    if (!m_hMutex) return m_strRecvBuf;
    DWORD w = WaitForSingleObject(m_hMutex, INFINITE);
    std::string copy = m_strRecvBuf;
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(m_hMutex);
    return copy;
}

// ---- fields ------------------------------------------------------------------------

void CComThread::ParseResponse(LPCSTR pszPrefix, LPCSTR pszText, int nMax) {
    if (!pszText) return;
    std::vector<std::string> fields;
    bool ok = false;
    if (!at::ParseFields(pszPrefix ? pszPrefix : "", pszText, nMax, fields, ok)) return;
    m_bOk = ok ? 1 : 0;
    m_Fields.clear();
    for (auto& f : fields)
        m_Fields.emplace_back(f);
}

CString CComThread::GetField(short nIndex) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_Fields.size())) return CString();
    return m_Fields[static_cast<std::size_t>(nIndex)];
}

// ---- reading -----------------------------------------------------------------------

DWORD CComThread::ReadPort(void* pBuf, int nMax) {
    DWORD got = 0;
    HANDLE hPort = m_hPort;
    if (!ReadFile(hPort, pBuf, static_cast<DWORD>(nMax), &got, &m_ovRead)) {
        got = 0;
        if (GetLastError() == ERROR_IO_PENDING) {
            while (!GetOverlappedResult(hPort, &m_ovRead, &got, TRUE)) {
                if (GetLastError() != ERROR_IO_INCOMPLETE) {
                    DWORD err = 0;
                    ClearCommError(hPort, &err, nullptr);
                    got = 0;
                    break;
                }
            }
        } else {
            DWORD err = 0;
            ClearCommError(hPort, &err, nullptr);
        }
    }
    return got;
}

void CComThread::AppendReceived(const char* p, std::size_t n) {
    // Zero bytes carry nothing in this text protocol; the rest of the chunk is kept.
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != '\0') m_strRecvBuf += p[i];
    if (m_strRecvBuf.size() > kMaxRecvBuf) m_strRecvBuf.erase(0, m_strRecvBuf.size() - kMaxRecvBuf);
}

DWORD ThreadWatchComm(LPVOID pParam) {
    auto* self = static_cast<CComThread*>(pParam);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE hPort = self->m_hPort;
    if (!ov.hEvent || !SetCommMask(hPort, EV_RXCHAR)) {
        if (ov.hEvent) CloseHandle(ov.hEvent);
        self->m_hReaderThread = nullptr;
        return 0;
    }
    char buf[kReadChunk + 1];
    while (self->m_bOpen) {
        SetCommMask(hPort, EV_RXCHAR);
        DWORD mask = EV_RXCHAR;
        ResetEvent(ov.hEvent);
        if (!WaitCommEvent(hPort, &mask, &ov)) {
            if (GetLastError() == ERROR_IO_PENDING) {
                WaitForSingleObject(ov.hEvent, INFINITE);
                DWORD dummy = 0;
                if (!GetOverlappedResult(hPort, &ov, &dummy, FALSE)) mask = 0;
            } else {
                // The line is gone; the watcher reports it and the owner closes us.
                mask = 0;
                if (self->m_bOpen) Sleep(kStepMs);
            }
        }
        if (!self->m_bOpen) break;
        if (!(mask & EV_RXCHAR)) continue;
        for (;;) {
            DWORD n = self->ReadPort(buf, kReadChunk);
            if (n == 0) break;
            buf[n] = '\0';
            if (g_Config.m_bHtmlLogOn) {
                std::string raw;
                {
                    std::lock_guard<std::mutex> lk(self->m_secretLock);
                    raw = self->m_rawMask.Mask(std::string_view(buf, n));
                }
                self->Log(kLogRaw, raw);
            }
            HANDLE hMutex = self->m_hMutex;
            DWORD w = WaitForSingleObject(hMutex, INFINITE);
            self->AppendReceived(buf, n);
            g_pfnComReceive.Call(mask);
            if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ReleaseMutex(hMutex);
            if (!self->m_bOpen) break;
        }
    }
    CloseHandle(ov.hEvent);
    self->m_hReaderThread = nullptr;
    return 0;
}

// ---- removal watch ---------------------------------------------------------------

DWORD DeviceWatchThread(LPVOID pParam) {
    auto* self = static_cast<CComThread*>(pParam);
    self->m_dwDeviceEvent = 0;
    HANDLE hInner = CreateThread(nullptr, 0, DeviceEventThread, self, 0, nullptr);
    if (hInner) {
        WaitForSingleObject(hInner, INFINITE);
        CloseHandle(hInner);
    } else {
        // The watch must not stop silently: it runs on this thread instead.
        WriteDeviceLog(GetLastError(), "CreateThread FAIL : DeviceEventThread");
        DeviceEventThread(self);
    }
    if (!(self->m_dwDeviceEvent.load() & 1)) return 0;
    if (UnplugNotify notify = self->m_pfnUnplugNotify.load())
        notify();
    else if (HWND hNotify = g_hModemNotifyWnd.load())
        SendMessageA(hNotify, WM_MODEM_UNPLUGGED, 0, 0);
    return 0;
}

namespace {

// The removal request lives on the heap: one still pending when its thread ends must not
// write into a dead stack frame. Such a request is kept here until the device completes
// it (the driver may finish it only after the thread has gone).
struct RemovalRequest {
    OVERLAPPED ov{};
    DWORD out = 0;
};

std::mutex g_pendingRemovalLock;
std::vector<std::unique_ptr<RemovalRequest>> g_pendingRemovals;

void KeepPendingRemoval(std::unique_ptr<RemovalRequest> req) {
    std::lock_guard<std::mutex> g(g_pendingRemovalLock);
    std::erase_if(g_pendingRemovals, [](const std::unique_ptr<RemovalRequest>& r) {
        if (WaitForSingleObject(r->ov.hEvent, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(r->ov.hEvent);
        return true;
    });
    g_pendingRemovals.push_back(std::move(req));
}

} // namespace

DWORD DeviceEventThread(LPVOID pParam) {
    auto* self = static_cast<CComThread*>(pParam);
    struct Armed {
        HANDLE h;
        ~Armed() {
            if (h) SetEvent(h);
        }
    } armed{self->m_hWatchArmed};
    auto req = std::make_unique<RemovalRequest>();
    req->ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!req->ov.hEvent) return 0;
    HANDLE hPort = self->m_hPort;
    g_bModemAttached = 1;
    DWORD returned = 0;
    bool pending = false;
    if (DeviceIoControl(hPort, plat::kIoctlModemRemoval, nullptr, 0, &req->out, sizeof(req->out),
                        &returned, &req->ov)) {
        // Completed at once: the device is already going away.
        self->m_dwDeviceEvent = req->out;
        if (req->out & 1) g_bModemAttached = 0;
    } else {
        self->m_dwDeviceEvent = 0;
        pending = GetLastError() == ERROR_IO_PENDING;
    }
    if (armed.h) SetEvent(armed.h);
    while (pending && self->m_bOpen) {
        if (WaitForSingleObject(req->ov.hEvent, kDevicePollMs) != WAIT_OBJECT_0) continue;
        pending = false;
        if (GetOverlappedResult(hPort, &req->ov, &returned, FALSE)) {
            self->m_dwDeviceEvent = req->out;
            g_bModemAttached = 0;
        }
    }
    if (pending) {
        // The port was closed, which cancels the request; let it finish.
        for (int i = 0;
             i < 100 && WaitForSingleObject(req->ov.hEvent, kJoinSliceMs) != WAIT_OBJECT_0; ++i) {
        }
        if (WaitForSingleObject(req->ov.hEvent, 0) != WAIT_OBJECT_0) {
            KeepPendingRemoval(std::move(req)); // not completed yet: the device still owns it
            return 0;
        }
    }
    CloseHandle(req->ov.hEvent);
    return 0;
}

// ---- Device.log -------------------------------------------------------------------

std::string DeviceLogPath() {
    return plat::MachinePath("log") + "/Device.log";
}

void WriteDeviceLog(DWORD dwError, LPCSTR pszFormat, ...) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    char when[64];
    std::snprintf(when, sizeof(when), "%02u/%02u/%02u %02u:%02u:%02u", st.wYear % 100u,
                  unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                  unsigned{st.wSecond});
    char msg[1024];
    va_list ap;
    va_start(ap, pszFormat);
    std::vsnprintf(msg, sizeof(msg), pszFormat, ap);
    va_end(ap);
    std::string line = std::string(when) + " " + msg;
    if (dwError) {
        char sys[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, dwError, 0, sys, sizeof(sys), nullptr);
        line += " ERR:" + std::to_string(dwError) + " ERRMSG:" + sys;
    }
    // At most 1023 characters, the line end included.
    if (line.size() > 1021) line.resize(1021);
    line += "\r\n";
    (void)plat::AppendToFile(DeviceLogPath(), line); // a lost log line stops nothing
}
