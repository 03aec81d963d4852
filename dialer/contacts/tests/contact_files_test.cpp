// Comma-separated contact files (export and import through the store), the older contact
// model the import keeps up, and the backup file "p.dat"; both files under faults.
#include "contacts/BuddyModel.h"
#include "contacts/ConfirmDlg.h"
#include "contacts/tests/contacts_fixture.h"
#include "kev/file_faults.h"
#include "res/resource_contacts.h"

#include "plat/ui/shell.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using namespace contactstest;

namespace {

// Binary mode keeps CR LF and zero bytes as they are in the file. A file that cannot be opened
// gives an empty string, which the backup test uses to see whether there is one.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// An existing file is replaced. The stream is a temporary, so the file is closed and complete
// before the function returns.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The 14 column names. The export writes this line first, and the import refuses a file that does
// not start with it.
const std::string kHeader =
    "NAME,MPHONE,USERID,GENDER,BIRTH,EMAIL,HADDR,HPHONE,OFFICE,OADDR,OPHONE,FAX,NOTE,GROUP";
// "홍길동" and "서울" in the program's code page.
const std::string kHong = "\xc8\xab\xb1\xe6\xb5\xbf";
const std::string kSeoul = "\xbc\xad\xbf\xef";

class ContactFileTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        // The files are kept in the folder of the store's database, whose path is known only after
        // the base SetUp.
        dir = fs::path(g_pMainStoreDB->FilePath()).parent_path();
        ASSERT_TRUE(book.Create(IDD_ADDRBOOK, &host));
    }
    void TearDown() override {
        if (book.GetSafeHwnd()) book.DestroyWindow();
        ContactsTest::TearDown();
    }
    std::string Path(const char* name) { return (dir / name).string(); }
    // ANo only sets the order and is not returned, so rows that were deleted and imported again
    // can compare equal. CharImage is left out as well, since the file has no column for it.
    std::vector<std::vector<std::string>> Contacts() {
        return Query("select Name, PhoneNum, Sex, Birthday, Email, HomeAddress, HomePhoneNum, "
                     "OfficeName, OfficeAddress, OfficePhoneNum, Fax, Memo, GroupName from "
                     "AddressBookTable order by ANo");
    }
    fs::path dir;
    CAddrBookDlg book{nullptr};
};

TEST_F(ContactFileTest, ExportThenImportKeepsEveryValue) {
    AddGroup("Kids", "children");
    AddContact(kHong.c_str(), "010-1234", "Kids", 0, 3);
    // The memo holds quotes and a comma and the address holds a comma, so both values must be
    // quoted in the file and the inner quotes doubled.
    Sql("update AddressBookTable set Memo='say \"hi\", then go', HomeAddress='" + kSeoul +
        ", Jongno' where Name='" + kHong + "'");
    AddContact("Lee", "0102", "");
    // Taken before the export, as the state the import has to bring back.
    auto before = Contacts();
    ASSERT_TRUE(book.ExportCsvFile(Path("out.csv").c_str()));
    std::string text = ReadAll(Path("out.csv"));
    EXPECT_EQ(text.substr(0, kHeader.size() + 2), kHeader + "\r\n");
    // Quoted where needed, CR LF line ends, empty fields as one blank, groups with ';'.
    EXPECT_NE(text.find(kHong + ",010-1234, ,0, , ,\"" + kSeoul +
                        ", Jongno\", , , , , ,\"say "
                        "\"\"hi\"\", then go\",Kids;\r\n"),
              std::string::npos)
        << text;
    // Lee has no group, so even the last column is one blank. The 1 is the sex.
    EXPECT_NE(text.find("Lee,0102, ,1, , , , , , , , , , \r\n"), std::string::npos) << text;

    // Only the contacts are deleted. The group stays, so the import must find Kids and reuse it.
    Sql("delete from AddressBookTable");
    CString error;
    EXPECT_EQ(book.ImportCsvFile(Path("out.csv").c_str(), error), 2) << error.Str();
    // The single blanks written for empty fields must come back as empty strings, or these rows
    // would differ.
    EXPECT_EQ(Contacts(), before);
    // The group existed: it is not made twice.
    EXPECT_EQ(Query("select count(*) from GroupInfoTable")[0][0], "1");
}

