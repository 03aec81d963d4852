// The message file "m.dat": header forms, record layout, appends that keep what is there,
// the read-back, damaged and torn files, a full disk and a killed writer.
#include "messages/MsgBoxFile.h"

#include "engine/GlobalConfig.h"
#include "kev/file_faults.h"
#include "kev/temp_folder.h"
#include "plat/files.h"
#include "plat/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks the message file byte by byte against records built independently of the writer.
// CMsgBoxTrans writes and appends, the read functions parse the file back, and Bytes and Put give
// the tests raw access to the same m.dat, so they can damage it between the two. Writer and reader
// share the global list g_MsgBoxList: a rewrite saves what it holds and an append adds to it.
// Tests therefore clear it before a read whose count they check. Each test gets its own temporary
// folder.
class MsgFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = kev::MakeTempDir("kev-mdat");
        // MessageFilePath follows this global setting, so it must point into the temporary folder
        // before a test touches the file.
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
    // Cuts the text to the width or pads it with zero bytes. A text as long as its field has no
    // closing zero, so a reader must go by the width.
    static std::string Field(const std::string& text, std::size_t width) {
        std::string s = text.substr(0, width);
        s.resize(width, '\0');
        return s;
    }
    // Builds the expected record: key 40 bytes, kind 4, date 20, status 16, name length 10, the
    // name, content length 5, the content. The name length is thus at offset 80 and the name at
    // 90; with a four-letter name the content length is at 94 and the content at 99.
    static std::string Record(const std::string& key, const std::string& kind,
                              const std::string& date, int status, const std::string& name,
                              const std::string& content) {
        std::string r = Field(key, 40) + Field(kind, 4) + Field(date, 20);
        // The status takes the first four of its 16 bytes, lowest byte first, and the other twelve
        // stay zero.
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

    // Without a file the append has to create one, and the header it writes differs from the
    // rewrite's at offsets 24 and 47.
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
    // The header is taken from the file itself, so this comparison covers the records alone. A
    // name that is just a line feed is stored as "NON", while an empty name is stored with length
    // 0.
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

    // The list still holds the four appended entries, so it is emptied to make the count come from
    // the file.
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

TEST_F(MsgFile, ADamagedOrTornRecordEndsTheReadingAndKeepsTheOnesBefore) {
    trans.AppendMessageRecord("k1", "S", "d", 1, "name", "first");
    trans.AppendMessageRecord("k2", "S", "d", 1, "name", "second");
    const std::string good = Bytes();
    // The second record is 90 bytes up to its name, 4 of name, 5 of content length and 6 of
    // content ("second"), 105 in all, counted back from the end.
    const std::size_t second = good.size() - (90 + 4 + 5 + 6); // where the second record starts
    auto with = [&](std::size_t at, const std::string& field) {
        std::string b = good;
        b.replace(at, field.size(), field);
        return b;
    };
    std::string badMagic = good;
    badMagic[1] = 'X';
    const struct {
        const char* name;
        std::string bytes;
        BOOL read;
        int count;
    } cases[] = {
        {"huge name length", with(second + 80, "9999999999"), TRUE, 1},
        {"letters in a length", with(second + 80, std::string("4x\0\0\0\0\0\0\0\0", 10)), TRUE, 1},
        {"content past the end", with(second + 94, "99999"), TRUE, 1},
        {"torn in the content", good.substr(0, good.size() - 3), TRUE, 1},
        {"torn in the fixed part", good.substr(0, second + 60), TRUE, 1},
        {"torn in the first record", good.substr(0, 60), TRUE, 0},
        {"not a message file", badMagic, FALSE, 0},
        {"torn header", good.substr(0, 20), FALSE, 0},
    };
    // Damage in the second record still reads as success with the first entry kept. FALSE is left
    // for a file whose header is short or has the wrong mark: 60 bytes hold the 48-byte header and
    // a piece of a key, so that case is TRUE with no entries.
    for (const auto& c : cases) {
        Put(c.bytes);
        g_MsgBoxList.RemoveAll();
        EXPECT_EQ(ReadMessageFile(MessageFilePath()), c.read) << c.name;
        EXPECT_EQ(g_MsgBoxList.GetCount(), c.count) << c.name;
    }
    fs::remove(dir_ / "m.dat");
    EXPECT_FALSE(ReadMessageFile(MessageFilePath()));
}

TEST_F(MsgFile, AnAppendAfterATornTailIsReadBack) {
    trans.AppendMessageRecord("k1", "S", "d", 1, "name", "first");
    // Seventy bytes end inside the status field, before the name length. Had the append left them
    // in place, k3 would be read as the rest of k2.
    Put(Bytes() + Record("k2", "S", "d", 1, "name", "cut short").substr(0, 70));
    ASSERT_TRUE(trans.AppendMessageRecord("k3", "S", "d", 1, "name", "third"));
    g_MsgBoxList.RemoveAll();
    ASSERT_TRUE(ReadMessageFile(MessageFilePath()));
    ASSERT_EQ(g_MsgBoxList.GetCount(), 2);
    EXPECT_STREQ(g_MsgBoxList.GetTail().szKey, "k3");
    // A file of something else is not appended to.
    Put("not a message file at all, but something of the user's own");
    // The text is longer than the 48-byte header, so it is refused for its contents and not for
    // being short.
    EXPECT_FALSE(trans.AppendMessageRecord("k4", "S", "d", 1, "name", "fourth"));
    EXPECT_EQ(Bytes(), "not a message file at all, but something of the user's own");
}

TEST_F(MsgFile, AnAppendCutsATornTailButNothingAfterDamage) {
    trans.AppendMessageRecord("k1", "S", "d", 1, "name", "first");
    const std::string head = Bytes();
    // Offsets are within a record whose name has four letters: 80 is the name length, 94 the
    // content length.
    const struct {
        const char* name;
        std::size_t at;
        const char* field;
    } damages[] = {
        {"a name length that is no length", 80, "4x"},
        {"a content length grown past the end", 94, "99999"}, // reads as if cut short
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        std::string damaged = Record("k2", "S", "d", 1, "name", "second");
        damaged.replace(d.at, std::strlen(d.field), d.field);
        // The whole records k3 and k4 after the damage are what tells this from a torn tail.
        // Cutting the file at k2 would lose both, so the append has to refuse and leave every byte
        // as it was.
        const std::string damagedFile = head + damaged +
                                        Record("k3", "S", "d", 1, "name", "third") +
                                        Record("k4", "S", "d", 1, "0101234", "fourth");
        Put(damagedFile);
        EXPECT_FALSE(trans.AppendMessageRecord("k5", "S", "d", 1, "name", "fifth"));
        EXPECT_EQ(Bytes(), damagedFile) << "the whole records after the damage stay";
    }
    // Zero bytes where a write did not land are a torn tail.
    Put(head + std::string(300, '\0'));
    ASSERT_TRUE(trans.AppendMessageRecord("k5", "S", "d", 1, "name", "fifth"));
    EXPECT_EQ(Bytes(), head + Record("k5", "S", "d", 1, "name", "fifth"));
}

// Fills the list with n entries and writes them.
static void Fill(CMsgBoxTrans& trans, int n, const char* tag) {
    // Each record takes 90 + 7 + 5 + 200 = 302 bytes, so n entries make a file of 48 + 302n bytes.
    // The letter changes with i, so that neighbouring records differ in content.
    g_MsgBoxList.RemoveAll();
    for (int i = 0; i < n; ++i) {
        MsgBoxItem item{};
        std::snprintf(item.szKey, sizeof item.szKey, "%s-%d", tag, i);
        std::snprintf(item.szKind, sizeof item.szKind, "R");
        std::snprintf(item.szDateTime, sizeof item.szDateTime, "2026-12-17 09:00:00");
        item.strName = "0101234";
        item.strContent = CString(std::string(200, static_cast<char>('a' + i % 26)).c_str());
        g_MsgBoxList.AddTail(item);
    }
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with its
    // next line.
    ASSERT_TRUE(trans.WriteMessageFile());
}

TEST_F(MsgFile, AFullDiskKeepsEveryEntryAndTheFailureIsTold) {
    // The file is 302,048 bytes long, large enough for a rewrite to run out of space well before
    // its end.
    Fill(trans, 1000, "old");
    const std::string before = Bytes();
    // An append that does not fit.
    int rc = kev::RunWithFullDisk(before.size() + 20, [&] {
        return trans.AppendMessageRecord("new", "R", "d", 1, "0101234",
                                         std::string(100, 'z').c_str())
                   ? 0
                   : 1;
    });
    // The new record needs 90 + 7 + 5 + 100 = 202 bytes but only 20 are left, so part of it may be
    // written. The file must then be back at its old length, with no torn tail.
    EXPECT_EQ(rc, 1) << "the append says it failed";
    EXPECT_EQ(Bytes(), before);
    // A rewrite that does not fit.
    g_MsgBoxList.RemoveHead();
    rc = kev::RunWithFullDisk(before.size() / 2, [&] { return trans.WriteMessageFile() ? 0 : 1; });
    EXPECT_EQ(rc, 1) << "the rewrite says it failed";
    EXPECT_EQ(Bytes(), before);
    g_MsgBoxList.RemoveAll();
    ASSERT_TRUE(ReadMessageFile(MessageFilePath()));
    EXPECT_EQ(g_MsgBoxList.GetCount(), 1000);
}

TEST_F(MsgFile, AKilledWriterLeavesTheOldFileOrTheNewOne) {
    Fill(trans, 3000, "new");
    const std::string fresh = Bytes();
    Fill(trans, 2500, "old");
    const std::string old = Bytes();
    // The list must hold the "new" entries again, because the rewrite under test saves the list,
    // while Put(old) resets only the file.
    Fill(trans, 3000, "new");
    const kev::KillTally rewrite = kev::KillAtManyMoments(
        40, [&] { Put(old); }, [&] { trans.WriteMessageFile(); },
        [&] {
            const std::string now = Bytes();
            // 0 stands for the old file, 1 for the finished new one, and -1 for a mixture, which
            // is what the tally counts as neither. The two differ in length as well, with 2500
            // against 3000 entries.
            return now == old ? 0 : now == fresh ? 1 : -1;
        });
    EXPECT_EQ(rewrite.neither, 0) << rewrite.Text();
    // Without at least one kill the check above would prove nothing, since the writer would have
    // finished in each run.
    EXPECT_GT(rewrite.kills, 0) << rewrite.Text();

    // An append of a record three pages long, which a kill can tear: the old entries, or the
    // old ones and the whole new one, are read back.
    const std::string longText(3 * 4096, 'y');
    const kev::KillTally append = kev::KillAtManyMoments(
        40, [&] { Put(old); },
        [&] { trans.AppendMessageRecord("added", "R", "d", 1, "0101234", longText.c_str()); },
        [&] {
            std::vector<MsgBoxItem> items;
            // This form reads into a local vector and takes a host path, so the global list plays
            // no part in the check.
            if (!ReadMessageFile(plat::ToHostPath(MessageFilePath().Str()), items)) return -1;
            // A torn last record is passed over by the reader, so 2500 entries count as the old
            // state even if some bytes of the new record are in the file. With 2501 the added one
            // must be complete.
            if (items.size() == 2500) return 0;
            return items.size() == 2501 && std::strcmp(items.back().szKey, "added") == 0 &&
                           items.back().strContent.Str() == longText
                       ? 1
                       : -1;
        });
    EXPECT_EQ(append.neither, 0) << append.Text();
    EXPECT_GT(append.kills, 0) << append.Text();
}

TEST_F(MsgFile, TextsEndAtAZeroByteAndAnEmptyOneSkipsTheRecord) {
    const std::string nul(1, '\0');
    // Record stores the full length, zero byte included: "hi", the zero and "there" are written as
    // 8 bytes but read back as "hi". A text that starts with a zero byte reads as empty, and the
    // whole record is then skipped.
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
        // Only the eight-byte mark is filled in; the reader accepts a header whose other bytes are
        // zero.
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
