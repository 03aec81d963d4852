// The older message box over the message file's list: views by kind and recipient, search,
// opening without a selection, the text export, and its picture.
#include "messages/MsgBoxFile.h"
#include "messages/tests/msg_fixture.h"
#include "messages/unused/MsgBoxDlg.h"
#include "res/resource.h"

#include "engine/ResString.h"
#include "kev/temp_folder.h"
#include "plat/files.h"
#include "plat/ui/shell.h"
#include "ui/GlobalStrings.h"

#include <fstream>

using namespace msgtest;

namespace {

// Drives the older message box dialog through its handlers and reads back its list, labels, export
// text and picture. The dialog takes its rows from the global g_MsgBoxList, which the fixture
// fills with four fixed entries before each test and empties afterwards. A test opens the window
// first, then calls a view, search or export handler and compares the key column with the expected
// keys. Two globals steer the result as well: the standalone flag and, when that is off, the
// recipient text in g_Config.
MsgBoxItem Entry(const char* key, const char* kind, const char* date, const char* name,
                 const char* text, int status = 1) {
    MsgBoxItem e;
    std::memset(e.szKey, 0, sizeof e.szKey + sizeof e.szKind + sizeof e.szDateTime);
    std::strncpy(e.szKey, key, sizeof e.szKey - 1);
    std::strncpy(e.szKind, kind, sizeof e.szKind - 1);
    std::strncpy(e.szDateTime, date, sizeof e.szDateTime - 1);
    e.nStatus = status;
    std::memset(e.szNameLen, 0, sizeof e.szNameLen);
    std::memset(e.szContentLen, 0, sizeof e.szContentLen);
    e.strName = name;
    e.strContent = text;
    return e;
}

void Add(MsgBoxItem item) {
    g_MsgBoxList.AddTail(item);
}

class OldBox : public MsgTest {
protected:
    void SetUp() override {
        MsgTest::SetUp();
        // The list is global, so entries left by an earlier test would show up as extra rows.
        g_MsgBoxList.RemoveAll();
        // Status 1 and 0 on the two "S" entries give the sent and failed labels. k1 and k3 share a
        // number, so a filter on it must find entries of both kinds.
        Add(Entry("k1", "S", "2026-12-01 09:00", "0101111", "sent ok", 1));
        Add(Entry("k2", "S", "2026-12-02 10:00", "0102222", "sent bad", 0));
        Add(Entry("k3", "R", "2026-12-03 11:00", "0101111", "\xbe\xc8\xb3\xe7 hello"));
        Add(Entry("k4", "", "2026-12-04 12:00", "0103333", "no kind"));
        // Standalone turns the recipient filter off, so the tests see the list unfiltered until
        // one clears the flag.
        g_Config.m_bMsgBoxStandalone = 1;
        dir_ = kev::MakeTempDir("kev-oldbox");
    }
    void TearDown() override {
        plat::SetFileDialogResponder(nullptr);
        // A test that failed before Open has no window. The window goes before the list it shows
        // is emptied.
        if (dlg.m_hWnd) dlg.DestroyWindow();
        g_MsgBoxList.RemoveAll();
        g_Config.m_bMsgBoxStandalone = 0;
        fs::remove_all(dir_);
        MsgTest::TearDown();
    }
    void Open() {
        // A failed ASSERT here returns from Open only, not from the test that called it.
        ASSERT_TRUE(dlg.Create(IDD_OLDMSGBOX, &host));
        dlg.ShowWindow(SW_SHOW);
        Pump();
    }
    std::vector<std::string> Column(int c) {
        std::vector<std::string> v;
        for (int r = 0; r < dlg.m_List.GetItemCount(); ++r)
            v.push_back(dlg.m_List.GetItemText(r, c).Str());
        return v;
    }
    using V = std::vector<std::string>;
    CMsgBoxDlg dlg{nullptr};
    fs::path dir_;
};

// Builds the text the export should give for one entry. The labels are byte escapes, so the
// comparison does not depend on the encoding of the source, and the line ends are CR LF.
std::string Block(const std::string& date, const std::string& name, const std::string& text) {
    return "*--------------------------------------------------------*\r\n\r\n"
           "\xb3\xaf         \xc2\xa5 : " +
           date + "\r\n\xc0\xcc \xb8\xa7 / \xb9\xf8 \xc8\xa3 : " + name +
           "\r\n\xb8\xde\xbd\xc3\xc1\xf6   \xb3\xbb\xbf\xeb : \r\n" + text + "\r\n\r\n";
}

} // namespace

TEST_F(OldBox, ViewsByKindAndRecipient) {
    Open();
    EXPECT_EQ(Column(4), (V{"k1", "k2"})); // "S" at start
    EXPECT_EQ(Column(3),
              (V{LoadResString(IDS_SMS_SENT).Str(), LoadResString(IDS_SMS_FAILED).Str()}));
    dlg.OnViewReceived();
    EXPECT_EQ(Column(4), (V{"k3"}));
    EXPECT_EQ(Column(3), (V{""}));
    dlg.OnViewAll(); // the entry without a kind is never listed
    EXPECT_EQ(Column(4), (V{"k1", "k2", "k3"}));

    // Not standalone: only names found in the recipient text (its '-' removed in place).
    g_Config.m_bMsgBoxStandalone = 0;
    g_Config.m_strRecipient = "010-1111;";
    // The view is still "all" from the call above. "010-1111;" becomes "0101111;", which contains
    // the number of k1 and k3 but not 0102222 of k2.
    dlg.LoadList();
    EXPECT_EQ(Column(4), (V{"k1", "k3"}));
    EXPECT_EQ(g_Config.m_strRecipient.Str(), "0101111;");
    // With an empty recipient no name can be found in it, so the list is empty rather than
    // unfiltered.
    g_Config.m_strRecipient = "";
    dlg.LoadList();
    EXPECT_TRUE(Column(4).empty());
}

