// Card status and card codes against the simulated modem; codes never logged in clear.
#include "engine/AtUim.h"

#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "engine/tests/engine_fixture.h"

#include "plat/files.h"

#include <fstream>
#include <iterator>

using namespace enginetest;
using sim::FaultRule;

namespace {

// The tests set up the card on the simulated modem, call the card functions and compare the result
// with the record filled, the commands sent or the log written.
class AtUimTest : public EngineTest {};

// A file that cannot be opened reads as an empty string, so a caller that checks for missing text
// must also check for some text that is present.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

TEST_F(AtUimTest, StatusFillsTheRecord) {
    modem.Configure([](sim::ModemScenario& s) {
        s.pinEnabled = true;
        s.pinVerified = true;
        s.storeCapacity = 50;
        s.extra1 = 7;
    });
    __UIMStatus st{};
    EXPECT_EQ(GetUimStatus(&st), 1);
    EXPECT_EQ(st.nCardPresent, 1);
    EXPECT_EQ(st.nPinEnabled, 1);
    EXPECT_EQ(st.nPinRetry, 3);
    // This field carries the store capacity set above, 50, and not a yes or no.
    EXPECT_EQ(st.nReady, 50);
    EXPECT_EQ(st.nPukRetry, 10);
    EXPECT_EQ(st.nExtra1, 7);
    EXPECT_EQ(IsAtBusy(), 0);

    // Five fields: the two extras read 0, still a success.
    modem.AddFault(
        FaultRule::Custom("AT*QX*UIMSTATUS", "\r\n*QX*UIMSTATUS:1,0,3,20,10\r\n\r\nOK\r\n"));
    // Starting from 9 shows that the missing extras are written as 0 and not merely left alone.
    st = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(GetUimStatus(&st), 1);
    EXPECT_EQ(st.nReady, 20);
    EXPECT_EQ(st.nExtra1, 0);
    EXPECT_EQ(st.nExtra2, 0);

    // A time-out leaves the record as it was.
    modem.AddFault(FaultRule::NoReply("AT*QX*UIMSTATUS"));
    // The simulated card is present, so a record that had been filled would hold 1 here; the 0
    // shows it was not touched.
    st = {};
    EXPECT_EQ(GetUimStatus(&st), 0);
    EXPECT_EQ(st.nCardPresent, 0);
    EXPECT_EQ(IsAtBusy(), 0);
}

TEST_F(AtUimTest, CodeCommands) {
    // The calls build on each other: 1234 is verified, then changed to 5678, which the next call
    // must use.
    modem.SetPin("1234", true);
    EXPECT_EQ(VerifyPin("1111"), 0);
    EXPECT_EQ(VerifyPin("1234"), 1);
    EXPECT_EQ(ChangePin("1234", "5678"), 1);
    EXPECT_EQ(SetPinEnable("5678", 0), 1);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"AT*QX*PINCODE=1111", "AT*QX*PINCODE=1234",
                                        "AT*QX*PINCHANGE=1234,5678", "AT*QX*PINENABLE=5678,0"}));
    EXPECT_EQ(VerifyPuk(modem.State().puk.c_str(), "4321"), 1);
    EXPECT_EQ(IsAtBusy(), 0);
    modem.AddFault(FaultRule::Error("AT*QX*PINCODE"));
    EXPECT_EQ(VerifyPin("4321"), 0);
}

TEST_F(AtUimTest, CodesThatAreNotDigitsAreRefusedUnsent) {
    Commands();
    // The cases cover an empty code, a letter, a line end that would start a second command, a
    // comma that would add a field, and a leading space.
    for (const char* bad : {"", "12a4", "12\r\nAT+X", "1,2", " 1234"}) {
        EXPECT_EQ(VerifyPin(bad), 0) << bad;
        EXPECT_EQ(SetPinEnable(bad, 1), 0);
        // The other code in this call and the next is plain digits, so the refusal can only come
        // from the bad one, whichever place it takes.
        EXPECT_EQ(VerifyPuk("12345678", bad), 0);
        EXPECT_EQ(ChangePin(bad, "1234"), 0);
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_F(AtUimTest, CodesNeverReachTheLogInClear) {
    g_Config.m_bHtmlLogOn = 1;
    ASSERT_EQ(g_HtmlLog.Create(), 1);
    modem.SetPin("4711", true);
    // The echo and the reply come byte by byte, so the code is split across reads.
    modem.AddFault(FaultRule::Split("AT*QX*PINCODE", 1, 5));
    EXPECT_EQ(VerifyPin("4711"), 1);
    modem.AddFault(FaultRule::Split("AT*QX*PUKCODE", 3, 5));
    EXPECT_EQ(VerifyPuk(modem.State().puk.c_str(), "9876"), 1);
    std::string path = plat::ToHostPath(g_HtmlLog.GetPath().Str());
    // The log is closed before it is read, so the checks see the finished file.
    g_HtmlLog.Close();
    g_Config.m_bHtmlLogOn = 0;
    std::string text = ReadAll(path);
    // This check must hold for the next three to mean anything, since an empty log would pass
    // them. The mask keeps the length: 4711 becomes four stars.
    EXPECT_NE(text.find("AT*QX*PINCODE=****"), std::string::npos);
    EXPECT_EQ(text.find("4711"), std::string::npos);
    EXPECT_EQ(text.find("9876"), std::string::npos);
    EXPECT_EQ(text.find(modem.State().puk), std::string::npos);
    EXPECT_NE(text.find("purple"), std::string::npos); // the raw reads were logged
}
