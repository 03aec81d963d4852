// Registry key wrappers.
#include "engine/RegistryEx.h"
#include "engine/unused/RegistryValues.h"
#include "engine/unused/ZDLRegistry.h"

#include "plat/msgbox.h"
#include "plat/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises the registry key wrappers against the platform layer's registry, from plain strings
// and numbers to key searches, binary collections and numbers kept as text. Tests put data in
// place through imported text, raw API calls or the wrapper itself, then read it back and check
// the return value together with the object's result, type and size members, which later calls
// overwrite. Several outputs are preset with a marker value so that a failed read shows whether it
// touched them. Errors that the wrapper tells in a message box are caught by a recorder, which
// must exist before the failing call.
void Import(const std::string& text) {
    int bad = 0;
    ASSERT_EQ(plat::RegistryImport(text, &bad), ERROR_SUCCESS) << "line " << bad;
}

// Goes past the wrapper and stores exactly the bytes given, so a test can set up a REG_SZ value
// with no terminator or with a zero inside it.
void SetRaw(const char* key, const char* name, DWORD type, const std::string& bytes) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST(RegistryEx, StringBufferHolds200Bytes) {
    const char* key = "Software\\Strings";
    SetRaw(key, "Exact200", REG_SZ, std::string(200, 'a'));       // no terminator
    SetRaw(key, "Text199", REG_SZ, std::string(199, 'b') + '\0'); // 200 with terminator
    SetRaw(key, "Over201", REG_SZ, std::string(200, 'c') + '\0'); // 201 bytes
    // The explicit length 6 keeps the bytes after the first zero; without it the string would stop
    // at "ab" and the case would test nothing.
    SetRaw(key, "Embedded", REG_SZ, std::string("ab\0cd\0", 6));

    CRegistryEx reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, key));
    EXPECT_EQ(reg.m_strKey, key);
    EXPECT_EQ(reg.m_dwType, 0u);
    CString s("keep");
    ASSERT_TRUE(reg.ReadString("Exact200", s));
    EXPECT_EQ(s, CString(std::string(200, 'a')));
    // The size is the count of bytes read, here all 200 of the buffer, so the text must be ended
    // by that count and not by a stored zero.
    EXPECT_EQ(reg.m_dwSize, 200u);
    EXPECT_EQ(reg.m_dwType, REG_SZ);
    ASSERT_TRUE(reg.ReadString("Text199", s));
    EXPECT_EQ(s.GetLength(), 199);
    s = "keep";
    EXPECT_FALSE(reg.ReadString("Over201", s));
    // A value one byte too long is refused whole: the caller's text is neither cut short nor
    // cleared.
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(reg.m_lResult, ERROR_MORE_DATA);
    ASSERT_TRUE(reg.ReadString("Embedded", s));
    EXPECT_EQ(s, "ab");
    EXPECT_FALSE(reg.ReadString("Missing", s));
    EXPECT_EQ(reg.m_lResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(s, "ab");
}

TEST(RegistryEx, NumbersAndTextsRoundTrip) {
    CRegistryEx reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Numbers"));
    ASSERT_TRUE(reg.WriteDWORD("Neg", -1));
    EXPECT_EQ(reg.m_dwType, REG_DWORD);
    EXPECT_EQ(reg.m_dwSize, 4u);
    ASSERT_TRUE(reg.WriteString("Text", "\xB0\xA1 value"));
    EXPECT_EQ(reg.m_dwType, REG_SZ);
    // Two bytes for the Hangul character, six for " value" and one for the terminator make 9.
    EXPECT_EQ(reg.m_dwSize, 9u);

    int n = 5;
    ASSERT_TRUE(reg.ReadDWORD("Neg", &n));
    EXPECT_EQ(n, -1);
    n = 5;
    EXPECT_FALSE(reg.ReadDWORD("Missing", &n));
    EXPECT_EQ(n, 5);
    // The type is not tested: a 4-byte text is read as a number, a longer one does not fit.
    ASSERT_TRUE(reg.WriteString("Four", "abc"));
    ASSERT_TRUE(reg.ReadDWORD("Four", &n));
    // The bytes 61 62 63 00 read as a little-endian number give 0x00636261.
    EXPECT_EQ(n, 'a' | 'b' << 8 | 'c' << 16);
    n = 5;
    // The 9 bytes of "Text" exceed the 4 of an int, so the read fails and n keeps its marker.
    EXPECT_FALSE(reg.ReadDWORD("Text", &n));
    EXPECT_EQ(n, 5);
    CString s;
    ASSERT_TRUE(reg.ReadString("Text", s));
    EXPECT_EQ(s, "\xB0\xA1 value");
    reg.Close();
    EXPECT_EQ(reg.m_hKey, nullptr);

    // A failed open leaves no key behind.
    EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER, "Software\\Nowhere"));
    EXPECT_EQ(reg.m_lResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.m_hKey, nullptr);
}

