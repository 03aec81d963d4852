// Lookup of the modem's entry in the modem setup class.
#include "engine/ModemRegistry.h"

#include "plat/registry.h"

#include <gtest/gtest.h>

namespace {

// Feeds registry text to the platform layer and checks what the modem lookup functions read back:
// friendly name, port, index, driver version and key path. Entry builds one numbered subkey of the
// modem class as .reg text, Import loads it, and the calls under test then search the result. The
// platform id is a shared global that selects the class path, so the fixture puts it back after
// each test.
const char* const kClass = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                           "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";

void Import(const std::string& text) {
    int bad = 0;
    // ASSERT leaves only this helper, so after a failed import the calling test still runs on.
    ASSERT_EQ(plat::RegistryImport(text, &bad), ERROR_SUCCESS) << "line " << bad;
}

std::string Entry(const char* index, const char* model, const char* friendly,
                  const char* attachedTo, const char* version = "1.0.0.1") {
    std::string s = std::string("[") + kClass + index + "]\n";
    s += std::string("\"Model\"=\"") + model + "\"\n";
    s += std::string("\"FriendlyName\"=\"") + friendly + "\"\n";
    // A null attachedTo leaves the value out altogether, which is how tests make an entry without
    // a port of its own.
    if (attachedTo) s += std::string("\"AttachedTo\"=\"") + attachedTo + "\"\n";
    s += std::string("\"DriverVersion\"=\"") + version + "\"\n";
    return s;
}

class ModemRegistryTest : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so a test that switched to the Windows 9x id cannot pass
    // it on to the next.
    void TearDown() override { g_dwModemPlatformId = VER_PLATFORM_WIN32_NT; }
};

} // namespace

TEST_F(ModemRegistryTest, FriendlyNameOfTheEntryAttachedToThePort) {
    Import(Entry("0000", "Other modem", "Other", "COM7") +
           Entry("0001", KEVLON_MODEM_MODEL, "KIRO Modem A", "COM3") +
           Entry("0002", "KYT_1x_usbmodemX", "Longer model", "COM7") +
           Entry("0003", "kyt_1x_usbmodem", "Lower case", "COM7") +
           Entry("0004", KEVLON_MODEM_MODEL, "KIRO Modem B", "COM7"));
    EXPECT_EQ(GetModemFriendlyName(3), "KIRO Modem A");
    // Entries 0000, 0002 and 0003 also sit on COM7, with another, a longer and a lower-case model.
    // Reaching 0004 shows that the model must match whole and in case.
    EXPECT_EQ(GetModemFriendlyName(7), "KIRO Modem B");
    EXPECT_EQ(GetModemFriendlyName(4), "");
    EXPECT_EQ(FindModemPortLegacy(), 3);

    g_dwModemPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(GetModemFriendlyName(3), "");
}

TEST_F(ModemRegistryTest, NoClassKeyGivesNothing) {
    EXPECT_EQ(GetModemFriendlyName(3), "");
    EXPECT_EQ(FindModemPortLegacy(), -1);
    EXPECT_EQ(FindModemIndex("anything"), -1);
    EXPECT_EQ(GetModemDriverVersionByName(KEVLON_MODEM_MODEL), "");
}

TEST_F(ModemRegistryTest, IndexSearchIgnoresCaseSkipsGapsAndEntriesWithoutPort) {
    Import(Entry("0005", "m", "KYT_1X_USBMODEM", nullptr, "9.9") +
           Entry("0042", "m", "kyt_1x_usbmodem", nullptr, "4.2") +
           Entry("0077", "m", "Kyt_1x_UsbModem", "COM12", "7.7"));
    // Entries 5 and 42 match the name too but have no port, so the search goes on to 77.
    EXPECT_EQ(FindModemIndex(KEVLON_MODEM_MODEL), 77);
    EXPECT_EQ(GetModemPortNumber(77), 12);
    EXPECT_EQ(GetModemPortNumber(42), 0);
    // The version comes from the entry with a port, not from the earlier 9.9 or 4.2.
    EXPECT_EQ(GetModemDriverVersionByName(KEVLON_MODEM_MODEL), "7.7");
    EXPECT_EQ(FindModemIndex(""), -1);
}

