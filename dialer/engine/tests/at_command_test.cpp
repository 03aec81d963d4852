// The exchange layer's own pieces: port opening by friendly name, progress step, busy
// flag, cleaner and the converters that no caller in the program uses.
#include "engine/AtCommand.h"

#include "engine/AtModem.h"
#include "engine/tests/engine_fixture.h"
#include "engine/unused/Utf8Text.h"

#include "plat/registry.h"
#include "plat/serial_ports.h"

using namespace enginetest;

namespace {

// Only the port test needs the simulated modem and so this fixture. The AtCommandPieces tests run
// without one and leave the global busy flag and the signal callback slot cleared when they end.
class AtCommandTest : public EngineTest {};

} // namespace

TEST_F(AtCommandTest, PortOpensByTheModemsFriendlyName) {
    g_ComThread.Shutdown();
    ASSERT_EQ(
        plat::RegistryImport("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                             "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000]\n"
                             "\"Model\"=\"KYT_1x_usbmodem\"\n"
                             "\"FriendlyName\"=\"KIRO Modem (COM3)\"\n"
                             "\"AttachedTo\"=\"COM3\"\n"),
        ERROR_SUCCESS);
    // Both set-ups are needed: the registry entry ties the friendly name to COM3, and the alias
    // lets that name be opened as a port.
    ASSERT_TRUE(plat::AddSerialAlias("KIRO Modem (COM3)", "COM3"));
    // Set beforehand, so that the null check after the open shows a callback removed and not one
    // that was never there.
    SetNewMessageCallback(OnNewMessage);
    ASSERT_EQ(OpenModemPort(3, 230400), 1);
    EXPECT_EQ(g_ComThread.PortName(), "\\\\.\\KIRO Modem (COM3)");
    // Opening empties the message callback; the signal callback stays.
    EXPECT_EQ(g_pfnNewMessage.Get(), nullptr);
    EXPECT_NE(g_pfnSignalLevel.Get(), nullptr);
    WaitAttached();
    modem.SetSignalDbm(-90);
    // The query goes out over the port opened by its friendly name, so the 3 bars for -90 dBm also
    // show that the channel carries commands.
    EXPECT_EQ(GetSignalLevel(0), 3);
}

TEST(AtCommandPieces, ProgressStepNeedsAWindow) {
    EXPECT_FALSE(StepProgress());
    {
        FakeProgress p;
        EXPECT_TRUE(StepProgress());
        EXPECT_TRUE(StepProgress2());
        EXPECT_EQ(p.steps, 2);
    }
    // The fake window went with its scope, so the step is refused again.
    EXPECT_FALSE(StepProgress());
}

TEST(AtCommandPieces, BusyFlagAndCallbackSlots) {
    EXPECT_EQ(SetAtBusy(1), 1);
    EXPECT_EQ(IsAtBusy(), 1);
    {
        // The flag was already set by hand; the end of the outer scope clears it all the same.
        CAtBusyScope outer;
        { CAtBusyScope inner; }
        EXPECT_EQ(IsAtBusy(), 1); // only the outermost command clears it
    }
    EXPECT_EQ(IsAtBusy(), 0);
    EXPECT_EQ(SetSignalLevelCallback(OnSignal), 1);
    EXPECT_EQ(SetSignalLevelCallback(nullptr), 1);
    EXPECT_EQ(g_pfnSignalLevel.Get(), nullptr);
}

TEST(AtCommandPieces, CleanerAndConverters) {
    // CR LF becomes one line feed, a lone CR becomes one too, and the control character is
    // dropped: 7 characters in, 5 out.
    EXPECT_EQ(SanitizeMessageText("a\r\nb\rc\x07"), "a\nb\nc");
    WORD w[4] = {};
    // The literal is split because "A" is a hex digit and would be read as part of the escape
    // before it.
    EXPECT_EQ(Utf8ToUtf16(w,
                          "\xc3\xa9"
                          "A",
                          3),
              2);
    EXPECT_EQ(w[0], 0x00E9);
    EXPECT_EQ(w[1], 'A');
    EXPECT_EQ(Utf8ToUtf16(w, "\xea\xb0\x80", 3), 1);
    EXPECT_EQ(w[0], 0xAC00);
    EXPECT_EQ(Utf8ToUtf16(w, "\xea\xb0", 2), 0); // cut sequence: nothing read past the end
    const WORD in[] = {',', ';', 0xE9, 0xAC00};
    char out[16] = {};
    // The comma and the semicolon each get a marker byte in front (2 + 2 bytes), then come a
    // two-byte and a three-byte sequence: 9 in all.
    EXPECT_EQ(Utf16ToUtf8Marked(out, in, 4), 2 + 2 + 2 + 3);
    EXPECT_EQ(std::string(out, 4), std::string("\x1e,\x1f;"));
    EXPECT_EQ(std::string(out + 4, 2), "\xc3\xa9");
}