TEST(RegistryEx, CreatedKeysOutliveAReboot) {
    {
        CRegistryEx reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Kept"));
        ASSERT_TRUE(reg.WriteDWORD("v", 1));
        CRegistryEx vol(HKEY_CURRENT_USER);
        // Only this key is created volatile; "Kept" uses the default option, which has to mean a
        // lasting key.
        ASSERT_TRUE(vol.CreateKey(HKEY_CURRENT_USER, "Software\\Gone", REG_OPTION_VOLATILE));
    }
    // Drops volatile keys, as a restart of Windows does.
    plat::RebootMachineRegistry();
    CRegistryEx reg(HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.Open(HKEY_CURRENT_USER, "Software\\Kept"));
    EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER, "Software\\Gone"));
}

TEST(RegistryEx, CloseNeverClosesThePredefinedRoot) {
    CRegistryEx never(HKEY_CURRENT_USER);
    never.Close();
    // The object was given a root but never opened a key; Close still ends with a null handle, and
    // a second call must do no harm.
    EXPECT_EQ(never.m_hKey, nullptr);
    never.Close(); // nothing left to close
    // The root still works for everybody else.
    CRegistryEx other(HKEY_CURRENT_USER);
    EXPECT_TRUE(other.CreateKey(HKEY_CURRENT_USER, "Software\\StillThere"));
}

// Provides a small Enum tree with five direct children. The driver modem\0001 occurs under both
// USB and PCMCIA, in different case, so a search result reveals the order of the walk as well as
// the comparison.
class FindKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Import("[HKEY_LOCAL_MACHINE\\Enum]\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\Root]\n"
               "\"Driver\"=\"Modem\\\\0003\"\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\USB]\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\USB\\Vid_4c3e]\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\USB\\Vid_4c3e\\0]\n"
               "\"Driver\"=\"modem\\\\0001\"\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\PCMCIA]\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\PCMCIA\\Card\\0]\n"
               "\"Driver\"=\"MODEM\\\\0001\"\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\Hangul]\n"
               "\"Driver\"=\"\xB0\xA1x\"\n"
               "[HKEY_LOCAL_MACHINE\\Enum\\Trail]\n"
               "\"Driver\"=\"\x81\x61\"\n");
    }
    // No key is opened on this object: the searches take paths relative to the root given here.
    CRegistryEx reg{HKEY_LOCAL_MACHINE};
};

TEST_F(FindKeyTest, PreOrderFirstMatchIgnoringCase) {
    // The first listed sibling's subtree is searched before the next sibling.
    EXPECT_EQ(reg.FindKeyByValue("Enum", "Driver", "Modem\\0001"), "Enum\\USB\\Vid_4c3e\\0");
    // The value name is matched without regard to case too, and the returned path includes the
    // start key.
    EXPECT_EQ(reg.FindKeyByValue("Enum\\PCMCIA", "driver", "modem\\0001"), "Enum\\PCMCIA\\Card\\0");
    // The start key itself is looked at first.
    EXPECT_EQ(reg.FindKeyByValue("Enum\\Root", "Driver", "MODEM\\0003"), "Enum\\Root");
    EXPECT_EQ(reg.FindKeyByValue("Enum", "Driver", "Modem\\0009"), "");
    // A missing start key and a search without a match both give the empty string, so the caller
    // cannot tell them apart by the result.
    EXPECT_EQ(reg.FindKeyByValue("NoSuchKey", "Driver", "Modem\\0001"), "");
}

