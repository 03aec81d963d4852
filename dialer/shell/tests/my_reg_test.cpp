// The registry key wrapper and the port chooser.
#include "shell/MyReg.h"
#include "shell/tests/shell_dialogs_fixture.h"

#include "res/resource.h"

#include "plat/registry.h"

using namespace shelltest;

namespace {

// ASSERT_ needs a void function and leaves just this one, so a caller carries on after a failed
// import.
void Import(const std::string& text) {
    int bad = 0;
    ASSERT_EQ(plat::RegistryImport(text, &bad), ERROR_SUCCESS) << "line " << bad;
}

// Empties the system's serial-port map, then fills it with the given values.
void SetSerialMap(const std::string& values) {
    CMyReg reg;
    // With FALSE the key is not created; if it does not exist there is nothing to clear.
    if (reg.Open(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", FALSE)) {
        CString name, data;
        std::vector<CString> names;
        char buf[256];
        // Names are collected first and deleted afterwards, since deleting during the enumeration
        // would shift the indexes and skip values. The raw API is used because CMyReg::EnumValue
        // fails on a value that is not text, and one port case stores a DWORD.
        for (DWORD i = 0;; ++i) {
            // Set again each time: the call replaces it with the length of the name it returned.
            DWORD len = sizeof buf;
            if (RegEnumValueA(reg.GetHandle(), i, buf, &len, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.emplace_back(buf);
        }
        for (auto& n : names)
            reg.DeleteValue(n);
    }
    // With empty values the key still exists but holds no ports.
    Import("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + values);
}

class MyRegTest : public ShellDialogTest {};

} // namespace

TEST_F(MyRegTest, OpenKeepsThePathAndValuesRoundTrip) {
    CMyReg reg;
    EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER, "Software\\Nowhere\\Key", FALSE));
    EXPECT_EQ(reg.GetHandle(), nullptr);
    // The path is kept even though the open failed, so a set m_strKey does not mean that a key is
    // open.
    EXPECT_EQ(std::string(reg.m_strKey), "Software\\Nowhere\\Key");
    EXPECT_FALSE(reg.SetValue("Port", "COM1")) << "nothing open";
    EXPECT_FALSE(reg.DeleteValue("Port"));
    EXPECT_EQ(std::string(reg.GetValue("Port")), "");

    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, "Software\\Nowhere\\Key", TRUE));
    EXPECT_TRUE(reg.IsOpen());
    EXPECT_TRUE(reg.SetValue("Port", "COM7"));
    EXPECT_EQ(std::string(reg.GetValue("Port")), "COM7");
    EXPECT_EQ(std::string(reg.GetValue("Missing")), "");
    CString name, data;
    EXPECT_TRUE(reg.EnumValue(0, name, data));
    EXPECT_EQ(std::string(name), "Port");
    EXPECT_EQ(std::string(data), "COM7");
    EXPECT_FALSE(reg.EnumValue(1, name, data));
    EXPECT_TRUE(reg.DeleteValue("Port"));
    EXPECT_EQ(std::string(reg.GetValue("Port")), "");
    EXPECT_TRUE(CMyReg::CreateKey(HKEY_CURRENT_USER, "Software\\Nowhere\\Key\\Sub"));
    CString sub;
    EXPECT_EQ(reg.EnumKey(sub, 0), ERROR_SUCCESS);
    EXPECT_EQ(std::string(sub), "Sub");
    EXPECT_NE(reg.EnumKey(sub, 1), ERROR_SUCCESS);
    // A DWORD value is read as its bytes up to the first zero.
    Import("[HKEY_CURRENT_USER\\Software\\Nowhere\\Key]\n\"Dw\"=dword:00000041\n");
    // 0x41 is stored low byte first as 41 00 00 00, which reads as "A".
    EXPECT_EQ(std::string(reg.GetValue("Dw")), "A");
    EXPECT_FALSE(reg.EnumValue(0, name, data)) << "not a text value";
}

