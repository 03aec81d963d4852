// Device-change broadcasts: reports of the driver model reach top-level windows (ports,
// device-node changes) and the windows registered for an interface class, on the windows'
// own threads, without the reporting thread waiting for them.
#include "plat/devnotify.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reports device changes, mostly from worker threads, and checks which windows receive
// WM_DEVICECHANGE, with what record and on which thread. A window's handler copies the record into
// a list while it is valid, and the test pumps messages until the list has grown as expected. To
// show that a report was not delivered, a test sends a port report after it, which reaches
// top-level windows, and checks that nothing else came before. Interface reports depend on a
// registration, so that must be made first.
constexpr GUID kUsbDevices = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID kOtherClass = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
// The link ends in the same class id as kUsbDevices, written in lower case.
const char kModemLink[] =
    "\\\\?\\USB#VID_4C3E&PID_070A#5&2a1b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

struct Seen {
    UINT event = 0;
    DWORD type = 0xFFFF; // 0xFFFF: no record
    std::string name;
    GUID guid{};
    bool onUiThread = false;
};

// Copies what each broadcast carries while the handler runs (the record is gone after).
Seen Read(UINT event, DWORD_PTR data) {
    Seen s;
    s.event = event;
    // Taken inside the handler, so it tells which thread the window was called on.
    s.onUiThread = plat::IsUiThread();
    auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // Some events carry no record; the type then keeps its 0xFFFF.
    if (!hdr) return s;
    s.type = hdr->dbch_devicetype;
    if (s.type == DBT_DEVTYP_DEVICEINTERFACE) {
        auto* di = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(hdr);
        s.name = di->dbcc_name;
        s.guid = di->dbcc_classguid;
        // The size counts the fixed part up to the name, the name and its terminating zero, not
        // sizeof the structure. With the name at offset 28, a name of 9 characters gives 28 + 9 +
        // 1 = 38.
        EXPECT_EQ(hdr->dbch_size,
                  offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + s.name.size() + 1);
    } else if (s.type == DBT_DEVTYP_PORT) {
        s.name = reinterpret_cast<const DEV_BROADCAST_PORT_A*>(hdr)->dbcp_name;
    }
    return s;
}

class CRecordingWnd : public CWnd {
public:
    std::vector<Seen> seen;
    BOOL OnDeviceChange(UINT event, DWORD_PTR data) {
        seen.push_back(Read(event, data));
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRecordingWnd, CWnd)
ON_WM_DEVICECHANGE()
END_MESSAGE_MAP()

HDEVNOTIFY RegisterFor(HWND hwnd, const GUID& cls, DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = cls;
    return RegisterDeviceNotificationA(hwnd, &filter, flags);
}

plat::DeviceChange Interface(UINT event, const GUID& cls, const std::string& link) {
    plat::DeviceChange c;
    c.event = event;
    c.deviceType = DBT_DEVTYP_DEVICEINTERFACE;
    c.classGuid = cls;
    c.name = link;
    return c;
}
plat::DeviceChange Port(UINT event, const std::string& name) {
    plat::DeviceChange c;
    c.event = event;
    c.deviceType = DBT_DEVTYP_PORT;
    c.name = name;
    return c;
}

// Reports from a worker thread, as the driver model does; returns once the report is made.
void ReportFromWorker(const plat::DeviceChange& c) {
    // The change is copied into the thread. The join blocks the user-interface thread, so a report
    // that waited for that thread to handle it would hang here.
    std::thread t([c] { plat::ReportDeviceChange(c); });
    t.join(); // never waits for the user-interface thread
}

class DeviceBroadcasts : public ::testing::Test {
protected:
    void SetUp() override {
        plat::EnsureUiApplication();
        for (auto* w : {&a_, &b_})
            ASSERT_TRUE(w->CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80,
                                    nullptr, nullptr));
        // A child window of a_, there to show that broadcasts go to top-level windows and pass it
        // by.
        ASSERT_TRUE(child_.CreateEx(0, "#32770", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a_.m_hWnd,
                                    nullptr));
    }
    void TearDown() override {
        // The child goes before its parent, while its own handle is still valid.
        child_.DestroyWindow();
        a_.DestroyWindow();
        b_.DestroyWindow();
        plat::PumpPendingMessages();
    }
    // Pumps until the condition holds and gives false if the limit of 2000 passes first, so a lost
    // report fails the test instead of hanging it.
    bool WaitFor(const std::function<bool()>& pred) { return plat::PumpUntil(pred, 2000); }
    CRecordingWnd a_, b_, child_;
};

