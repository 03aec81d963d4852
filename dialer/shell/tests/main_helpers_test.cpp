// The message-file reader (the message box's, on the files it writes), the backup writer
// and the group collector.
#include "shell/unused/MainHelpers.h"

#include "contacts/BuddyModel.h"
#include "engine/GlobalConfig.h"
#include "kev/temp_folder.h"
#include "messages/MsgBoxFile.h"
#include "plat/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds one record: 80 filler bytes, a ten-digit length, the first text, a five-digit length, the
// second text. A length of -1 means the text's real size; any value from 0 up is written as given,
// so a record can claim more than it holds.
std::string Record(const std::string& first, const std::string& second, int len1 = -1,
                   int len2 = -1) {
    char l1[16], l2[8];
    std::snprintf(l1, sizeof l1, "%010d", len1 < 0 ? static_cast<int>(first.size()) : len1);
    std::snprintf(l2, sizeof l2, "%05d", len2 < 0 ? static_cast<int>(second.size()) : len2);
    return std::string(80, 'x') + l1 + first + l2 + second;
}

class MainMessageFile : public ::testing::Test {
protected:
    // The list and the configuration are process-wide, so each test starts with an empty list, an
    // empty user ID and a program folder of its own. The folder's path ends in a backslash.
    void SetUp() override {
        dir_ = kev::MakeTempDir("kev-mdat");
        g_Config.m_strAppDir = (plat::FromHostPath(dir_.string()) + "\\").c_str();
        g_Config.m_strUserID = "";
        g_MsgBoxList.RemoveAll();
    }
    void TearDown() override {
        g_MsgBoxList.RemoveAll();
        fs::remove_all(dir_);
    }
    std::string WriteFile(const std::string& body) {
        // The header is 48 zero bytes with the magic put over the first eight; records start right
        // behind it.
        std::string header(48, '\0');
        header.replace(0, 8, kMsgFileMagic);
        const fs::path p = dir_ / "m.dat";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. Each call replaces the previous m.dat.
        std::ofstream(p, std::ios::binary) << header << body;
        return p.string();
    }
    // Joins both texts of a record with a bar, so one comparison checks count, order and content.
    static std::vector<std::string> Texts(const std::vector<MessageFileText>& out) {
        std::vector<std::string> texts;
        for (auto& r : out)
            texts.push_back(std::string(r.strFirst) + "|" + std::string(r.strSecond));
        return texts;
    }
    fs::path dir_;
};

} // namespace

TEST_F(MainMessageFile, ReadsWholeRecordsAndStopsAtBadLengths) {
    // A record whose first or second text is empty is skipped and reading goes on; a bad length
    // ends the reading but keeps the records before it. The explicit size 2 keeps the zero byte in
    // the text. The truncated record would be 80+10+4+5+2 = 101 bytes, so cutting it to 100 loses
    // its last letter.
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
        // A damaged or empty body still counts as success; the reader returns false below, where
        // the file's folder does not exist.
        EXPECT_TRUE(ReadMessageFile(path.c_str(), out)) << c.name;
        EXPECT_EQ(Texts(out), c.texts) << c.name;
    }
    std::vector<MessageFileText> out;
    EXPECT_FALSE(ReadMessageFile((dir_ / "missing" / "m.dat").c_str(), out));
}

TEST_F(MainMessageFile, ReadsWhatTheMessageBoxWrites) {
    CMsgBoxTrans trans;
    ASSERT_TRUE(trans.AppendMessageRecord("k1", "R", "2026-12-17 09:00:00", 0, "0101234", "hi"));
    ASSERT_TRUE(trans.AppendMessageRecord("k2", "S", "2026-12-17 09:01:00", 1, "0105678", "yo"));
    std::vector<MessageFileText> out;
    ASSERT_TRUE(LoadMessageFile(out));
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"0101234|hi", "0105678|yo"}));
    // Writing the whole file again must give the same records in the same order as appending them
    // one by one.
    ASSERT_TRUE(trans.WriteMessageFile());
    out.clear();
    ASSERT_TRUE(LoadMessageFile(out));
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"0101234|hi", "0105678|yo"}));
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
    // Only the entry of kind "G" is expected in the second list; the contact stays out.
    CollectBuddyGroups();
    ASSERT_EQ(g_BuddyList2.GetCount(), 1);
    EXPECT_STREQ(g_BuddyList2.GetHead().szName, "Family");

    // Without a store the backup goes to the user's data folder, never to a shared one,
    // and a second save replaces the first.
    ASSERT_TRUE(SaveContactBackup());
    ASSERT_TRUE(SaveContactBackup());
    std::string path(BackupFilePath());
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(fs::path(path).parent_path(),
              fs::path(plat::SpecialFolder(CSIDL_APPDATA)) / "VELTRA ZEVEDEZ" / "Kevlon");
    // Exact equality: group and others get no access at all.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Both entries are saved, the group as well as the contact. A second save that appended would
    // make the file longer than one header and two records.
    EXPECT_EQ(fs::file_size(path), 48u + 2u * sizeof(AddrBodyItem));
    unsigned char want[kBackupHeaderSize];
    FormatBackupHeader(want);
    std::ifstream in(path, std::ios::binary);
    std::string head(kBackupHeaderSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Both strings are built with an explicit size, so zero bytes in the header are compared too.
    EXPECT_EQ(head, std::string(reinterpret_cast<char*>(want), kBackupHeaderSize));
    in.close();
    g_BuddyList.RemoveAll();
    g_BuddyList2.RemoveAll();
}