TEST_F(ContactFileTest, ImportCreatesGroupsAndKeepsTheOlderModel) {
    WriteAll(Path("in.csv"), kHeader + "\r\n" +
                                 "# a comment line\r\n"
                                 "\r\n"
                                 "Ann,0101,u1,0,,,,,,,,,,Friends;\r\n"
                                 "Bob,0102,,1,,,,,,,,,,Friends;Work;\r\n"
                                 "Cid,0103,,,,,,,,,,,,Friends;Friends;\r\n"
                                 "Dan,0104"); // the last line without a line end
    CString error;
    // The comment line and the empty line do not count. Dan's line stops after two fields, and the
    // missing ones are taken as empty.
    ASSERT_EQ(book.ImportCsvFile(Path("in.csv").c_str(), error), 4) << error.Str();
    EXPECT_EQ(Query("select GroupName, GroupMemo from GroupInfoTable order by GNo"),
              (std::vector<std::vector<std::string>>{
                  {"Friends", "\xc1\xd6\xbc\xd2\xb7\xcf \xb0\xa1\xc1\xae\xbf\xc0\xb1\xe2\xb7\xce "
                              "\xbb\xfd\xbc\xba\xb5\xc8 \xb1\xd7\xb7\xec"},
                  {"Work", "\xc1\xd6\xbc\xd2\xb7\xcf \xb0\xa1\xc1\xae\xbf\xc0\xb1\xe2\xb7\xce "
                           "\xbb\xfd\xbc\xba\xb5\xc8 \xb1\xd7\xb7\xec"}}));
    // The closing ';' is dropped on the way into the store, but a group named twice, as for Cid,
    // stays twice. An empty gender becomes 1.
    EXPECT_EQ(Query("select Name, GroupName, Sex from AddressBookTable order by ANo"),
              (std::vector<std::vector<std::string>>{{"Ann", "Friends", "0"},
                                                     {"Bob", "Friends;Work", "1"},
                                                     {"Cid", "Friends;Friends", "1"},
                                                     {"Dan", "", "1"}}));
    // Older model: groups numbered with the contacts, one run-wide sequence.
    std::vector<std::string> records;
    // GetNext moves p on by itself, so the loop has no step of its own.
    for (POSITION p = g_BuddyList.GetHeadPosition(); p;) {
        const AddrBodyItem& r = g_BuddyList.GetNext(p);
        records.push_back(std::string(r.szNo) + r.szKind + ":" + r.szName + ":" + r.szGroups);
    }
    // A group takes its number just before the first contact that names it: Friends 1, Ann 2, Work
    // 3, Bob 4, Cid 5, Dan 6. Contacts hold their groups by number, so Bob's "Friends;Work;"
    // becomes "1;3;".
    EXPECT_EQ(records, (std::vector<std::string>{"1G:Friends:", "2U:Ann:1;", "3G:Work:",
                                                 "4U:Bob:1;3;", "5U:Cid:1;1;", "6U:Dan:"}));
    // The last number given out, not the next free one.
    EXPECT_EQ(g_Config.m_nNewGroupNo, 6);
    AddrBodyItem* pBob = FindBuddyByKey("4", kBuddyKeyNo);
    ASSERT_NE(pBob, nullptr);
    EXPECT_EQ(std::string(pBob->szName), "Bob");
    EXPECT_EQ(FindBuddyByKey("bob", kBuddyKeyName), nullptr); // exact
    EXPECT_EQ(FindBuddyByKey("Bob", "other"), nullptr);
}