TEST_F(FindKeyTest, DoubleByteCharactersAreComparedWhole) {
    EXPECT_EQ(reg.FindKeyByValue("Enum", "Driver", "\xB0\xA1X"), "Enum\\Hangul");
    // The trail byte 0x61 is not a letter here: "\x81\x41" is another character.
    EXPECT_EQ(reg.FindKeyByValue("Enum", "Driver", "\x81\x41"), "");
    // The exact bytes do find the key, so the miss above comes from the comparison and not from an
    // unreachable key. Folding byte by byte would have turned 0x61 into 0x41 and matched.
    EXPECT_EQ(reg.FindKeyByValue("Enum", "Driver", "\x81\x61"), "Enum\\Trail");
}

TEST_F(FindKeyTest, EnumSubKeysListsInOrder) {
    CStringArray arr;
    arr.Add("stale");
    ASSERT_TRUE(reg.EnumSubKeys("Enum", arr));
    // Only direct children are listed, so Vid_4c3e is absent, and the old "stale" element is gone.
    ASSERT_EQ(arr.GetSize(), 5);
    EXPECT_EQ(arr[0], "Root");
    EXPECT_EQ(arr[1], "USB");
    EXPECT_EQ(arr[4], "Trail");
    CStringArray untouched;
    untouched.Add("x");
    EXPECT_FALSE(reg.EnumSubKeys("Enum\\Missing", untouched));
    EXPECT_EQ(reg.m_lResult, ERROR_FILE_NOT_FOUND);
    // When the key cannot be opened the caller's array is left as it was, unlike a successful
    // call, which replaces its content.
    EXPECT_EQ(untouched.GetSize(), 1);
}

TEST(RegistryEx, EnumerationFailureIsReported) {
    // A subkey name longer than the 200-byte name buffer cannot be read.
    const std::string longName(220, 'k');
    Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Long\\First]\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Long\\" +
           longName + "]\n");
    plat::MessageBoxRecorder boxes;
    CRegistryEx reg(HKEY_LOCAL_MACHINE);
    CStringArray arr;
    EXPECT_FALSE(reg.EnumSubKeys("SOFTWARE\\Long", arr));
    EXPECT_EQ(reg.m_lResult, ERROR_MORE_DATA);
    ASSERT_EQ(boxes.Count(), 1u);
    const auto call = boxes.Calls()[0];
    EXPECT_EQ(call.owner, nullptr);
    EXPECT_EQ(static_cast<UINT>(call.type & MB_ICONMASK), static_cast<UINT>(MB_ICONINFORMATION));
    // rfind from position 0 tests for a prefix. The source line number that follows is left out,
    // so edits to RegistryEx.cpp do not break the test. 234 is ERROR_MORE_DATA.
    EXPECT_EQ(call.text.rfind("234 RegEnumKeyEx\nRegistryEx.cpp ", 0), 0u) << call.text;
    EXPECT_FALSE(call.caption.empty());

    // The same failure inside a search ends that branch with nothing found.
    EXPECT_EQ(reg.FindKeyByValue("SOFTWARE\\Long", "Driver", "x"), "");
    // The count includes the box from EnumSubKeys above: the search adds one of its own.
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST(RegistryEx, ReportRegErrorFormat) {
    plat::MessageBoxRecorder boxes;
    ReportRegError(ERROR_FILE_NOT_FOUND, "RegEnumValue", "file.cpp", 42);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "2 RegEnumValue\nfile.cpp 42");
    EXPECT_NE(boxes.Calls()[0].caption.find("file"), std::string::npos); // system text of 2
}

