// Data calls of the simulated modem: dial results, data mode, the escape, hang-up, and
// the dial-up peer's link frames and traffic.
#include "sim/dialup_peer.h"
#include "sim/simulated_modem.h"

#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

namespace {

class DialCalls : public ::testing::Test {
protected:
    // Output reaches the tests by this sink, so it is set before a test body runs. The lock guards
    // the append against Take.
    void SetUp() override {
        modem.SetOutputSink([this](std::string_view b) {
            std::lock_guard<std::mutex> g(mu);
            out.append(b);
        });
    }
    // A test's own peer handle is gone by now, since gtest runs this after the test body, and the
    // modem is told to drop its dial peer before it is destroyed.
    void TearDown() override { modem.SetDialPeer(nullptr); }
    std::string Take() {
        std::lock_guard<std::mutex> g(mu);
        std::string s;
        s.swap(out);
        return s;
    }
    // Returns what the write drew at once plus whatever fell due while the clock moved on. Earlier
    // output is thrown away, so a test that needs it has to call Take first.
    std::string Send(const std::string& bytes, DWORD advanceMs = 0) {
        Take();
        modem.HostWrite(bytes);
        clock->Advance(advanceMs);
        return Take();
    }

    // Declared before the modem, so the test clock is in place when the modem is built and
    // outlives it.
    plat::ScopedTestClock clock;
    sim::SimulatedModem modem{sim::ModemScenario()};
    std::mutex mu;
    std::string out;
};

TEST_F(DialCalls, DialResultsWithAndWithoutAPeer) {
    EXPECT_EQ(Send("ATDT#777\r"), "\r\nNO CARRIER\r\n"); // nobody at the far end
    auto peer = sim::DialupPeer::Attach(modem);
    struct Case {
        const char* answer;
        const char* result;
    };
    for (Case c : {Case{"BUSY", "\r\nBUSY\r\n"}, Case{"NO ANSWER", "\r\nNO ANSWER\r\n"},
                   Case{"NO CARRIER", "\r\nNO CARRIER\r\n"}}) {
        peer->Configure([&](sim::DialupScenario& s) { s.answer = c.answer; });
        EXPECT_EQ(Send("ATDT#777\r", 3000), c.result);
        EXPECT_FALSE(modem.CallUp());
    }
    // Three and not four, because the first dial went out before the peer was attached.
    EXPECT_EQ(peer->DialledNumbers().size(), 3u);
    EXPECT_EQ(peer->DialledNumbers()[0], "#777");
}

TEST_F(DialCalls, DataModeEscapeOnlineAgainAndHangUp) {
    auto peer = sim::DialupPeer::Attach(modem);
    // The default answer is due 3000 ms after the dial: still silence at 2999, the result on the
    // next millisecond.
    EXPECT_EQ(Send("ATDT#777\r", 2999), "");
    EXPECT_EQ(Send("", 1), "\r\nCONNECT 460800\r\n");
    EXPECT_TRUE(modem.InDataMode());
    // In data mode the bytes are the peer's, not commands.
    Send("AUTH 6d65 7077\n");
    EXPECT_EQ(Send("", 300), "AUTH OK\n");
    // The user name travels as hex: 6d 65 is "me".
    EXPECT_EQ(peer->LastUser(), "me");
    EXPECT_EQ(Send("AT\r\n"), ""); // a frame the peer does not know
    EXPECT_EQ(Send("IPCP\n", 300), "IPCP 10.64.0.2\n");
    // The session moves data both ways at the scenario's rates.
    std::string traffic = Send("", 1000);
    EXPECT_NE(traffic.find("DATA 800\n"), std::string::npos);
    EXPECT_NE(traffic.find("PULL 200\n"), std::string::npos);
    EXPECT_GT(peer->BytesToHost(), 8000u);
    // Escape: command mode with the call up; "ATO" back online, "ATH" ends the call.
    EXPECT_EQ(Send("+++"), "\r\nOK\r\n");
    EXPECT_FALSE(modem.InDataMode());
    EXPECT_TRUE(modem.CallUp());
    EXPECT_EQ(Send("ATO\r"), "\r\nCONNECT\r\n");
    EXPECT_TRUE(modem.InDataMode());
    // No clock time has passed since ATO, so "+++" needs no quiet pause around it.
    EXPECT_EQ(Send("+++"), "\r\nOK\r\n");
    EXPECT_EQ(Send("ATH\r"), "\r\nOK\r\n");
    EXPECT_FALSE(modem.CallUp());
    // The call is over, so there is nothing to go back online to.
    EXPECT_EQ(Send("ATO\r"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(Send("AT\r"), "\r\nOK\r\n");
    EXPECT_FALSE(peer->InSession());
}

TEST_F(DialCalls, ACharacterOrADtrDropEndsADialOrACall) {
    auto peer = sim::DialupPeer::Attach(modem);
    // With this delay 1000 ms leaves a dial pending, while 20000 ms lands exactly on the answer
    // and gives a call.
    peer->Configure([](sim::DialupScenario& s) { s.answerDelayMs = 20000; });
    struct Case {
        const char* name;
        DWORD dialFor;                       // test-clock ms after "ATDT"
        std::function<std::string()> cancel; // what the host does; returns the output
        const char* output;
    };
    const Case cases[] = {
        {"a character while dialling", 1000, [this] { return Send("\rAT\r"); },
         "\r\nNO CARRIER\r\n\r\nOK\r\n"},
        {"DTR dropped while dialling", 1000,
         [this] {
             modem.SetDtr(false);
             modem.SetDtr(true);
             // Saved here because Send throws away earlier output before it writes.
             const std::string ended = Take();
             return ended + Send("AT\r");
         },
         "\r\nNO CARRIER\r\n\r\nOK\r\n"},
        {"DTR dropped in a call", 20000,
         [this] {
             Take();
             modem.SetDtr(false);
             return Take();
         },
         "\r\nNO CARRIER\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int calls = peer->Calls();
        Send("ATDT#777\r", c.dialFor);
        EXPECT_EQ(modem.DialPending(), c.dialFor < 20000);
        EXPECT_EQ(c.cancel(), c.output);
        EXPECT_FALSE(modem.DialPending());
        EXPECT_FALSE(modem.InDataMode());
        // The answer of an ended dial never comes; commands work.
        EXPECT_EQ(Send("", 30000), "");
        EXPECT_FALSE(modem.CallUp());
        // Calls counts answered calls: a cancelled dial adds none, the third case adds one. One
        // peer serves all cases, so the count is compared with the one taken at the start.
        EXPECT_EQ(peer->Calls(), calls + (c.dialFor < 20000 ? 0 : 1));
        EXPECT_EQ(Send("AT\r"), "\r\nOK\r\n");
    }
    // With nothing to end, a DTR drop says nothing.
    modem.SetDtr(false);
    EXPECT_EQ(Take(), "");
}

TEST_F(DialCalls, PeerScriptsRefusalSilenceLateEscapeAndItsOwnHangUp) {
    auto peer = sim::DialupPeer::Attach(modem);
    peer->Configure([](sim::DialupScenario& s) {
        s.answerDelayMs = 0;
        s.authAccepted = false;
    });
    Send("ATDT1\r");
    // A refused log-in ends the call from the peer's side: its frame comes first, then the modem's
    // own result, both within the 300 ms.
    EXPECT_EQ(Send("AUTH 61 62\n", 300), "AUTH FAIL\n\r\nNO CARRIER\r\n");
    EXPECT_FALSE(modem.CallUp());

    // Starting from a fresh scenario drops what the step before had set; otherwise the refusal
    // would carry over.
    peer->Configure([](sim::DialupScenario& s) { s = {}, s.answerDelayMs = 0, s.silent = true; });
    Send("ATDT1\r");
    EXPECT_EQ(Send("AUTH 61 62\n", 5000), "");
    // A silent peer stays on the line, so the host has to escape and hang up. Without that the
    // next ATDT would be data for the peer.
    Send("+++");
    Send("ATH\r");

    peer->Configure(
        [](sim::DialupScenario& s) { s = {}, s.answerDelayMs = 0, s.escapeDelayMs = 4000; });
    Send("ATDT1\r");
    EXPECT_EQ(Send("+++", 3999), "");
    EXPECT_EQ(Send("", 1), "\r\nOK\r\n");
    EXPECT_EQ(Send("ATO\r"), "\r\nCONNECT\r\n");
    // The host sends nothing here; the result comes unasked.
    peer->HangUpFromNetwork();
    EXPECT_NE(Take().find("\r\nNO CARRIER\r\n"), std::string::npos);
    EXPECT_FALSE(modem.CallUp());

    // An unplug ends the call too.
    peer->Configure([](sim::DialupScenario& s) { s = {}, s.answerDelayMs = 0; });
    Send("ATDT1\r");
    EXPECT_TRUE(modem.CallUp());
    modem.Unplug();
    EXPECT_FALSE(modem.CallUp());
    EXPECT_FALSE(peer->InSession());
}

} // namespace