TEST_F(ContactFileTest, BackupFileHoldsTheHeaderAndTheImportedContacts) {
    WriteAll(Path("in.csv"), kHeader +
                                 "\r\nAnn,0101,,,,,,,,,,,,New;\r\nBob,0102,,,,,,,,,,,,New;\r\n"
                                 "Cid,0103\r\n");
    CString error;
    ASSERT_EQ(book.ImportCsvFile(Path("in.csv").c_str(), error), 3);
    std::string pdat = ReadAll(BackupFilePath().Str());
    // The 48 bytes of header are followed by records of 560 bytes, one for each contact: 48 + 3 *
    // 560 = 1728.
    ASSERT_EQ(pdat.size(), 48u + 3 * 560u); // the group record is not written
    EXPECT_EQ(pdat.substr(0, 8), "\\$ZRW$AB");
    EXPECT_EQ(pdat.substr(8, 8), "020805v1");
    EXPECT_EQ(pdat.substr(16, 4), std::string(4, '\0'));
    EXPECT_EQ(pdat.substr(20, 4), std::string("19\0\0", 4));
    EXPECT_EQ(pdat.substr(24, 4), std::string("0\0\0\0", 4));
    EXPECT_EQ(pdat.substr(28, 19), std::string(19, '\0'));
    EXPECT_EQ(pdat[47], '0');
    AddrBodyItem rec;
    // The bytes are copied straight into the struct, so its size and layout are the file format. A
    // changed field in AddrBodyItem changes the file.
    std::memcpy(&rec, pdat.data() + 48, sizeof rec);
    // The group took number 1, so the first contact has 2. The contacts keep their numbers
    // although the group's own record is missing from the file.
    EXPECT_STREQ(rec.szNo, "2");
    EXPECT_STREQ(rec.szKind, "U");
    EXPECT_STREQ(rec.szName, "Ann");
    EXPECT_STREQ(rec.szGroups, "1;");
    EXPECT_STREQ(rec.szFlag, "0");
    EXPECT_EQ(std::strlen(rec.szCreated), 19u);
    // The third record starts at 48 + 2 * 560 = 1168. It is Cid, numbered 4 after the group, Ann
    // and Bob.
    std::memcpy(&rec, pdat.data() + 48 + 2 * 560, sizeof rec);
    EXPECT_STREQ(rec.szNo, "4");
    // A second import re-creates the file.
    WriteAll(Path("two.csv"), kHeader + "\r\nDan,0104\r\n");
    ASSERT_EQ(book.ImportCsvFile(Path("two.csv").c_str(), error), 1);
    // One record, 608 bytes in all: the three contacts of the first import are not carried over.
    EXPECT_EQ(ReadAll(BackupFilePath().Str()).size(), 48u + 560u);
}

