// The phone book: entries, dial parameters and the sealed password, across processes.
#include "kev/temp_folder.h"
#include "plat/errors.h"
#include "plat/machine.h"
#include "plat/ras.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

RASENTRYA Entry(const char* number, const char* device) {
    RASENTRYA e;
    std::memset(&e, 0, sizeof(e));
    e.dwSize = sizeof(e);
    e.dwfOptions = RASEO_RemoteDefaultGateway | RASEO_ModemLights | RASEO_SwCompression;
    std::strcpy(e.szLocalPhoneNumber, number);
    e.dwfNetProtocols = RASNP_Ip;
    e.dwFramingProtocol = RASFP_Ppp;
    std::strcpy(e.szDeviceType, "modem");
    std::strcpy(e.szDeviceName, device);
    return e;
}

// Lists the default phone book by the size protocol. The first call has room for one record; on
// ERROR_BUFFER_TOO_SMALL, cb has become the bytes needed, so three entries give a buffer of three
// records and a second call. An empty book succeeds at once with count 0.
std::vector<std::string> Names() {
    DWORD cb = sizeof(RASENTRYNAMEA), count = 0;
    std::vector<RASENTRYNAMEA> buf(1);
    buf[0].dwSize = sizeof(RASENTRYNAMEA);
    DWORD r = RasEnumEntriesA(nullptr, nullptr, buf.data(), &cb, &count);
    if (r == ERROR_BUFFER_TOO_SMALL) {
        buf.resize(cb / sizeof(RASENTRYNAMEA));
        // Only the first record carries dwSize, which tells the library which structure layout the
        // caller uses.
        buf[0].dwSize = sizeof(RASENTRYNAMEA);
        r = RasEnumEntriesA(nullptr, nullptr, buf.data(), &cb, &count);
    }
    EXPECT_EQ(r, 0u);
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i)
        names.push_back(buf[i].szEntryName);
    return names;
}

// Reads the whole file as one string. A file that cannot be opened gives an empty string, not a
// failure.
std::string FileText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(RasPhoneBook, EntriesAreCreatedReplacedListedAndDeleted) {
    // For a well-formed name, 0 means that it is still free; once an entry has it, the same call
    // gives ERROR_ALREADY_EXISTS.
    EXPECT_EQ(RasValidateEntryNameA(nullptr, "QLM-8620"), 0u);
    RASENTRYA e = Entry("#777", "KIRO Modem (COM5)");
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "QLM-8620", &e, sizeof(e), nullptr, 0), 0u);
    RASENTRYA other = Entry("123", "COM3");
    // Names are told apart by case: this makes a second entry instead of replacing the first.
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "qlm-8620", &other, sizeof(other), nullptr, 0), 0u);
    EXPECT_EQ(RasValidateEntryNameA(nullptr, "QLM-8620"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Names(), (std::vector<std::string>{"QLM-8620", "qlm-8620"}));

    // Setting a name that is already in the book replaces its entry, so the count below stays at 2
    // while number and device change.
    e = Entry("#778", "KIRO Modem (COM6)");
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "QLM-8620", &e, sizeof(e), nullptr, 0), 0u);
    RASENTRYA back;
    std::memset(&back, 0, sizeof(back));
    back.dwSize = sizeof(back);
    DWORD cb = sizeof(back);
    ASSERT_EQ(RasGetEntryPropertiesA(nullptr, "QLM-8620", &back, &cb, nullptr, nullptr), 0u);
    EXPECT_STREQ(back.szLocalPhoneNumber, "#778");
    EXPECT_STREQ(back.szDeviceName, "KIRO Modem (COM6)");
    // The three option flags set in Entry come back together: 0x10 + 0x100 + 0x200 = 0x310.
    EXPECT_EQ(back.dwfOptions, 0x310u);
    EXPECT_EQ(Names().size(), 2u);

    EXPECT_EQ(RasDeleteEntryA(nullptr, "QLM-8620"), 0u);
    EXPECT_EQ(RasDeleteEntryA(nullptr, "QLM-8620"),
              static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
    EXPECT_EQ(Names(), (std::vector<std::string>{"qlm-8620"}));
}

