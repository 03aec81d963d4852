/*
 * Exercises the registry calls against a hive file kept under the machine root: values,
 * enumeration, name matching, volatile keys, deletion, access rights, damage, concurrent writers
 * and text import. The helpers wrap the ANSI calls so that tests can pass strings and numbers and
 * compare whole values as bytes. Setting the machine root, even to its present value, closes the
 * open hive, and the next call opens it again; tests use this to act out a program restart or to
 * reach the file itself. Exact key lists and counts depend on a hive that starts without those
 * keys.
 */
#include "plat/machine.h"
#include "plat/registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reports a failure with EXPECT because ASSERT cannot be used in a function that returns a value;
// the test then goes on with whatever handle came back, null if none was written.
HKEY Create(HKEY root, const char* path, DWORD options = REG_OPTION_NON_VOLATILE,
            DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(root, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &h, disposition),
        ERROR_SUCCESS)
        << path;
    return h;
}

LONG Open(HKEY root, const char* path, HKEY* h, REGSAM sam = KEY_ALL_ACCESS) {
    return RegOpenKeyExA(root, path, 0, sam, h);
}

// Counts the terminating zero as data, as REG_SZ writers are expected to, so "hello" is stored as
// 6 bytes.
LONG SetSz(HKEY h, const char* name, const std::string& text) {
    return RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LONG SetDw(HKEY h, const char* name, DWORD v) {
    return RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Whole value: type and bytes.
LONG Get(HKEY h, const char* name, DWORD* type, std::string* data) {
    // Asks for the size first, then reads into a string of that size. If the first query fails,
    // data keeps its old content, so look at the return code before using it.
    DWORD size = 0;
    LONG rc = RegQueryValueExA(h, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data->assign(size, '\0');
    rc = RegQueryValueExA(h, name, nullptr, type, reinterpret_cast<BYTE*>(data->data()), &size);
    data->resize(size);
    return rc;
}

// Raises the index until a call fails. Only ERROR_NO_MORE_ITEMS is a proper end, so an enumeration
// that breaks off for another reason fails the test instead of giving a short list.
std::vector<std::string> SubKeys(HKEY h) {
    std::vector<std::string> out;
    char name[300];
    DWORD i = 0;
    LONG rc;
    while ((rc = RegEnumKeyA(h, i++, name, sizeof name)) == ERROR_SUCCESS)
        out.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    return out;
}

std::vector<std::string> ValueNames(HKEY h) {
    std::vector<std::string> out;
    char name[300];
    for (DWORD i = 0;; ++i) {
        // Set again for each value because the call overwrites it: it goes in as the room in the
        // buffer and comes out as the name's length without the zero.
        DWORD cch = sizeof name;
        LONG rc = RegEnumValueA(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_EQ(cch, std::strlen(name));
        out.push_back(name);
    }
    return out;
}

TEST(Registry, ValueTypesAndSizesAreStoredAsWritten) {
    HKEY h = Create(HKEY_CURRENT_USER, "Software\\Types");
    const BYTE bin[] = {0x00, 0xFF, 0x10};
    const char multi[] = "one\0two\0"; // 9 bytes with the final double zero
    const char noTerm[] = {'a', 'b', 'c'};
    ASSERT_EQ(SetSz(h, "Text", "hello"), ERROR_SUCCESS);
    ASSERT_EQ(SetDw(h, "Number", 0x12345678), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "Bin", 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                             sizeof multi),
              ERROR_SUCCESS);
    // Three bytes without a terminator, given as REG_SZ: they must come back as the same three,
    // with no zero added.
    ASSERT_EQ(RegSetValueExA(h, "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(noTerm), 3),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // A null name means the key's default value; the table below reads it back under the empty
    // name.
    ASSERT_EQ(SetSz(h, nullptr, "default"), ERROR_SUCCESS);

    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Text", REG_SZ, std::string("hello\0", 6)},
        {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
        {"Bin", REG_BINARY, std::string("\x00\xFF\x10", 3)},
        {"Multi", REG_MULTI_SZ, std::string(multi, sizeof multi)},
        {"Raw", REG_SZ, "abc"},
        {"Empty", REG_BINARY, ""},
        {"", REG_SZ, std::string("default\0", 8)},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that forgets to write the type is noticed.
        DWORD type = 99;
        std::string data;
        ASSERT_EQ(Get(h, c.name, &type, &data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.bytes) << c.name;
    }

    // Short buffer: ERROR_MORE_DATA with the size needed; type query without size.
    char small[4] = {};
    DWORD size = sizeof small, type = 0;
    EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);
    type = 0;
    EXPECT_EQ(RegQueryValueExA(h, "Number", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // The short read above left 6 here, which would claim more room than the four bytes of small.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(h, "Missing", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is refused, since the call could not know how much
    // fits; asking for the type alone, as above, needs neither.
    EXPECT_EQ(RegQueryValueExA(h, "Text", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);

    // Overwriting changes type and size.
    ASSERT_EQ(SetDw(h, "Text", 7), ERROR_SUCCESS);
    std::string data;
    ASSERT_EQ(Get(h, "Text", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data.size(), 4u);
    RegCloseKey(h);
}

TEST(Registry, EnumerationFollowsCreationOrder) {
    HKEY h = Create(HKEY_LOCAL_MACHINE, "SYSTEM\\Order");
    for (const char* k : {"Zeta", "alpha", "Mid", "0001", "0000"})
        RegCloseKey(Create(h, k));
    for (const char* v : {"Zed", "apple", "Middle"})
        ASSERT_EQ(SetSz(h, v, v), ERROR_SUCCESS);
    // Rewriting a value keeps its place; deleting and adding again moves it to the end.
    ASSERT_EQ(SetDw(h, "ZED", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(h, "apple"), ERROR_SUCCESS);
    ASSERT_EQ(SetSz(h, "Apple", "x"), ERROR_SUCCESS);

    // No sort by name gives this order, with "0001" before "0000", so it can only come from the
    // order of creation.
    EXPECT_EQ(SubKeys(h), (std::vector<std::string>{"Zeta", "alpha", "Mid", "0001", "0000"}));
    // Zed was rewritten as "ZED" and keeps both place and spelling; apple was deleted and comes
    // back as Apple behind Middle.
    EXPECT_EQ(ValueNames(h), (std::vector<std::string>{"Zed", "Middle", "Apple"}));

    // Name buffers that are too small.
    char name[5];
    EXPECT_EQ(RegEnumKeyA(h, 1, name, 5), ERROR_MORE_DATA); // "alpha" needs 6
    // "Zeta" takes 4 letters and a zero, which fills the five bytes exactly.
    EXPECT_EQ(RegEnumKeyA(h, 0, name, 5), ERROR_SUCCESS);
    // On input the count must include room for the zero, so 4 is too small for "Zeta" and 5 is
    // enough; on success it comes back as 4, the length alone.
    DWORD cch = 4;
    EXPECT_EQ(RegEnumKeyExA(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 5;
    FILETIME ft{};
    EXPECT_EQ(RegEnumKeyExA(h, 0, name, &cch, nullptr, nullptr, nullptr, &ft), ERROR_SUCCESS);
    EXPECT_EQ(cch, 4u);
    // The high word counts steps of 2^32 times 100 ns, about 7 minutes, since 1601, so a real
    // write time never has 0 there.
    EXPECT_NE(ft.dwHighDateTime, 0u);

    // Value data too small during enumeration.
    char vname[16];
    BYTE data[2];
    DWORD vcch = sizeof vname, cb = sizeof data, type = 0;
    // Index 1 is "Middle" now that apple has moved. The two-byte buffer is too small, and cb must
    // report the size needed.
    EXPECT_EQ(RegEnumValueA(h, 1, vname, &vcch, nullptr, &type, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 7u); // "Middle" + zero

    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values,
                               &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    // The maxima count names without the zero but data with it: "alpha" gives 5, "Middle" gives 6,
    // and the 7 is the text "Middle" with its zero, ahead of 4 bytes for Zed and 2 for Apple.
    EXPECT_EQ(subKeys, 5u);
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxName, 6u);
    EXPECT_EQ(maxData, 7u);
    RegCloseKey(h);

    // An empty key enumerates nothing.
    HKEY empty = Create(HKEY_LOCAL_MACHINE, "SYSTEM\\Order\\alpha");
    EXPECT_TRUE(SubKeys(empty).empty());
    RegCloseKey(empty);
}

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
    HKEY a = Create(HKEY_CURRENT_USER, "Software\\MixedCase\\Inner");
    ASSERT_EQ(SetSz(a, "CallbackNum", "0101234"), ERROR_SUCCESS);
    RegCloseKey(a);

    HKEY b = nullptr;
    // Every part of the path is spelled in another case than at creation.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "SOFTWARE\\mixedcase\\INNER", &b), ERROR_SUCCESS);
    DWORD type;
    std::string data;
    ASSERT_EQ(Get(b, "callbacknum", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("0101234\0", 8));
    EXPECT_EQ(ValueNames(b), std::vector<std::string>{"CallbackNum"});
    RegCloseKey(b);

    HKEY sw = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "software", &sw), ERROR_SUCCESS);
    // The spelling is that of the first creation, not of the later open. The exact list also needs
    // a hive with nothing else under Software.
    EXPECT_EQ(SubKeys(sw), std::vector<std::string>{"MixedCase"});
    DWORD disp = 0;
    RegCloseKey(Create(sw, "MIXEDCASE", REG_OPTION_NON_VOLATILE, &disp));
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);

    // CP949: "\xB0\xA1" (a Hangul syllable) followed by a letter folds only the letter; the
    // trail byte of "\x81\x61" is not a letter and must not be folded into "\x81\x41".
    RegCloseKey(Create(sw, "\xB0\xA1x"));
    RegCloseKey(Create(sw, "\xB0\xA1X", REG_OPTION_NON_VOLATILE, &disp));
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(Create(sw, "\x81\x61"));
    RegCloseKey(Create(sw, "\x81\x41", REG_OPTION_NON_VOLATILE, &disp));
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    // Four creates add only three keys: the second one opened the first one's key, while the two
    // names that differ in the trail byte stay apart.
    EXPECT_EQ(SubKeys(sw),
              (std::vector<std::string>{"MixedCase", "\xB0\xA1x", "\x81\x61", "\x81\x41"}));
    RegCloseKey(sw);
}

TEST(Registry, VolatileKeysVanishAtRebootNonVolatileStay) {
    DWORD disp = 0;
    HKEY vol = Create(HKEY_CURRENT_USER, "Software\\Vol", REG_OPTION_VOLATILE, &disp);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetDw(vol, "X", 1), ERROR_SUCCESS);
    HKEY keep = Create(HKEY_CURRENT_USER, "Software\\Keep");
    ASSERT_EQ(SetDw(keep, "X", 2), ERROR_SUCCESS);

    // A non-volatile key cannot live under a volatile one; a volatile one can.
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExA(vol, "Child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &child, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    RegCloseKey(Create(vol, "Child", REG_OPTION_VOLATILE));

    // Asking for a volatile key where a non-volatile one exists opens it unchanged.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Keep", REG_OPTION_VOLATILE, &disp));
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);

    // Reopening the hive (another start of a program) keeps both.
    plat::SetMachineRoot(plat::MachineRoot());
    HKEY again = nullptr;
    // Found after the reopen: volatile keys last until a reboot, not merely until the program that
    // made them closes the hive.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Vol\\Child", &again), ERROR_SUCCESS);
    RegCloseKey(again);
    // A new handle is needed because handles belong to the hive that was open when they were made.
    // This one has to reach the reboot still valid.
    vol = Create(HKEY_CURRENT_USER, "Software\\Vol", REG_OPTION_VOLATILE);

    plat::RebootMachineRegistry();
    HKEY h = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Vol", &h), ERROR_FILE_NOT_FOUND);
    // After a reboot the handle is still known but its key is gone, so the error is
    // ERROR_KEY_DELETED rather than ERROR_INVALID_HANDLE, and the handle can still be closed.
    EXPECT_EQ(SetDw(vol, "X", 3), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(vol), ERROR_SUCCESS);
    // Keep also shows that the earlier request for a volatile key did not turn the existing one
    // volatile.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Keep", &h), ERROR_SUCCESS);
    DWORD type;
    std::string data;
    EXPECT_EQ(Get(h, "X", &type, &data), ERROR_SUCCESS);
    RegCloseKey(h);
}

// A hive whose file was cut (to nothing, too), overwritten or has one bad page is named as
// damaged, every call tells ERROR_REGISTRY_IO_FAILED or works, and the file stays as it was.
TEST(Registry, DamagedHiveIsToldAndLeftAsItIs) {
    namespace fs = std::filesystem;
    const std::string path = plat::RegistryHivePath();
    // everyCallFails marks damage after which no sampled key may be readable. In the other cases
    // part of the file survives, and at least one failure is enough.
    struct Case {
        const char* name;
        void (*damage)(std::string& bytes);
        bool everyCallFails;
    };
    const Case cases[] = {
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, false},
        {"emptied", [](std::string& b) { b.clear(); }, true},
        {"garbage", [](std::string& b) { b.assign(b.size(), '\x5a'); }, true},
        {"one page overwritten",
         [](std::string& b) {
             // Picks the middle page on a page boundary: with 20 pages, n / 2 * page is 40960, and
             // bytes 40960 to 45055 are overwritten.
             const size_t page = 4096, n = b.size() / page;
             std::fill_n(b.begin() + static_cast<long>(n / 2 * page), page, '\xa5');
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::SetMachineRoot(plat::MachineRoot()); // drops the open hive
        // The side files go with the main file, or content from the previous case could find its
        // way into the new hive. Removing a file that does not exist is no error.
        for (const char* ext : {"", "-wal", "-shm"})
            fs::remove(path + ext);
        HKEY h = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Filled");
        // The texts alone come to 400 times 61 bytes, 24400 in all; with the key names and
        // bookkeeping the file must pass the eight pages asserted below, so that damage in the
        // middle hits filled pages.
        for (int i = 0; i < 400; ++i) {
            const std::string name = "Key" + std::to_string(i);
            HKEY k = Create(h, name.c_str());
            ASSERT_EQ(SetSz(k, "Text", std::string(60, static_cast<char>('a' + i % 26))),
                      ERROR_SUCCESS);
            RegCloseKey(k);
        }
        RegCloseKey(h);
        EXPECT_TRUE(plat::RegistryHiveSound());
        plat::SetMachineRoot(plat::MachineRoot()); // written back into the file
        // With no side file left, the main file holds everything, and damage to it cannot be
        // hidden by a newer copy of a page elsewhere.
        ASSERT_FALSE(fs::exists(path + "-wal"));
        std::string bytes;
        {
            // The inner block closes the reader before the file is rewritten.
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(bytes.size(), 8u * 4096);
        c.damage(bytes);
        // The temporary stream closes at the end of this statement, so the damaged bytes are in
        // the file before the hive is looked at again.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        std::string detail;
        EXPECT_FALSE(plat::RegistryHiveSound(&detail));
        EXPECT_FALSE(detail.empty());
        int failed = 0;
        // Steps of 7 from 0 to 399 give 58 keys, the number that the check after the loop expects
        // when every call must fail.
        for (int i = 0; i < 400; i += 7) {
            const std::string name = "SOFTWARE\\Filled\\Key" + std::to_string(i);
            HKEY k = nullptr;
            LONG rc = Open(HKEY_LOCAL_MACHINE, name.c_str(), &k, KEY_READ);
            DWORD type = 0;
            std::string data;
            if (rc == ERROR_SUCCESS) {
                // A key may open and still fail when its value is read, if the two lie on
                // different pages; either way it counts as one failure.
                rc = Get(k, "Text", &type, &data);
                RegCloseKey(k);
            }
            EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_REGISTRY_IO_FAILED) << name << " " << rc;
            failed += rc != ERROR_SUCCESS;
        }
        EXPECT_TRUE(c.everyCallFails ? failed == 58 : failed > 0) << failed;
        std::ifstream in(path, std::ios::binary);
        // Compared after the failed calls, so neither the soundness check nor opening the hive nor
        // reading from it may repair, shorten or rewrite the file.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
    // Closes the last damaged hive before its files are removed, so that the final check starts
    // from nothing.
    plat::SetMachineRoot(plat::MachineRoot());
    for (const char* ext : {"", "-wal", "-shm"})
        fs::remove(path + ext);
    EXPECT_TRUE(plat::RegistryHiveSound()); // no hive yet: a new one is made
}

TEST(Registry, DeleteRules) {
    HKEY parent = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del");
    // Creating a path also makes the missing keys along it, which is why Leaf can be opened next.
    RegCloseKey(Create(parent, "Leaf\\Deeper"));
    HKEY leaf = nullptr;
    ASSERT_EQ(Open(parent, "Leaf", &leaf), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(parent, "Leaf"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKeyA(parent, "Leaf\\Deeper"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "Leaf\\Deeper"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetSz(leaf, "v", "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent, "LEAF"), ERROR_SUCCESS); // values go with it

    DWORD type;
    std::string data;
    // The handle was opened before the deletion and stays valid as a handle: reads report the
    // deleted key, and closing it succeeds.
    EXPECT_EQ(Get(leaf, "v", &type, &data), ERROR_KEY_DELETED);
    char name[32];
    EXPECT_EQ(RegEnumKeyA(leaf, 0, name, sizeof name), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
    // A key of the same name made later is a new key; the old handle does not see it.
    RegCloseKey(Create(parent, "Leaf"));

    EXPECT_EQ(RegDeleteValueA(parent, "nothing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetDw(parent, "gone", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(parent, "GONE"), ERROR_SUCCESS);
    EXPECT_EQ(Get(parent, "gone", &type, &data), ERROR_FILE_NOT_FOUND);
    // An empty subkey name means the key behind the handle itself, here a root, which cannot be
    // deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(parent);
}

TEST(Registry, HandlesRootsAndAccess) {
    HKEY h = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Nope", &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS); // roots are never closed
    h = Create(HKEY_CURRENT_USER, "Software\\Handles");
    EXPECT_NE(h, HKEY_CURRENT_USER);
    EXPECT_NE(h, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // A second close of the same handle is an error, unlike closing a root, which does nothing and
    // succeeds.
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDw(h, "x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDw(nullptr, "x", 1), ERROR_INVALID_HANDLE);

    HKEY ro = nullptr;
    // The 64-bit view flag must be accepted and must not add any right: the handle stays
    // read-only.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Handles", &ro, KEY_READ | KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    EXPECT_EQ(SetDw(ro, "x", 1), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    // The right to create comes from the parent handle, so asking for KEY_ALL_ACCESS on the new
    // key does not help. The empty enumeration below shows that the refused call left no key
    // behind.
    EXPECT_EQ(RegCreateKeyExA(ro, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_TRUE(SubKeys(ro).empty());
    RegCloseKey(ro);

    HKEY wo = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Handles", &wo, KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(SetDw(wo, "x", 1), ERROR_SUCCESS);
    DWORD type;
    std::string data;
    // The value is there, just written through this handle; what is missing is the right to query
    // it.
    EXPECT_EQ(Get(wo, "x", &type, &data), ERROR_ACCESS_DENIED);
    RegCloseKey(wo);

    // RegOpenKeyA with an empty path hands back the same handle; RegCreateKeyA is non-volatile.
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "", &same), ERROR_SUCCESS);
    EXPECT_EQ(same, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain", &h), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(h), ERROR_SUCCESS);
    RegCloseKey(h);
    plat::RebootMachineRegistry();
    // Surviving the reboot is what proves that RegCreateKeyA made a non-volatile key.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Plain", &h), ERROR_SUCCESS);
    RegCloseKey(h);
    // A path may not begin with a backslash.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\Lead", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &h, nullptr),
              ERROR_BAD_PATHNAME);
}

TEST(Registry, MachineRootChangeSwitchesHives) {
    HKEY h = Create(HKEY_CURRENT_USER, "Software\\RootA");
    const std::string first = plat::MachineRoot();
    const std::string second = first + "/other";
    // The directory is made before the switch so that the second root has a place for its own
    // hive.
    std::filesystem::create_directories(second);
    plat::SetMachineRoot(second);
    EXPECT_EQ(SetDw(h, "x", 1), ERROR_INVALID_HANDLE); // handles belong to the old hive
    HKEY g = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\RootA", &g), ERROR_FILE_NOT_FOUND);
    plat::SetMachineRoot(first);
    // The first hive was only closed, not changed, so its key is back once the root is.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\RootA", &g), ERROR_SUCCESS);
    RegCloseKey(g);
    EXPECT_TRUE(std::filesystem::exists(plat::RegistryHivePath()));
}

// Two processes create the same key and write into it at the same moment.
TEST(Registry, TwoProcessesWriteAtOnce) {
    constexpr int kValues = 60;
    int pipefd[2];
    // The pipe serves as a starting gate: nothing is ever written to it, and both children wait in
    // read until its last write end is closed.
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            char go;
            // Each child must close its own copy of the write end; a copy left open would keep the
            // pipe from ending, and the children would wait for ever.
            close(pipefd[1]);
            // At the end of the pipe read returns 0. Any other result means the gate failed, told
            // apart by exit code 3.
            if (read(pipefd[0], &go, 1) != 0) _exit(3);
            // A failed gtest check in the child would not reach the parent, so errors are counted
            // here and reported through the exit code.
            int bad = 0;
            for (int i = 0; i < kValues; ++i) {
                // The key is created or opened anew in every round, so the two processes compete
                // over the key as well as over its values.
                HKEY h = nullptr;
                if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS) {
                    ++bad;
                    continue;
                }
                std::string name = std::string(k ? "B" : "A") + std::to_string(i);
                if (SetDw(h, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++bad;
                // Both processes write this one name, so it must end up as a single value. Which
                // of them wins is left open.
                if (SetDw(h, "Shared", static_cast<DWORD>(k)) != ERROR_SUCCESS) ++bad;
                RegCloseKey(h);
            }
            // _exit skips the exit handlers and stream buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(bad ? 1 : 0);
        }
    }
    close(pipefd[0]);
    close(pipefd[1]); // both start now
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        // A child killed by a signal has no exit code, so this is checked before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    HKEY h = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Race", &h), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 60 values from A, 60 from B and the one they share make 121. A lost write gives fewer, a
    // doubled Shared more.
    EXPECT_EQ(values, 2u * kValues + 1);
    for (int i = 0; i < kValues; ++i) {
        for (const char* p : {"A", "B"}) {
            std::string name = p + std::to_string(i);
            DWORD v = 0, size = sizeof v;
            ASSERT_EQ(RegQueryValueExA(h, name.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    }
    RegCloseKey(h);
}

TEST(RegistryImport, LoadsModemClassFixture) {
    // Covers line ends with carriage returns, a comment line, a hex list continued by a trailing
    // backslash, escaped backslashes and quotes, the default value written as @, and a section
    // with a minus that deletes a key.
    const std::string text = "Windows Registry Editor Version 5.00\r\n"
                             "; modem class entries\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                             "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000]\r\n"
                             "\"Model\"=\"KYT_1x_usbmodem\"\r\n"
                             "\"AttachedTo\"=hex:05,00,\\\r\n"
                             "  00,00\r\n"
                             "\"Flags\"=dword:0000000a\r\n"
                             "\"Path\"=\"C:\\\\dir \\\"q\\\"\"\r\n"
                             "@=\"def\"\r\n"
                             "\"Multi\"=hex(7):41,00,00\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Gone\\Sub]\r\n"
                             "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n";
    ASSERT_EQ(plat::RegistryImport(text), ERROR_SUCCESS);

    HKEY h = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE,
                   "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                   "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000",
                   &h, KEY_READ),
              ERROR_SUCCESS);
    // Expected bytes as stored: the two hex lines join to 05 00 00 00, dword 0000000a becomes 0a
    // 00 00 00 with the low byte first, and the unescaped path has 10 characters plus its zero,
    // which makes 11.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Model", REG_SZ, std::string("KYT_1x_usbmodem\0", 16)},
        {"AttachedTo", REG_BINARY, std::string("\x05\x00\x00\x00", 4)},
        {"Flags", REG_DWORD, std::string("\x0a\x00\x00\x00", 4)},
        {"Path", REG_SZ, std::string("C:\\dir \"q\"\0", 11)},
        {"", REG_SZ, std::string("def\0", 4)},
        {"Multi", REG_MULTI_SZ, std::string("A\0\0", 3)},
    };
    for (const auto& c : cases) {
        DWORD type = 0;
        std::string data;
        ASSERT_EQ(Get(h, c.name, &type, &data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.bytes) << c.name;
    }
    RegCloseKey(h);
    // The text first creates Gone\Sub and then deletes Gone. The minus section takes subkeys
    // along, whereas RegDeleteKeyA refuses a key that has any.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Gone", &h), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryImport, ReportsTheBadLine) {
    using namespace std::string_literals;
    // The s suffix on the last three keeps their full length; as plain literals they would end at
    // the embedded zero and test something else.
    const std::string bad[] = {
        "\"Name\"=\"no key yet\"\n",
        "[HKEY_LOCAL_MACHINE\\X]\n\"Name\"=dword:xyz\n",
        "[HKEY_LOCAL_MACHINE\\X]\n\"Name\"=hex:0g\n",
        "[HKEY_NOWHERE\\X]\n",
        "[HKEY_LOCAL_MACHINE\\X]\n\"Unclosed=\"v\"\n",
        // A zero byte in a key path or value name (a deletion of such a path once
        // recursed on the parent key for ever).
        "[HKEY_LOCAL_MACHINE\\X\\Y]\n[-HKEY_LOCAL_MACHINE\\X\0Z]\n"s,
        "[HKEY_LOCAL_MACHINE\\X\0Z]\n"s,
        "[HKEY_LOCAL_MACHINE\\X]\n\"A\0B\"=dword:1\n"s,
    };
    // One entry for each text above, counted from 1. The sixth, for instance, has a good first
    // line that creates X\Y and fails on its second.
    const int lines[] = {1, 2, 2, 1, 2, 2, 1, 2};
    for (int i = 0; i < 8; ++i) {
        int line = 0;
        EXPECT_EQ(plat::RegistryImport(bad[i], &line), ERROR_INVALID_DATA) << bad[i];
        EXPECT_EQ(line, lines[i]) << bad[i];
    }
    HKEY h = nullptr;
    // X\Y comes from the first line of the sixth text, so its presence also shows that lines
    // before the bad one stay in effect: a failed import is not rolled back.
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "X\\Y", &h), ERROR_SUCCESS); // nothing was deleted
    RegCloseKey(h);
}

} // namespace
