// The message-file reader, the backup writer and the group collector.
#include "MainHelpers.h"

#include "../../contacts/BuddyModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Record(const std::string& first, const std::string& second, int len1 = -1,
                   int len2 = -1) {
    char l1[16], l2[8];
    std::snprintf(l1, sizeof l1, "%010d", len1 < 0 ? static_cast<int>(first.size()) : len1);
    std::snprintf(l2, sizeof l2, "%05d", len2 < 0 ? static_cast<int>(second.size()) : len2);
    return std::string(80, 'x') + l1 + first + l2 + second;
}

std::string WriteFile(const std::string& body) {
    fs::path p = fs::temp_directory_path() / ("kev-mdat-" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary) << std::string(48, 'H') << body;
    return p.string();
}

} // namespace

TEST(MessageFileTest, ReadsWholeRecordsAndStopsAtBadLengths) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> texts;
    } table[] = {
        {"two records",
         Record("0101", "hello") + Record("0102", "bye"),
         {"0101|hello", "0102|bye"}},
        {"empty text skipped", Record("", "x") + Record("0103", "ok"), {"0103|ok"}},
        {"text empty before a zero byte skipped",
         Record("0101", std::string("\0x", 2)) + Record("0104", "ok"),
         {"0104|ok"}},
        {"huge length", Record("0101", "a") + Record("0102", "b", 999999999), {"0101|a"}},
        {"truncated", Record("0101", "a") + Record("0102", "bb").substr(0, 100), {"0101|a"}},
        {"not digits", Record("0101", "a") + std::string(80, 'x') + "12ab567890", {"0101|a"}},
        {"header only", "", {}},
    };
    for (const Case& c : table) {
        std::string path = WriteFile(c.body);
        std::vector<MessageFileText> out;
        EXPECT_TRUE(ReadMessageFile(path.c_str(), out)) << c.name;
        std::vector<std::string> texts;
        for (auto& r : out)
            texts.push_back(std::string(r.strFirst) + "|" + std::string(r.strSecond));
        EXPECT_EQ(texts, c.texts) << c.name;
        fs::remove(path);
    }
    std::vector<MessageFileText> out;
    EXPECT_FALSE(ReadMessageFile("/nonexistent/m.dat", out));
}

TEST(ContactBackupTest, GroupsAreCollectedAndTheBackupHoldsEveryRecord) {
    AddrBodyItem contact{}, group{};
    std::snprintf(contact.szKind, sizeof contact.szKind, "U");
    std::snprintf(group.szKind, sizeof group.szKind, "G");
    std::snprintf(group.szName, sizeof group.szName, "Family");
    g_BuddyList.RemoveAll();
    g_BuddyList2.RemoveAll();
    g_BuddyList.AddTail(contact);
    g_BuddyList.AddTail(group);
    CollectBuddyGroups();
    ASSERT_EQ(g_BuddyList2.GetCount(), 1);
    EXPECT_STREQ(g_BuddyList2.GetHead().szName, "Family");

    // the backup goes to the temporary folder when there is no store: one of this test's own
    fs::path tmp = fs::temp_directory_path() / ("kev-backup-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    std::string keep = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    BOOL saved = SaveContactBackup();
    std::string path(BackupFilePath());
    if (oldTmp)
        ::setenv("TMPDIR", keep.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(fs::path(path).parent_path(), tmp);
    EXPECT_EQ(fs::file_size(path), 48u + 2u * sizeof(AddrBodyItem));
    unsigned char want[kBackupHeaderSize];
    FormatBackupHeader(want);
    std::ifstream in(path, std::ios::binary);
    std::string head(kBackupHeaderSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, std::string(reinterpret_cast<char*>(want), kBackupHeaderSize));
    in.close();
    fs::remove_all(tmp);
    g_BuddyList.RemoveAll();
    g_BuddyList2.RemoveAll();
}