TEST_F(OldBox, SearchByFieldAndListAll) {
    Open();
    dlg.OnViewAll();
    // Dates are typed without dashes: "20261202" finds "2026-12-02 10:00", and the shorter
    // "202612" finds the whole month.
    const struct {
        int field; // combo row: 0 date, 1 number, 2 text
        const char* text;
        V keys;
    } cases[] = {
        {0, "20261202", {"k2"}},
        {0, "202612", {"k1", "k2", "k3", "k4"}}, // the search's "All" takes kindless entries
        {1, "0101111", {"k1", "k3"}},
        {2, "hello", {"k3"}},
        {2, "nothing", {}},
    };
    for (const auto& c : cases) {
        dlg.m_comboField.SetCurSel(c.field);
        dlg.m_editSearch.SetWindowText(c.text);
        // Each search starts again from the full list: the second case gives four rows although
        // the first left only k2.
        dlg.OnFind();
        EXPECT_EQ(Column(4), c.keys) << c.field << " " << c.text;
    }
    dlg.OnListAll(); // "Delete selected" lists the whole view
    EXPECT_EQ(Column(4), (V{"k1", "k2", "k3", "k4"}));
    EXPECT_EQ(dlg.m_bShowAll, 0);
}

TEST_F(OldBox, OpenWithoutSelectionAndSelectAll) {
    Open();
    dlg.OnOpenRow();
    // ASSERT, because the next line reads the first recorded box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, LoadResString(IDS_OLDBOX_NO_SELECTION).Str());
    EXPECT_EQ(dlg.m_bOpened, 0);

    dlg.m_chkSelectAll.SetCheck(BST_CHECKED);
    // Setting the check from code does not run the click handler, so it is called by hand.
    dlg.OnSelectAll();
    // The start view holds just k1 and k2, so these two ticks cover the whole list.
    EXPECT_TRUE(dlg.m_List.GetCheck(0) && dlg.m_List.GetCheck(1));
    CString label;
    dlg.m_stSelectAll.GetWindowText(label);
    EXPECT_EQ(label, g_strLang57379[1]);
    dlg.OnViewReceived(); // a view change unticks
    EXPECT_EQ(dlg.m_bSelectAll, 0);
}

TEST_F(OldBox, ExportAllOrTickedRows) {
    Open();
    dlg.OnViewAll();
    const std::string all = Block("2026-12-01 09:00", "0101111", "sent ok") +
                            Block("2026-12-02 10:00", "0102222", "sent bad") +
                            Block("2026-12-03 11:00", "0101111", "\xbe\xc8\xb3\xe7 hello");
    // With no row ticked, the export takes the rows in view, which leaves out k4.
    EXPECT_EQ(dlg.ExportText(), all);
    dlg.m_List.SetCheck(2, TRUE);
    EXPECT_EQ(dlg.ExportText(), Block("2026-12-03 11:00", "0101111", "\xbe\xc8\xb3\xe7 hello"));
    // The ticked keys are gathered as text, each followed by a semicolon.
    EXPECT_EQ(dlg.m_strCheckedKeys.Str(), "k3;");

    // Through the save dialog: its defaults, the file written (truncating), Cancel.
    const fs::path out = dir_ / "box.log";
    // Longer than the export, so without truncation a tail of x would remain after the text.
    std::ofstream(out) << std::string(5000, 'x');
    plat::FileDialogCall seen;
    // The lambda refers to locals of this test. The later responder replaces it, and TearDown
    // clears whichever is set.
    plat::SetFileDialogResponder([&](const plat::FileDialogCall& c) -> std::optional<std::string> {
        seen = c;
        return plat::FromHostPath(out.string());
    });
    // Unticked again, so that the file gets all three blocks.
    dlg.m_List.SetCheck(2, FALSE);
    EXPECT_TRUE(dlg.ExportToFile());
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.fileName, "\xc1\xa6\xb8\xf1\xbe\xf8\xc0\xbd");
    EXPECT_EQ(seen.defExt, "log");
    EXPECT_EQ(seen.flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    // Binary mode keeps CR LF as written, so the file can be compared byte for byte.
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), all);

    // An empty answer stands for Cancel, which must make the export return false.
    plat::SetFileDialogResponder([](const plat::FileDialogCall&) { return std::nullopt; });
    EXPECT_FALSE(dlg.ExportToFile());
}

TEST_F(OldBox, Picture) {
    Open();
    QImage img(QString::fromStdString(Shot(dlg.m_hWnd, "oldbox")));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 400);
    EXPECT_EQ(img.height(), 314);
    // The title strip's colour at its left end, unlike the body's grey.
    EXPECT_NE(img.pixelColor(80, 10), img.pixelColor(200, 300));
}