TEST_F(ModemRegistryTest, PortFoundThroughTheEnumerationTree) {
    // The class entry names no port. The key whose Driver is modem\0003 supplies it: PORTNAME COM9
    // gives 9.
    Import(Entry("0003", "m", "Tree modem", nullptr) +
           "[HKEY_LOCAL_MACHINE\\Enum\\PCMCIA\\SOME_CARD\\0]\n"
           "\"Driver\"=\"modem\\\\0003\"\n"
           "\"PORTNAME\"=\"COM9\"\n");
    EXPECT_EQ(GetModemPortNumber(3), 9);
    EXPECT_EQ(FindModemIndex("tree modem"), 3);
}

// A value that fills the search's whole buffer carries no terminator of its own: it is
// compared as its 200 bytes and never read beyond them.
TEST_F(ModemRegistryTest, FullLengthValueWithoutTerminatorInTheTree) {
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += i ? ",41" : "41";
    // The 200-byte value is placed ahead of the real key, so the search has to get past it to find
    // COM9.
    Import(Entry("0003", "m", "Tree modem", nullptr) +
           "[HKEY_LOCAL_MACHINE\\Enum\\A_FIRST\\0]\n"
           "\"Driver\"=hex:" +
           bytes +
           "\n"
           "[HKEY_LOCAL_MACHINE\\Enum\\PCMCIA\\SOME_CARD\\0]\n"
           "\"Driver\"=\"modem\\\\0003\"\n"
           "\"PORTNAME\"=\"COM9\"\n");
    EXPECT_EQ(GetModemPortNumber(3), 9);
}

TEST_F(ModemRegistryTest, RegStringTypes) {
    Import(std::string("[HKEY_LOCAL_MACHINE\\T]\n") + "\"Sz\"=\"text\"\n" + "\"Bin\"=hex:05\n" +
           "\"Bin4\"=hex:0a,01,00,00\n" + "\"Dw\"=dword:00000005\n");
    EXPECT_EQ(GetRegString("T", "Sz", "d", HKEY_LOCAL_MACHINE), "text");
    EXPECT_EQ(GetRegString("T", "Bin", "d", HKEY_LOCAL_MACHINE), "COM5");
    // Binary data is read as a little-endian number: 0a,01,00,00 is 10 + 256 = 266.
    EXPECT_EQ(GetRegString("T", "Bin4", "d", HKEY_LOCAL_MACHINE), "COM266");
    EXPECT_EQ(GetRegString("T", "Dw", "d", HKEY_LOCAL_MACHINE), "d");
    EXPECT_EQ(GetRegString("T", "Missing", "d", HKEY_LOCAL_MACHINE), "d");
    EXPECT_EQ(GetRegString("T", "Missing", nullptr, HKEY_LOCAL_MACHINE), "");
    EXPECT_EQ(GetRegString("NoKey", "Sz", "d", HKEY_LOCAL_MACHINE), "d");
}

TEST_F(ModemRegistryTest, KeyIndexAndPaths) {
    EXPECT_EQ(FormatModemKeyIndex(7), "0007");
    // Four digits is a minimum width; longer indexes are not cut.
    EXPECT_EQ(FormatModemKeyIndex(12345), "12345");
    EXPECT_EQ(GetModemKeyPath(7), "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                  "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0007");
    g_dwModemPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(GetModemKeyPath(7), "SYSTEM\\CurrentControlSet\\Services\\Class\\Modem\\0007");
    EXPECT_EQ(GetModemClassGuid(), "{4D36E96D-E325-11CE-BFC1-08002BE10318}");
}
