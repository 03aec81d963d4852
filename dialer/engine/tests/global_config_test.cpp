// The settings object against the registry.
#include "engine/GlobalConfig.h"

#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/registry.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Checks what the settings object holds after construction, what Load takes from the registry and
// what Save puts there. The tests plant raw values with SetRaw or save through one object and load
// through a second, so a match can come only from the registry; ValueCount then shows how many
// values the key holds. They rely on the key being absent at the start of a test, since none of
// them deletes it. The last test makes the registry's own database refuse writes to reach Save's
// failure path.
const char* const kKey = "Software\\DIVEZUZOVOZED\\Kevlon";

// Returns 0 for a missing key as well as for an empty one, so a count of 0 does not show that the
// key exists.
DWORD ValueCount() {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(h);
    return values;
}

// Stores the bytes exactly as given and creates the key if needed. No terminator is added, so a
// REG_SZ caller puts the zero into the string itself. A failed ASSERT leaves only this helper; the
// calling test runs on.
void SetRaw(const char* name, DWORD type, const std::string& bytes) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST(GlobalConfig, ConstructionValuesAndFirstStart) {
    CGlobalConfig cfg;
    EXPECT_EQ(cfg.m_strVersion, "01.04.00");
    EXPECT_EQ(cfg.m_strRecentDays, "15");
    EXPECT_FALSE(cfg.m_strAppName.IsEmpty());
    EXPECT_EQ(cfg.m_strAppDir.Right(1), "\\");
    EXPECT_GT(cfg.m_nScreenCx, 0);
    EXPECT_GT(cfg.m_nScreenCy, 0);
    EXPECT_EQ(cfg.m_wMsgID, 1);
    EXPECT_EQ(cfg.m_bNewMessage, 1);
    EXPECT_EQ(cfg.m_bLoginCheck1, 1);
    EXPECT_EQ(cfg.m_bExpandTree, 1);
    EXPECT_EQ(cfg.m_bMsgBoxExpanded, 0);
    EXPECT_EQ(cfg.m_strAccessWord, "velocity");
    EXPECT_EQ(cfg.m_strServiceCode, "5826041763");

    cfg.Load(); // no key yet
    // The -1 comes from Load finding no key at all. With a key that merely lacks WinPosCx the
    // member stays 0, as ValuesThatDoNotFitKeepTheirMember shows.
    EXPECT_EQ(cfg.m_nWinPosCx, -1);
    EXPECT_EQ(cfg.m_nWinPosCy, -1);
    EXPECT_EQ(cfg.m_bIsFirst, 1);
    EXPECT_EQ(cfg.m_bSound, 1);
    EXPECT_EQ(cfg.m_bAutoPopup, 1);
    EXPECT_EQ(cfg.m_bAlwaysOnTop, 0);
    EXPECT_EQ(cfg.m_bAtCmdLog, 0);
    EXPECT_EQ(cfg.m_nWinWidth, 0);
    EXPECT_EQ(cfg.m_strCallbackNum, "");
    // Loading creates nothing.
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST(GlobalConfig, SaveAndLoadRoundTripThe13Values) {
    {
        CGlobalConfig cfg;
        cfg.m_bAlwaysOnTop = 1;
        cfg.m_bAutoStart = 1;
        cfg.m_bAutoPopup = 0;
        cfg.m_bTrayIconBlink = 1;
        cfg.m_bSound = 0;
        cfg.m_bIsFirst = 0;
        // A negative position has to survive storage as an unsigned DWORD: -20 is written as
        // 0xFFFFFFEC and must read back as -20.
        cfg.m_nWinPosCx = -20;
        cfg.m_nWinPosCy = 300;
        cfg.m_nWinWidth = 412;
        cfg.m_nWinHeight = 655;
        cfg.m_bAtCmdLog = 1;
        cfg.m_strLangFile = "LangEng.lng";
        cfg.SetCallbackNum("01012345678");
        cfg.m_strLoginPass = "secret"; // not a saved value
        cfg.m_strDialNum = "#777";
        cfg.Save();
    }
    // Eleven numbers and two texts. Had the login password and the dial number been written too,
    // the count would be 15.
    EXPECT_EQ(ValueCount(), 13u);

    // Settings outlive a restart of the machine: the key is not volatile.
    plat::RebootMachineRegistry();

    CGlobalConfig cfg;
    cfg.Load();
    EXPECT_EQ(cfg.m_bAlwaysOnTop, 1);
    EXPECT_EQ(cfg.m_bAutoStart, 1);
    EXPECT_EQ(cfg.m_bAutoPopup, 0);
    EXPECT_EQ(cfg.m_bTrayIconBlink, 1);
    EXPECT_EQ(cfg.m_bSound, 0);
    EXPECT_EQ(cfg.m_bIsFirst, 0);
    EXPECT_EQ(cfg.m_nWinPosCx, -20);
    EXPECT_EQ(cfg.m_nWinPosCy, 300);
    EXPECT_EQ(cfg.m_nWinWidth, 412);
    EXPECT_EQ(cfg.m_nWinHeight, 655);
    EXPECT_EQ(cfg.m_bAtCmdLog, 1);
    EXPECT_EQ(cfg.m_strLangFile, "LangEng.lng");
    EXPECT_EQ(cfg.GetCallbackNum(), "01012345678");
    EXPECT_EQ(cfg.m_strLoginPass, "");
    EXPECT_EQ(cfg.m_strDialNum, "");

    // Types as written: numbers REG_DWORD, texts REG_SZ with their zero.
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks for the type and size only.
    ASSERT_EQ(RegQueryValueExA(h, "WinPosCx", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(RegQueryValueExA(h, "CallbackNum", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Eleven digits plus the terminating zero.
    EXPECT_EQ(size, 12u);
    RegCloseKey(h);
}

TEST(GlobalConfig, ValuesThatDoNotFitKeepTheirMember) {
    // The limit for a text is 200 bytes with its zero: 199 characters load, 200 characters are
    // refused whole and not cut.
    SetRaw("CallbackNum", REG_SZ, std::string(200, '1') + '\0'); // 201 bytes
    SetRaw("Lang", REG_SZ, std::string(199, 'x') + '\0');        // 200 bytes: fits
    SetRaw("WinWidth", REG_BINARY, std::string(8, '\x01'));      // larger than 4 bytes
    // Three written zeros plus the literal's own terminator make four bytes, the size of a DWORD.
    // They load as the number 0 although the type says text, which turns Sound off from its
    // default of 1.
    SetRaw("Sound", REG_SZ, std::string("\0\0\0", 4));           // type not tested
    CGlobalConfig cfg;
    cfg.Load();
    EXPECT_EQ(cfg.m_strCallbackNum, "");
    EXPECT_EQ(cfg.m_strLangFile.GetLength(), 199);
    EXPECT_EQ(cfg.m_nWinWidth, 0);
    EXPECT_EQ(cfg.m_bSound, 0);
    // Values missing from an existing key keep the construction values.
    EXPECT_EQ(cfg.m_nWinPosCx, 0);
    EXPECT_EQ(cfg.m_bAutoPopup, 1);
}

TEST(GlobalConfig, AccessWordAndServiceCodeAreSettings) {
    // The explicit length keeps the terminating zero in the string; without it the constructor
    // would stop before that zero.
    SetRaw("AccessWord", REG_SZ, std::string("carrier\0", 8));
    SetRaw("ServiceCode", REG_SZ, std::string("0123456789\0", 11));
    CGlobalConfig cfg;
    cfg.Load();
    EXPECT_EQ(cfg.m_strAccessWord, "carrier");
    EXPECT_EQ(cfg.m_strServiceCode, "0123456789");

    SetRaw("ServiceCode", REG_SZ, std::string("12345\0", 6)); // not ten digits
    SetRaw("AccessWord", REG_SZ, std::string("\0", 1));       // empty
    // A new object is needed here: cfg already holds the loaded values, while this one can show
    // the fallback to the construction values.
    CGlobalConfig other;
    other.Load();
    EXPECT_EQ(other.m_strServiceCode, "5826041763");
    EXPECT_EQ(other.m_strAccessWord, "velocity");
    // Save writes the 13 options only; it leaves these two alone.
    other.Save();
    // The 13 options plus AccessWord and ServiceCode planted above.
    EXPECT_EQ(ValueCount(), 15u);
}

TEST(GlobalConfig, CallbackNumberIsSafeAcrossThreads) {
    CGlobalConfig cfg;
    // The two texts differ in both letter and length, so a half-copied or mixed string equals
    // neither of them.
    const CString a(std::string(40, 'a')), b(std::string(90, 'b'));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            cfg.SetCallbackNum(i % 2 ? a : b);
        stop = true;
    });
    int bad = 0;
    while (!stop) {
        CString s = cfg.GetCallbackNum();
        // Empty is allowed because the reader may get in before the writer's first call.
        if (!(s.IsEmpty() || s == a || s == b)) ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
}

} // namespace

TEST(GlobalConfig, ASettingThatCannotBeWrittenIsToldAndReported) {
    CGlobalConfig cfg;
    cfg.Load();
    // This Save has to succeed before the triggers go in, so that the later failure can come only
    // from them.
    ASSERT_TRUE(cfg.Save());
    // The hive refuses every value write from now on (a full disk, a damaged file).
    sqlite3* hive = nullptr;
    ASSERT_EQ(sqlite3_open((plat::MachineRoot() + "/registry.hive").c_str(), &hive), SQLITE_OK);
    // Both operations are blocked, so the write fails whether it adds a row or changes an existing
    // one.
    for (const char* op : {"insert", "update"}) {
        const std::string sql = std::string("create trigger refuse_") + op + " before " + op +
                                " on vals begin select raise(abort, 'refused'); end";
        ASSERT_EQ(sqlite3_exec(hive, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(hive);
    plat::MessageBoxRecorder boxes;
    cfg.m_bSound = !cfg.m_bSound;
    EXPECT_FALSE(cfg.Save());
    // One box covers the whole Save. AlwaysOnTop is named although only Sound changed, so Save
    // writes unchanged values too and goes on after a failure.
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Calls()[0].text;
    EXPECT_NE(text.find("could not save its settings (AlwaysOnTop, "), std::string::npos) << text;
    EXPECT_NE(text.find("Sound"), std::string::npos) << text;
}