TEST_F(DeviceBroadcasts, InterfaceChangesGoOnlyToWindowsRegisteredForTheirClass) {
    // Registered the way programs reach it: through the system library by name.
    HMODULE user = LoadLibraryA("USER32.DLL");
    ASSERT_NE(user, nullptr);
    using RegisterFn = HDEVNOTIFY (*)(HANDLE, LPVOID, DWORD);
    // The entry is looked up by name and cast to a matching signature; the cast is not checked, so
    // the type above must agree with the function.
    auto reg32 = reinterpret_cast<RegisterFn>(GetProcAddress(user, "RegisterDeviceNotificationA"));
    ASSERT_NE(reg32, nullptr);
    EXPECT_EQ(GetProcAddress(user, "NoSuchEntry"), nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDevices;
    HDEVNOTIFY reg = reg32(a_.m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(reg, nullptr);
    // The library is released while the registration stays in use: the report that follows must
    // still arrive.
    EXPECT_TRUE(FreeLibrary(user));

    ReportFromWorker(Interface(DBT_DEVICEREMOVECOMPLETE, kUsbDevices, kModemLink));
    EXPECT_TRUE(a_.seen.empty()) << "delivered on the user-interface thread, not on the reporter's";
    ASSERT_TRUE(WaitFor([&] { return !a_.seen.empty(); }));
    // This reference is used only before the next messages are pumped, since adding to the vector
    // can move its elements.
    const Seen& s = a_.seen[0];
    EXPECT_EQ(s.event, static_cast<UINT>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(s.type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_EQ(s.name, kModemLink);
    EXPECT_EQ(std::memcmp(&s.guid, &kUsbDevices, sizeof(GUID)), 0);
    EXPECT_TRUE(s.onUiThread);

    // another class: nobody; the same class again after unregistering: nobody
    ReportFromWorker(Interface(DBT_DEVICEARRIVAL, kOtherClass, "\\\\?\\other"));
    ASSERT_TRUE(UnregisterDeviceNotification(reg));
    ReportFromWorker(Interface(DBT_DEVICEARRIVAL, kUsbDevices, kModemLink));
    ReportFromWorker(Port(DBT_DEVICEARRIVAL, "COM9")); // marks the end of the queue
    ASSERT_TRUE(WaitFor([&] { return a_.seen.size() >= 2; }));
    // The two entries are the removal seen above and COM9, so neither interface arrival got
    // through. b_ was never registered and has COM9 alone.
    ASSERT_EQ(a_.seen.size(), 2u);
    EXPECT_EQ(a_.seen[1].type, static_cast<DWORD>(DBT_DEVTYP_PORT));
    EXPECT_EQ(b_.seen.size(), 1u);
    EXPECT_TRUE(child_.seen.empty());
    // The handle was already given back, so a second attempt fails with an invalid handle error.
    EXPECT_FALSE(UnregisterDeviceNotification(reg));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceBroadcasts, PortsAndNodeChangesGoToEveryTopLevelWindow) {
    ReportFromWorker(Port(DBT_DEVICEARRIVAL, "COM5"));
    ReportFromWorker(Port(DBT_DEVICEREMOVECOMPLETE, "COM5"));
    // Only the event is set, as this change names no device.
    plat::DeviceChange nodes;
    nodes.event = DBT_DEVNODES_CHANGED;
    ReportFromWorker(nodes);
    // Waiting for exactly three on both windows lets the checks below rely on the order in which
    // the reports were made.
    ASSERT_TRUE(WaitFor([&] { return a_.seen.size() == 3 && b_.seen.size() == 3; }));
    for (auto* w : {&a_, &b_}) {
        EXPECT_EQ(w->seen[0].event, static_cast<UINT>(DBT_DEVICEARRIVAL));
        EXPECT_EQ(w->seen[0].type, static_cast<DWORD>(DBT_DEVTYP_PORT));
        EXPECT_EQ(w->seen[0].name, "COM5");
        EXPECT_EQ(w->seen[1].event, static_cast<UINT>(DBT_DEVICEREMOVECOMPLETE));
        EXPECT_EQ(w->seen[2].event, static_cast<UINT>(DBT_DEVNODES_CHANGED));
        EXPECT_EQ(w->seen[2].type, 0xFFFFu) << "no record with DBT_DEVNODES_CHANGED";
    }
    EXPECT_TRUE(child_.seen.empty());

    // a report made on the user-interface thread itself waits for its next pump
    plat::ReportDeviceChange(Port(DBT_DEVICEARRIVAL, "COM6"));
    // Still three right after the call, so reporting does not run the handler directly even on the
    // window's own thread.
    EXPECT_EQ(a_.seen.size(), 3u);
    ASSERT_TRUE(WaitFor([&] { return a_.seen.size() == 4; }));
    EXPECT_EQ(a_.seen[3].name, "COM6");
}

// A registered window of another thread runs the handler on its own thread while the
// user-interface thread waits; a window registered for all classes sees every interface.
TEST_F(DeviceBroadcasts, WindowOfAnotherThreadRunsItsHandlerOnItsThread) {
    // Static, because the window procedure below is a lambda turned into a plain function pointer
    // and cannot capture locals. The thread id is set back to 0 for each run, as statics outlive
    // the test.
    static std::atomic<DWORD> handlerThread{0};
    static std::string nameSeen;
    static std::mutex mu;
    handlerThread = 0;
    WNDCLASSA wc{};
    wc.lpszClassName = "KevDevWatch";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Changes without a record are left to the default procedure, so that only a record can
        // end the wait.
        if (m == WM_DEVICECHANGE && l) {
            std::lock_guard lk(mu);
            // The name is stored before the thread id. The test waits for the id to become nonzero
            // and then takes the lock, so the name is there when it reads it.
            nameSeen = Read(static_cast<UINT>(w), static_cast<DWORD_PTR>(l)).name;
            handlerThread = GetCurrentThreadId();
            return TRUE;
        }
        return DefWindowProcA(h, m, w, l);
    };
    RegisterClassA(&wc);
    std::atomic<HWND> made{nullptr};
    std::atomic<DWORD> workerId{0};
    std::thread worker([&] {
        // Set before the window handle is published, so whoever sees the handle also has a valid
        // thread id.
        workerId = GetCurrentThreadId();
        HWND h = CreateWindowExA(0, "KevDevWatch", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
        made = h;
        MSG m;
        // The comparison with 0 ends the loop both on WM_QUIT, which gives 0, and on an error,
        // which gives -1.
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
        DestroyWindow(h);
    });
    ASSERT_TRUE(WaitFor([&] { return made.load() != nullptr; }));
    // The filter names kOtherClass while the report below is for kUsbDevices; it arrives only
    // because the flag asks for all classes.
    HDEVNOTIFY reg = RegisterFor(made, kOtherClass, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(reg, nullptr);

    ReportFromWorker(Interface(DBT_DEVICEARRIVAL, kUsbDevices, kModemLink));
    ASSERT_TRUE(WaitFor([&] { return handlerThread.load() != 0; }));
    EXPECT_EQ(handlerThread.load(), workerId.load());
    {
        std::lock_guard lk(mu);
        EXPECT_EQ(nameSeen, kModemLink);
    }
    // Ends the worker's message loop; the worker then destroys the window itself, as a window can
    // be destroyed only by its own thread. The join makes sure this is done before the next
    // report.
    PostThreadMessageA(workerId, WM_QUIT, 0, 0);
    worker.join();
    // its window is gone: later reports skip it
    ReportFromWorker(Interface(DBT_DEVICEARRIVAL, kUsbDevices, kModemLink));
    ReportFromWorker(Port(DBT_DEVICEARRIVAL, "COM1"));
    // Exactly one entry, the port: a_ is not registered for any interface class.
    EXPECT_TRUE(WaitFor([&] { return a_.seen.size() == 1; }));
    EXPECT_FALSE(UnregisterDeviceNotification(reg)) << "dropped with its window";
}

TEST_F(DeviceBroadcasts, RegistrationRefusesWhatItCannotServe) {
    struct Case {
        const char* what;
        HWND hwnd;
        DWORD type;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {"no window", reinterpret_cast<HWND>(0x7777), DBT_DEVTYP_DEVICEINTERFACE, 0,
         ERROR_INVALID_WINDOW_HANDLE},
        {"service recipient", a_.m_hWnd, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_SERVICE_HANDLE,
         ERROR_INVALID_PARAMETER},
        {"unknown flag", a_.m_hWnd, DBT_DEVTYP_DEVICEINTERFACE, 0x40, ERROR_INVALID_FLAGS},
        {"port filter", a_.m_hWnd, DBT_DEVTYP_PORT, 0, ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = c.type;
        // Cleared before each call, so an error left by the previous row cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(RegisterDeviceNotificationA(c.hwnd, &filter, c.flags), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(RegisterDeviceNotificationA(a_.m_hWnd, nullptr, 0), nullptr);
}

} // namespace