// The export and the backup file under a full disk and a killed writer: the old file stays
// or the new one is whole, and a failure is told.
TEST_F(ContactFileTest, AFullDiskOrAKillLeavesTheOldFileOrTheNewOne) {
    // 3000 contacts with a memo of 90 characters make a file of more than 300000 bytes, large
    // enough to be caught half written.
    Sql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
        "insert into AddressBookTable (Name, PhoneNum, PhoneType, GroupName, Sex, CharImage, Memo) "
        "select 'Name' || i, '010' || i, 1, '', 1, 6, printf('%.90c', 'm') from n");
    const std::string csv = Path("out.csv");
    const std::string oldCsv = "NAME,MPHONE\r\nOld,0100\r\n";
    WriteAll(csv, oldCsv);
    // A good run first. Its bytes are what a finished export is compared with later, so the
    // contacts must not change in between.
    ASSERT_TRUE(book.ExportCsvFile(csv.c_str()));
    const std::string newCsv = ReadAll(csv);
    ASSERT_GT(newCsv.size(), 300000u);

    g_BuddyList.RemoveAll();
    // 2000 records make a file of 48 + 2000 * 560 = 1120048 bytes. The remainder keeps the number
    // within three digits.
    for (int i = 0; i < 2000; ++i) {
        AddrBodyItem r{};
        std::snprintf(r.szNo, sizeof r.szNo, "%d", i % 1000);
        std::snprintf(r.szKind, sizeof r.szKind, "U");
        std::snprintf(r.szName, sizeof r.szName, "Contact %d", i);
        g_BuddyList.AddTail(r);
    }
    const std::string pdat = BackupFilePath().Str();
    // If there is no backup file yet, 48 filler bytes stand in for the old one, so that there is
    // something to lose.
    const std::string oldPdat = ReadAll(pdat).empty() ? std::string(48, 'o') : ReadAll(pdat);
    const std::string newPdat = BackupFileBytes(g_BuddyList);

    struct Writer {
        const char* name;
        std::string path, oldBytes, newBytes;
        std::function<bool()> write;
    } writers[] = {
        {"export", csv, oldCsv, newCsv, [&] { return book.ExportCsvFile(csv.c_str()) == TRUE; }},
        {"backup", pdat, oldPdat, newPdat,
         [&] { return WriteBackupFileAll(pdat.c_str()) == TRUE; }},
    };
    for (const Writer& w : writers) {
        WriteAll(w.path, w.oldBytes);
        // The space runs out at half of the new file's size, so the writer cannot finish. The 1
        // means that it returned failure instead of claiming success.
        EXPECT_EQ(kev::RunWithFullDisk(w.newBytes.size() / 2, [&] { return w.write() ? 0 : 1; }), 1)
            << w.name << ": the failure is told";
        EXPECT_EQ(ReadAll(w.path), w.oldBytes) << w.name;

        // Each attempt starts from the old file again. After it, the file is sorted into old (0),
        // new (1) or neither (-1), where a partly written file would fall.
        const kev::KillTally t = kev::KillAtManyMoments(
            40, [&] { WriteAll(w.path, w.oldBytes); }, [&] { w.write(); },
            [&] {
                const std::string now = ReadAll(w.path);
                return now == w.oldBytes ? 0 : now == w.newBytes ? 1 : -1;
            });
        EXPECT_EQ(t.neither, 0) << w.name << ": " << t.Text();
        // If no kill had landed during the runs, the check above would pass without having tested
        // anything.
        EXPECT_GT(t.kills, 0) << w.name << ": " << t.Text();
    }
    // The list is global, and another test here expects it to be empty.
    g_BuddyList.RemoveAll();
}

TEST_F(ContactFileTest, ABackupThatCannotBeWrittenIsTold) {
    WriteAll(Path("in.csv"), kHeader + "\r\nAnn,0101\r\n");
    // A folder where the file should be: it cannot be replaced.
    fs::create_directories(BackupFilePath().Str());
    CString error;
    // The contact is in the store before the backup is written, so the import still returns 1. The
    // error text can therefore be set although the result is not -1.
    EXPECT_EQ(book.ImportCsvFile(Path("in.csv").c_str(), error), 1);
    EXPECT_EQ(error.Str(), "The contact backup file could not be written.");
    fs::remove_all(BackupFilePath().Str());
}