TEST(RasPhoneBook, RefusesBadNamesSizesAndOtherPhoneBooks) {
    RASENTRYA e = Entry("#777", "COM3");
    struct Case {
        const char* name;
        DWORD want;
    };
    // The book is text with a [name] line before each entry, as the damaged book below shows, so a
    // bracket or line break inside a name would spoil that line. Empty and all-blank names are
    // refused too.
    for (Case c : {Case{"", ERROR_INVALID_NAME}, Case{"a]b", ERROR_INVALID_NAME},
                   Case{"line\nbreak", ERROR_INVALID_NAME}, Case{"   ", ERROR_INVALID_NAME}})
        EXPECT_EQ(RasSetEntryPropertiesA(nullptr, c.name, &e, sizeof(e), nullptr, 0), c.want)
            << c.name;
    // One character more than the 256 that RAS_MaxEntryName allows.
    std::string longName(257, 'x');
    EXPECT_EQ(RasValidateEntryNameA(nullptr, longName.c_str()),
              static_cast<DWORD>(ERROR_INVALID_NAME));
    // Only the field inside the record is wrong here; the size argument stays right, so it is
    // dwSize that is refused.
    e.dwSize = 100;
    EXPECT_EQ(RasSetEntryPropertiesA(nullptr, "x", &e, sizeof(e), nullptr, 0),
              static_cast<DWORD>(ERROR_INVALID_SIZE));
    e.dwSize = sizeof(e);
    const std::string other = (kev::TempFolder() / "other.pbk").string();
    EXPECT_EQ(RasSetEntryPropertiesA(other.c_str(), "x", &e, sizeof(e), nullptr, 0),
              static_cast<DWORD>(ERROR_CANNOT_OPEN_PHONEBOOK));
    // None of the refused calls may leave an entry behind.
    EXPECT_TRUE(Names().empty());
}

TEST(RasPhoneBook, EnumerationGrowsOnceOnBufferTooSmall) {
    RASENTRYA e = Entry("1", "COM3");
    for (const char* n : {"a", "b", "c"})
        ASSERT_EQ(RasSetEntryPropertiesA(nullptr, n, &e, sizeof(e), nullptr, 0), 0u);
    RASENTRYNAMEA one;
    std::memset(&one, 0, sizeof(one));
    one.dwSize = sizeof(one);
    DWORD cb = sizeof(one), count = 9;
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, &one, &cb, &count),
              static_cast<DWORD>(ERROR_BUFFER_TOO_SMALL));
    // Sizes are in bytes: room for one record went in, and the space needed for all three comes
    // out.
    EXPECT_EQ(cb, 3 * sizeof(RASENTRYNAMEA));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RasPhoneBook, PasswordIsSealedWithTheEntryNeverInClear) {
    RASENTRYA e = Entry("#777", "COM3");
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "QLM-8620", &e, sizeof(e), nullptr, 0), 0u);
    RASDIALPARAMSA p;
    std::memset(&p, 0, sizeof(p));
    p.dwSize = sizeof(p);
    std::strcpy(p.szEntryName, "QLM-8620");
    std::strcpy(p.szUserName, "velocity");
    std::strcpy(p.szPassword, "s3cret-word");
    // FALSE stores the password; TRUE, further down, removes the stored one.
    ASSERT_EQ(RasSetEntryDialParamsA(nullptr, &p, FALSE), 0u);

    std::string text = FileText(plat::MachineRoot() + "/ras/phonebook.pbk");
    // Searching for just the start of the password also catches a fragment left in clear.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    std::string hexOfSecret = "7333637265742d776f7264"; // the password's bytes as hex
    EXPECT_EQ(text.find(hexOfSecret), std::string::npos);

    // Zeroed except for size and entry name, so a user name or password found in it later must
    // come from the store.
    RASDIALPARAMSA back;
    std::memset(&back, 0, sizeof(back));
    back.dwSize = sizeof(back);
    std::strcpy(back.szEntryName, "QLM-8620");
    BOOL has = FALSE;
    ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &back, &has), 0u);
    EXPECT_TRUE(has);
    EXPECT_STREQ(back.szUserName, "velocity");
    EXPECT_STREQ(back.szPassword, "s3cret-word");

    // The removal flag wins over the password that p still carries.
    ASSERT_EQ(RasSetEntryDialParamsA(nullptr, &p, TRUE), 0u);
    // Leaves "xxxxxt-word" in the buffer, so the empty string expected below proves that the call
    // clears the field when no password is stored.
    std::memset(back.szPassword, 'x', 5);
    ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &back, &has), 0u);
    EXPECT_FALSE(has);
    EXPECT_STREQ(back.szPassword, "");

    std::strcpy(p.szEntryName, "missing");
    EXPECT_EQ(RasSetEntryDialParamsA(nullptr, &p, FALSE),
              static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
}