TEST_F(MyRegTest, DeleteKeyRemovesOneLevelOnly) {
    ASSERT_TRUE(CMyReg::CreateKey(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child"));
    CMyReg reg;
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, "Software\\Del\\Parent", FALSE));
    // DeleteKey removes the key at the path given to Open, and the root must be passed in again.
    EXPECT_FALSE(reg.DeleteKey(HKEY_CURRENT_USER)) << "still has a subkey";
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child", FALSE));
    EXPECT_TRUE(reg.DeleteKey(HKEY_CURRENT_USER));
    EXPECT_FALSE(reg.IsOpen());
    // Opening without creating is how the test shows that the key is gone.
    EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child", FALSE));
    // A path without a backslash names a key right under the root.
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, "TopLevel", TRUE));
    EXPECT_TRUE(reg.DeleteKey(HKEY_CURRENT_USER));
    EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER, "TopLevel", FALSE));
    EXPECT_FALSE(reg.DeleteKey(HKEY_CURRENT_USER)) << "nothing open";
}

// The list holds the map's ports (up to the first non-text value, at most 100) and selects
// the stored port when it matches exactly, else the first.
TEST_F(MyRegTest, PortChooserListsAndSelects) {
    struct Case {
        const char* name;
        std::string map;
        const char* stored;
        int count;
        const char* selected;
    };
    std::string many;
    // Makes COM1 to COM105, so COM101 exists in the map but lies past the limit of 100 and the
    // choice falls back to COM1.
    for (int i = 0; i < 105; ++i)
        many +=
            "\"\\\\Device\\\\S" + std::to_string(i) + "\"=\"COM" + std::to_string(i + 1) + "\"\n";
    // In the "stops at a number" row, COM4 comes after the DWORD and is not listed, so the count
    // is 1 and the stored COM4 has no match.
    Case table[] = {
        {"stored found", "\"a\"=\"COM1\"\n\"b\"=\"COM3\"\n", "COM3", 2, "COM3"},
        {"stored missing", "\"a\"=\"COM1\"\n\"b\"=\"COM3\"\n", "COM9", 2, "COM1"},
        {"case differs", "\"a\"=\"COM1\"\n\"b\"=\"com3\"\n", "COM3", 2, "COM1"},
        {"stops at a number", "\"a\"=\"COM1\"\n\"b\"=dword:00000003\n\"c\"=\"COM4\"\n", "COM4", 1,
         "COM1"},
        {"first hundred", many, "COM101", 100, "COM1"},
    };
    for (const Case& c : table) {
        SetSerialMap(c.map);
        // Written before the dialog runs, since the stored port decides the first selection.
        Import(std::string("[HKEY_CURRENT_USER\\SOFTWARE\\DIVEZUZOVOZED\\Kevlon]\n\"Port\"=\"") +
               c.stored + "\"\n");
        CModemSelect dlg;
        // Stays -1 if the callback does not run, which no case expects.
        int count = -1;
        std::string selected;
        // The callback runs while the dialog is up, the time when its controls can be read, and
        // has to end the dialog itself or the modal loop would go on.
        RunModal(dlg, [&] {
            count = dlg.m_cboPort.GetCount();
            CString text;
            dlg.m_cboPort.GetLBText(dlg.m_cboPort.GetCurSel(), text);
            selected = std::string(text);
            dlg.OnCancel();
        });
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(selected, c.selected) << c.name;
    }
}

TEST_F(MyRegTest, PortChooserStoresTheChoiceOrRefusesAnEmptyList) {
    SetSerialMap("\"a\"=\"COM1\"\n\"b\"=\"COM5\"\n");
    CModemSelect dlg;
    QImage shot;
    INT_PTR r = RunModal(dlg, [&] {
        dlg.m_cboPort.SetCurSel(1);
        // Taken before the click on OK, which closes the dialog.
        shot = Screenshot(dlg.m_hWnd, "port_chooser");
        dlg.SendDlgItemMessage(IDOK, BM_CLICK);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(std::string(dlg.m_strPort), "COM5");
    CMyReg reg;
    ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, "SOFTWARE\\DIVEZUZOVOZED\\Kevlon", FALSE));
    EXPECT_EQ(std::string(reg.GetValue("Port")), "COM5");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 200);

    SetSerialMap("");
    // Records the message box, so the refusal can be checked by its text.
    plat::MessageBoxRecorder boxes;
    CModemSelect empty;
    bool stillOpen = false;
    RunModal(empty, [&] {
        empty.SendDlgItemMessage(IDOK, BM_CLICK);
        // Read before OnCancel(), which ends the dialog in any case; a refused OK has to leave it
        // open.
        stillOpen = empty.GetSafeHwnd() && !plat::DialogEnded(empty.m_hWnd);
        empty.OnCancel();
    });
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, kBadPortNameText);
    EXPECT_TRUE(stillOpen);
}