TEST_F(ContactFileTest, DamagedOrHostileFilesAreRefusedWhole) {
    struct Case {
        std::string text;
        std::string why;
    } cases[] = {
        {"Ann,0101\r\n", "line 1: the first line is not the contact header"},
        {kHeader + "\r\nAnn,0101\r\nBob,\"0102\r\n", "line 3: a quote is not closed"},
        {kHeader + "\r\nAnn,0101\r\n,0102\r\n", "line 3: the name or the number is missing"},
        {kHeader + "\r\nAnn,0101;AT*KVT*DELALLMT\r\n",
         "line 2: the number is not a telephone number"},
        {kHeader + "\r\nAnn\x01,0101\r\n", "line 2: a value holds a control character"},
        {kHeader + "\r\n\"A,nn\",0101\r\n", "line 2: the name holds a comma"},
        {kHeader + "\r\n" + std::string(31, 'a') + ",0101\r\n",
         "line 2: a value is longer than its field"},
        {kHeader + "\r\nAnn,0101,,,,,,,,,,,,,extra\r\n", "line 2: more than 14 fields"},
        {kHeader + "\r\nAnn,0101," + std::string(1500, ' ') + "\r\n",
         "line 2: the line is too long"},
    };
    for (const Case& c : cases) {
        WriteAll(Path("bad.csv"), c.text);
        CString error;
        EXPECT_EQ(book.ImportCsvFile(Path("bad.csv").c_str(), error), -1);
        EXPECT_EQ(error.Str(),
                  "The contact file is damaged (" + c.why + "). Nothing was imported.");
    }
    // Some files have a valid Ann before the bad line. She must not be stored either, so the whole
    // file has to be checked before the first write.
    EXPECT_EQ(Query("select count(*) from AddressBookTable")[0][0], "0");
    EXPECT_EQ(Query("select count(*) from GroupInfoTable")[0][0], "0");
    EXPECT_TRUE(g_BuddyList.IsEmpty());
    CString error;
    EXPECT_EQ(book.ImportCsvFile(Path("missing.csv").c_str(), error), -1);
    EXPECT_EQ(error, LoadResString(IDS_FILE_CANNOT_OPEN));
}

// Ann clashes with the stored contact and the second Bob with the first one in the file. Both
// kinds are covered by a single question, and the answer holds for the whole file.
TEST_F(ContactFileTest, DuplicatesAreAskedAboutOnce) {
    AddContact("Ann", "0101");
    WriteAll(Path("dup.csv"), kHeader + "\r\nAnn,0101\r\nBob,0102\r\nBob,0102\r\n");
    struct Case {
        INT_PTR result;
        int radio;
        int stored;
        std::vector<std::string> names;
    } cases[] = {
        {IDCANCEL, 0, 0, {"Ann"}},
        {IDOK, IDC_CONFIRM_STOP, 0, {"Ann"}},
        {IDOK, IDC_CONFIRM_ANYWAY, 3, {"Ann", "Ann", "Bob", "Bob"}},
        {IDOK, IDC_CONFIRM_RENAME, 3, {"Ann", "Bob", "_Ann", "_Bob"}},
    };
    for (const Case& c : cases) {
        // Removes what the case before stored and keeps the first Ann, who has ANo 1.
        Sql("delete from AddressBookTable where ANo > 1");
        int asked = 0;
        nested = [&](CDialog& d) -> INT_PTR {
            ++asked;
            auto& confirm = dynamic_cast<CConfirmDlg&>(d);
            // A radio of 0 means that no choice is clicked, as for the cancelled dialog.
            if (c.radio) confirm.SendMessage(WM_COMMAND, MAKEWPARAM(c.radio, BN_CLICKED), 0);
            return c.result;
        };
        CString error;
        EXPECT_EQ(book.ImportCsvFile(Path("dup.csv").c_str(), error), c.stored);
        EXPECT_EQ(asked, 1);
        std::vector<std::string> names;
        for (const auto& r : Query("select Name from AddressBookTable order by Name"))
            names.push_back(r[0]);
        EXPECT_EQ(names, c.names);
    }
}

// The store refuses to read the contacts (as a locked or damaged file does); writes go on.
int RefuseContactReads(void*, int action, const char* table, const char*, const char*,
                       const char*) {
    // SQLite asks this while it prepares a statement, and SQLITE_DENY makes the preparation fail.
    // Inserts come as another action and pass. The table name can be null for other actions, so it
    // is tested before strcmp.
    return action == SQLITE_READ && table && std::strcmp(table, "AddressBookTable") == 0
               ? SQLITE_DENY
               : SQLITE_OK;
}

