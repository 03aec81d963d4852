// The USB face and the lifetime of what stands behind it.
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using sim::UsbModemFace;

void Write(UsbModemFace& face, std::string_view s) {
    face.BulkOut(UsbModemFace::kBulkOut, reinterpret_cast<const UCHAR*>(s.data()), s.size());
}

TEST(UsbModemFace, OutlivesItsModemWithoutTouchingIt) {
    std::shared_ptr<UsbModemFace> face;
    {
        sim::SimulatedModem modem;
        face = std::make_shared<UsbModemFace>(&modem);
        Write(*face, "AT\r");
        EXPECT_EQ(modem.ReceivedBytes(), "AT\r");
    }
    // The bus model may hold the face longer: its writes and its end reach nothing.
    Write(*face, "AT\r");
    EXPECT_EQ(face->HostBytes(), "AT\rAT\r");
    face.reset();
}

TEST(UsbModemFace, DetachWaitsForAPeerCallRunningOnAnotherThread) {
    auto face = std::make_shared<UsbModemFace>();
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    UsbModemFace::Peer peer;
    peer.hostWrite = [&](std::string_view) {
        std::unique_lock<std::mutex> g(m);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    };
    face->AttachPeer(peer);
    std::thread writer([&] { Write(*face, "x"); });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return entered; });
    }
    std::atomic<bool> detached{false};
    std::thread detacher([&] {
        face->DetachPeer();
        detached = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(detached.load()); // the peer is still in use
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    writer.join();
    detacher.join();
    EXPECT_TRUE(detached.load());
    Write(*face, "y"); // no peer any more
    EXPECT_EQ(face->HostBytes(), "xy");
}

} // namespace
