/*
 * Checks the map from COM names to tty paths, and from alias names to COM names, through the
 * lookup calls and through the text stored under the machine root. Both tests count on starting
 * with an empty map: the first expects COM3 to be unknown, the second expects one port after
 * mapping one.
 */
#include "plat/machine.h"
#include "plat/serial_ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, so a result of "" means no stored entries,
// whether or not the file exists.
std::string MapFileText() {
    std::ifstream in(plat::MachineRoot() + "/serial-ports");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SerialPortMap, MapsComNamesAndAliasesWithoutCase) {
    EXPECT_EQ(plat::LookupSerialPort("COM3"), "");
    ASSERT_TRUE(plat::MapSerialPort("COM3", "/dev/pts/5"));
    ASSERT_TRUE(plat::MapSerialPort("\\\\.\\COM7", "/dev/ttyUSB0"));
    ASSERT_TRUE(plat::AddSerialAlias("\\\\.\\KYT 1x USB Modem (COM3)", "COM3"));
    EXPECT_EQ(MapFileText(),
              "COM3=/dev/pts/5\nCOM7=/dev/ttyUSB0\nalias KYT 1x USB Modem (COM3)=COM3\n");

    struct Case {
        const char* name;
        const char* tty;
    };
    const Case cases[] = {
        {"COM3", "/dev/pts/5"},
        {"com3", "/dev/pts/5"},
        {"\\\\.\\COM3", "/dev/pts/5"},
        {"COM7", "/dev/ttyUSB0"},
        {"KYT 1x USB Modem (COM3)", "/dev/pts/5"},
        {"\\\\.\\kyt 1x usb modem (com3)", "/dev/pts/5"},
        {"COM4", ""},
        {"COM", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::LookupSerialPort(c.name), c.tty) << c.name;

    EXPECT_EQ(plat::ResolveSerialAlias("KYT 1x USB Modem (COM3)"), "COM3");
    // A mapped COM name resolves to itself, while an unknown name gives an empty string.
    EXPECT_EQ(plat::ResolveSerialAlias("COM7"), "COM7");
    EXPECT_EQ(plat::ResolveSerialAlias("Other"), "");
    EXPECT_EQ(plat::SerialPorts(), (std::vector<std::pair<std::string, std::string>>{
                                       {"COM3", "/dev/pts/5"}, {"COM7", "/dev/ttyUSB0"}}));
}

TEST(SerialPortMap, RemappingUnmappingAndBadNames) {
    ASSERT_TRUE(plat::MapSerialPort("COM3", "/dev/pts/5"));
    ASSERT_TRUE(plat::AddSerialAlias("Modem", "COM3"));
    ASSERT_TRUE(plat::MapSerialPort("com3", "/dev/pts/9")); // same port, new tty
    EXPECT_EQ(plat::LookupSerialPort("Modem"), "/dev/pts/9");
    EXPECT_EQ(plat::SerialPorts().size(), 1u);

    ASSERT_TRUE(plat::UnmapSerialPort("COM3"));
    EXPECT_EQ(plat::LookupSerialPort("COM3"), "");
    EXPECT_EQ(plat::LookupSerialPort("Modem"), "");
    EXPECT_EQ(plat::ResolveSerialAlias("Modem"), "COM3"); // the alias stays for a driver's port
    ASSERT_TRUE(plat::RemoveSerialAlias("MODEM"));
    EXPECT_EQ(plat::ResolveSerialAlias("Modem"), "");

    EXPECT_FALSE(plat::MapSerialPort("", "/dev/pts/1"));
    EXPECT_FALSE(plat::MapSerialPort("COM1", ""));
    EXPECT_FALSE(plat::MapSerialPort("COM1=X", "/dev/pts/1"));
    // Each entry is one line of text split at '=', so a line break here would otherwise read back
    // as a second entry for COM2.
    EXPECT_FALSE(plat::MapSerialPort("COM1", "/dev/pts/1\nCOM2=/etc/passwd"));
    EXPECT_FALSE(plat::AddSerialAlias("A\rB", "COM1"));
    EXPECT_EQ(plat::LookupSerialPort("COM2"), "");
    EXPECT_EQ(MapFileText(), "");
}

} // namespace