TEST(RegistryEx, CollectionsAndGeometryAsBinaryValues) {
    CRegistryValues reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Binary"));

    CStringList list;
    list.AddTail("one");
    list.AddTail("\xB0\xA1");
    ASSERT_TRUE(reg.Write("List", list));
    EXPECT_EQ(reg.m_dwType, REG_BINARY);
    CStringList back;
    // Reading must replace this element, not append to it; otherwise the count below would be 3.
    back.AddTail("old");
    ASSERT_TRUE(reg.Read("List", back));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetHead(), "one");
    EXPECT_EQ(back.GetTail(), "\xB0\xA1");

    // An array is loaded and keeps the element count it had before the call.
    CDWordArray dw;
    for (DWORD v : {10u, 20u, 30u})
        dw.Add(v);
    ASSERT_TRUE(reg.Write("Dw", dw));
    CDWordArray two;
    // Three numbers are stored, but an array sized to two ends up with 10 and 20 only. Size the
    // array before reading.
    two.SetSize(2);
    ASSERT_TRUE(reg.Read("Dw", two));
    ASSERT_EQ(two.GetSize(), 2);
    EXPECT_EQ(two[1], 20u);

    RECT rc{1, 2, 3, 4};
    ASSERT_TRUE(reg.WriteRect("Rect", rc));
    EXPECT_EQ(reg.m_dwType, 1u);
    RECT got{};
    ASSERT_TRUE(reg.ReadRect("Rect", got));
    EXPECT_EQ(got.left, 1);
    EXPECT_EQ(got.top, 2);
    EXPECT_EQ(got.right, 3);
    EXPECT_EQ(got.bottom, 4);
    // Four 4-byte coordinates make 16 bytes.
    EXPECT_EQ(reg.m_dwSize, 16u);
    POINT pt{-7, 9}, pgot{};
    ASSERT_TRUE(reg.WritePoint("Pt", pt));
    ASSERT_TRUE(reg.ReadPoint("Pt", pgot));
    EXPECT_EQ(pgot.x, -7);
    EXPECT_EQ(pgot.y, 9);
    EXPECT_EQ(reg.m_dwType, 2u);

    // Only binary values are loaded.
    ASSERT_TRUE(reg.WriteString("Text", "abc"));
    EXPECT_FALSE(reg.Read("Text", back));
    EXPECT_TRUE(reg.ValueExists("Text"));
    EXPECT_TRUE(reg.DeleteValue("Text"));
    EXPECT_FALSE(reg.ValueExists("Text"));

    CStringArray names;
    ASSERT_TRUE(reg.EnumValues("", names));
    // List, Dw, Rect and Pt remain, in the order they were written; Text was deleted just above.
    ASSERT_EQ(names.GetSize(), 4);
    EXPECT_EQ(names[0], "List");
    EXPECT_EQ(names[3], "Pt");
}

TEST(ZDLRegistry, NumbersAsDecimalTexts) {
    CZDLRegistry w;
    ASSERT_TRUE(w.Create("Sub"));
    EXPECT_FALSE(w.Create("Sub")); // a key is already open
    EXPECT_TRUE(w.WriteInt("Port", -12));
    EXPECT_TRUE(w.WriteString("Name", "abc"));
    EXPECT_FALSE(w.WriteString("", "x"));
    EXPECT_TRUE(w.Close());
    EXPECT_FALSE(w.Close());

    // Stored as REG_SZ of the characters alone.
    HKEY h = nullptr;
    // Reads through the plain API to pin down the full path that "Sub" stands for and the stored
    // form.
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon\\Sub", 0, KEY_READ, &h),
        ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(h, "Port", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // "-12" is three characters, with no terminator counted.
    EXPECT_EQ(size, 3u);
    RegCloseKey(h);

    CZDLRegistry r;
    ASSERT_TRUE(r.Open("Sub"));
    int n = 99;
    EXPECT_TRUE(r.ReadInt("Port", n));
    EXPECT_EQ(n, -12);
    EXPECT_FALSE(r.ReadInt("Name", n));
    // A failed read sets the number to 0, where CRegistryEx::ReadDWORD leaves it alone. ReadString
    // below likewise empties its text, so a default set beforehand is lost.
    EXPECT_EQ(n, 0);
    CString s("x");
    EXPECT_TRUE(r.ReadString("Name", s));
    EXPECT_EQ(s, "abc");
    EXPECT_FALSE(r.ReadString("Missing", s));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(r.WriteInt("Port", 1)); // opened for queries only
    EXPECT_TRUE(r.DeleteKey());
    r.Close();
    // The key was deleted through the handle opened for queries, so it can no longer be opened.
    EXPECT_FALSE(r.Open("Sub"));
}

} // namespace
