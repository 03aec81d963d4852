// The message file "m.dat": header forms, record layout, appends that keep what is there,
// the read-back, and damaged files refused.
#include "MsgBoxFile.h"

#include "GlobalConfig.h"
#include "plat/files.h"
#include "plat/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class MsgFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kev-mdat-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        g_Config.m_strAppDir = (plat::FromHostPath(dir_.string()) + "\\").c_str();
        g_Config.m_strUserID = "";
        g_MsgBoxList.RemoveAll();
    }
    void TearDown() override {
        g_MsgBoxList.RemoveAll();
        fs::remove_all(dir_);
    }
    std::string Bytes() {
        std::ifstream in(dir_ / "m.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::string& bytes) { std::ofstream(dir_ / "m.dat", std::ios::binary) << bytes; }
    static std::string Field(const std::string& text, std::size_t width) {
        std::string s = text.substr(0, width);
        s.resize(width, '\0');
        return s;
    }
    static std::string Record(const std::string& key, const std::string& kind,
                              const std::string& date, int status, const std::string& name,
                              const std::string& content) {
        std::string r = Field(key, 40) + Field(kind, 4) + Field(date, 20);
        std::string st(16, '\0');
        for (int i = 0; i < 4; ++i)
            st[static_cast<std::size_t>(i)] = static_cast<char>((status >> (8 * i)) & 0xFF);
        r += st + Field(std::to_string(name.size()), 10) + name +
             Field(std::to_string(content.size()), 5) + content;
        return r;
    }
    fs::path dir_;
    CMsgBoxTrans trans;
};

} // namespace

TEST_F(MsgFile, HeaderForms) {
    trans.WriteMessageFile(); // empty list: the header alone
    std::string h = Bytes();
    ASSERT_EQ(h.size(), 48u);
    EXPECT_EQ(h.substr(0, 8), "\\$ZRW$MS");
    EXPECT_EQ(h.substr(8, 8), "020805v1");
    EXPECT_EQ(h.substr(16, 4), std::string(4, '\0'));
    EXPECT_EQ(h.substr(20, 4), std::string("19\0\0", 4));
    EXPECT_EQ(h.substr(24, 4), "2000");
    EXPECT_EQ(h[47], '#');

    fs::remove(dir_ / "m.dat");
    trans.AppendMessageRecord("k", "S", "d", 1, "n", "c");
    h = Bytes();
    EXPECT_EQ(h.substr(24, 4), std::string("0\0\0\0", 4));
    EXPECT_EQ(h[47], '0');
}

TEST_F(MsgFile, WrittenAndReadBackByteForByte) {
    const std::string hangul = "\xc8\xab\xb1\xe6\xb5\xbf";
    trans.AppendMessageRecord("key-1", "S", "2026-12-17 09:00:00", 1, hangul.c_str(),
                              "first message");
    trans.OpenMessageFile();
    trans.AppendMessage("key-2", "R", "2026-12-17 09:01:00", 7, "0101234", "second, with\nline");
    trans.AppendMessageRecord("key-3", "R", "2026-12-17 09:02:00", 0, "\n", "lf name");
    trans.AppendMessageRecord("key-4", "R", "2026-12-17 09:03:00", 0, "", "no name");

    const std::string file = Bytes();
    const std::string expect =
        Bytes().substr(0, 48) +
        Record("key-1", "S", "2026-12-17 09:00:00", 1, hangul, "first message") +
        Record("key-2", "R", "2026-12-17 09:01:00", 7, "0101234", "second, with\nline") +
        Record("key-3", "R", "2026-12-17 09:02:00", 0, "NON", "lf name") +
        Record("key-4", "R", "2026-12-17 09:03:00", 0, "", "no name");
    EXPECT_EQ(file, expect); // every append kept the records before it
    ASSERT_EQ(g_MsgBoxList.GetCount(), 4);

    // Rewriting the list gives the same records under the rewrite header.
    trans.WriteMessageFile();
    EXPECT_EQ(Bytes().substr(48), file.substr(48));

    g_MsgBoxList.RemoveAll();
    ASSERT_TRUE(ReadMessageFile(MessageFilePath()));
    ASSERT_EQ(g_MsgBoxList.GetCount(), 3); // the record without a name is skipped
    const MsgBoxItem& first = g_MsgBoxList.GetHead();
    EXPECT_STREQ(first.szKey, "key-1");
    EXPECT_STREQ(first.szKind, "S");
    EXPECT_EQ(first.strName.Str(), hangul);
    EXPECT_EQ(g_MsgBoxList.GetAt(g_MsgBoxList.FindIndex(1)).nStatus, 7);
    EXPECT_EQ(g_MsgBoxList.GetAt(g_MsgBoxList.FindIndex(1)).strContent.Str(), "second, with\nline");

    // Deleting an entry rewrites the file without it.
    EXPECT_TRUE(DeleteMessageEntry(trans, "key-2"));
    g_MsgBoxList.RemoveAll();
    ASSERT_TRUE(ReadMessageFile(MessageFilePath()));
    EXPECT_EQ(g_MsgBoxList.GetCount(), 2);
}