TEST_F(ContactFileTest, AFailedReadOfTheStoreFailsTheExportAndTheImport) {
    AddContact("Ann", "0101");
    WriteAll(Path("earlier.csv"), "the user's earlier export");
    WriteAll(Path("in.csv"), kHeader + "\r\nAnn,0101\r\nBob,0102\r\n");
    // Installed only after Ann is stored and the files are written, so that the preparation of the
    // test is not disturbed.
    sqlite3_set_authorizer(db.m_pDB, RefuseContactReads, nullptr);
    // The export writes nothing over the earlier file and says why.
    EXPECT_FALSE(book.ExportCsvFile(Path("earlier.csv").c_str()));
    EXPECT_EQ(ReadAll(Path("earlier.csv")), "the user's earlier export");
    plat::SetFileDialogResponder([&](const plat::FileDialogCall&) {
        return std::optional<std::string>(Path("earlier.csv"));
    });
    // The direct call above shows only the result. The menu command, given the same file by the
    // dialog responder, must also tell the user.
    book.OnExportCsv();
    plat::SetFileDialogResponder(nullptr);
    EXPECT_EQ(LastBox(), "The contacts could not be read from the address book. The contact file "
                         "was not written.");
    EXPECT_EQ(ReadAll(Path("earlier.csv")), "the user's earlier export");
    // The import cannot tell the duplicates: it stores nothing.
    CString error;
    EXPECT_EQ(book.ImportCsvFile(Path("in.csv").c_str(), error), -1);
    EXPECT_EQ(error, "The address book could not be read. Nothing was imported.");
    // Contacts() reads the refused table itself, so the refusal has to be lifted before the final
    // count.
    sqlite3_set_authorizer(db.m_pDB, nullptr, nullptr);
    EXPECT_EQ(Contacts().size(), 1u);
}

// Both dialogs are answered with the same path, so the import reads what the export has just
// written. The contacts are deleted in between, otherwise Ann would count as a duplicate and bring
// up the question.
TEST_F(ContactFileTest, MenuCommandsUseTheFileDialogs) {
    AddContact("Ann", "0101");
    std::vector<plat::FileDialogCall> calls;
    std::string target = Path("menu.csv");
    plat::SetFileDialogResponder([&](const plat::FileDialogCall& call) {
        calls.push_back(call);
        return std::optional<std::string>(target);
    });
    book.OnExportCsv();
    Sql("delete from AddressBookTable");
    book.OnImportCsv();
    // The responder refers to local variables of this test and must be removed before they go.
    plat::SetFileDialogResponder(nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].save);
    EXPECT_EQ(calls[0].defExt, "log");
    EXPECT_FALSE(calls[1].save);
    EXPECT_EQ(calls[1].defExt, "csv");
    EXPECT_EQ(LastBox(), "1 contact(s) imported.");
    // The import also has to refresh the list on screen, not just the store.
    EXPECT_EQ(book.m_list.GetItemCount(), 1);
}

TEST(BuddyModel, ScrambleTwiceRestoresAndSparesTheOtherFields) {
    // The braces set the whole record to zero, so the bytes behind the short strings are defined
    // and can be compared with memcmp.
    AddrBodyItem a{};
    std::strcpy(a.szName, "Kim");
    std::strcpy(a.szFlag, "0");
    std::strcpy(a.szGroups, "1;");
    AddrBodyItem b = a;
    ScrambleAddrBodyItem(&b);
    EXPECT_NE(std::memcmp(a.szName, b.szName, sizeof a.szName), 0);
    EXPECT_EQ(std::memcmp(a.szGroups, b.szGroups, sizeof a.szGroups), 0);
    EXPECT_EQ(std::memcmp(a.szFlag, b.szFlag, sizeof a.szFlag), 0);
    // The function is its own inverse: the same call hides the name and brings it back. There is
    // no separate way to undo it, so callers must keep track of which state a record is in.
    ScrambleAddrBodyItem(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

} // namespace