TEST(RasPhoneBook, DamagedFileIsReportedNotOverwritten) {
    std::string path = plat::MachinePath("ras") + "/phonebook.pbk";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first call reads it.
    std::ofstream(path) << "[QLM-8620]\nEntry=zz\n";
    RASENTRYA e = Entry("1", "COM3");
    EXPECT_EQ(RasSetEntryPropertiesA(nullptr, "x", &e, sizeof(e), nullptr, 0),
              static_cast<DWORD>(ERROR_CANNOT_LOAD_PHONEBOOK));
    // A null buffer of size 0 would otherwise ask for the space needed; the load error has to come
    // first.
    DWORD cb = 0, count = 0;
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, nullptr, &cb, &count),
              static_cast<DWORD>(ERROR_CANNOT_LOAD_PHONEBOOK));
    // Writing a new book over one that failed to load would lose whatever it still holds, so the
    // text must be unchanged to the byte.
    EXPECT_EQ(FileText(path), "[QLM-8620]\nEntry=zz\n");
}

// One process writes the entry, another (a child, as the uninstaller would be) reads and
// deletes it, while the first keeps writing other entries.
TEST(RasPhoneBook, SharedBetweenProcesses) {
    RASENTRYA e = Entry("#777", "KIRO Modem (COM5)");
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "QLM-8620", &e, sizeof(e), nullptr, 0), 0u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each check sets its own bit, so the exit code tells which failed: 5 would mean the name
        // check (1) and the delete (4).
        int bad = 0;
        if (RasValidateEntryNameA(nullptr, "QLM-8620") != ERROR_ALREADY_EXISTS) bad |= 1;
        for (int i = 0; i < 50; ++i) {
            RASENTRYA c = Entry("1", "COM9");
            std::string n = "child" + std::to_string(i);
            if (RasSetEntryPropertiesA(nullptr, n.c_str(), &c, sizeof(c), nullptr, 0) != 0)
                bad |= 2;
        }
        if (RasDeleteEntryA(nullptr, "QLM-8620") != 0) bad |= 4;
        // _exit ends the child without running the exit handlers and test reporting it copied from
        // the parent.
        _exit(bad);
    }
    for (int i = 0; i < 50; ++i) {
        RASENTRYA p = Entry("2", "COM8");
        std::string n = "parent" + std::to_string(i);
        ASSERT_EQ(RasSetEntryPropertiesA(nullptr, n.c_str(), &p, sizeof(p), nullptr, 0), 0u);
    }
    int status = 0;
    // The child must have finished before the entries are counted, or its last writes could be
    // missing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto names = Names();
    // 1 first entry + 50 from the child + 50 from the parent - 1 deleted = 100.
    EXPECT_EQ(names.size(), 100u); // nothing lost on either side
    EXPECT_EQ(RasValidateEntryNameA(nullptr, "QLM-8620"), 0u);
}

} // namespace