TEST_F(MsgFile, DamagedFilesAreRefusedWithoutACrash) {
    trans.AppendMessageRecord("k", "S", "d", 1, "name", "content");
    const std::string good = Bytes();
    std::string hugeName = good;
    hugeName.replace(48 + 80, 10, "9999999999");
    std::string letters = good;
    letters.replace(48 + 80, 10, std::string("4x\0\0\0\0\0\0\0\0", 10));
    std::string longContent = good;
    longContent.replace(48 + 94, 5, std::string("99999", 5));
    std::string badMagic = good;
    badMagic[1] = 'X';
    const std::string cases[] = {hugeName,           letters,           longContent, badMagic,
                                 good.substr(0, 60), good.substr(0, 20)};
    for (const std::string& bytes : cases) {
        Put(bytes);
        g_MsgBoxList.RemoveAll();
        EXPECT_FALSE(ReadMessageFile(MessageFilePath()));
        EXPECT_EQ(g_MsgBoxList.GetCount(), 0);
    }
    fs::remove(dir_ / "m.dat");
    EXPECT_FALSE(ReadMessageFile(MessageFilePath()));
}

TEST_F(MsgFile, TextsEndAtAZeroByteAndAnEmptyOneSkipsTheRecord) {
    const std::string nul(1, '\0');
    struct {
        std::string name, content;
        bool kept;
        const char* nameRead;
        const char* contentRead;
    } cases[] = {
        {"0101", "hi" + nul + "there", true, "0101", "hi"},
        {"0101", nul + "hidden", false, "", ""},
        {nul + "0101", "text", false, "", ""},
    };
    for (const auto& c : cases) {
        const std::string bytes = Record("k", "R", "d", 1, c.name, c.content);
        std::string file(48, '\0');
        file.replace(0, 8, "\\$ZRW$MS");
        std::vector<MsgBoxItem> items;
        ASSERT_TRUE(ParseMessageFile(file + bytes, items));
        ASSERT_EQ(items.size(), c.kept ? 1u : 0u) << c.content;
        if (!c.kept) continue;
        EXPECT_EQ(items[0].strName.Str(), c.nameRead);
        EXPECT_EQ(items[0].strContent.Str(), c.contentRead);
        // What is read is written again and reads back the same.
        g_MsgBoxList.RemoveAll();
        g_MsgBoxList.AddTail(items[0]);
        trans.WriteMessageFile();
        g_MsgBoxList.RemoveAll();
        ASSERT_TRUE(ReadMessageFile(MessageFilePath()));
        ASSERT_EQ(g_MsgBoxList.GetCount(), 1);
        EXPECT_EQ(g_MsgBoxList.GetHead().strContent.Str(), c.contentRead);
    }
}
