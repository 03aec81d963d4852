// The add-contact dialog.
#include "contacts/AddBuddyDlg.h"

#include "contacts/AddGroupDlg.h"
#include "contacts/CardEntryWrite.h"
#include "contacts/ComposeLink.h"
#include "contacts/ContactRules.h"
#include "engine/AtPhoneBook.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

#include "plat/msgbox.h"

#include <cstdlib>
#include <cstring>

namespace {
// Controls that only a PC contact has.
constexpr int kDetailIds[] = {
    IDC_CF_ADD_GROUP, IDC_CF_GROUP, IDC_CF_BIRTHDAY,    IDC_CF_OFFICE,     IDC_CF_FAX,
    IDC_CF_HOME_ADDR, IDC_CF_MEMO,  IDC_CF_OFFICE_ADDR, IDC_CF_HOME_PHONE, IDC_CF_OFFICE_PHONE,
    IDC_CF_EMAIL_ADD, IDC_CF_SEX1,  IDC_CF_SEX0,        IDC_CF_IMAGE};
} // namespace

// The drawn add button and the hidden IDC_CF_ADD_DEFAULT share one handler, as do the two
// add-group ids, so a key and a click take the same path.
BEGIN_MESSAGE_MAP(CAddBuddyDlg, CContactForm)
ON_BN_CLICKED(IDC_CF_ADD, OnBnClickedAdd)
ON_BN_CLICKED(IDC_CF_ADD_DEFAULT, OnBnClickedAdd)
ON_BN_CLICKED(IDC_CF_ADD_GROUP, OnBnClickedAddGroup)
ON_BN_CLICKED(IDC_CF_ADD_GROUP_HIDDEN, OnBnClickedAddGroup)
ON_BN_CLICKED(IDC_CF_STORE_PC, OnBnClickedPc)
ON_BN_CLICKED(IDC_CF_STORE_UIM, OnBnClickedUim)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAddBuddyDlg::CAddBuddyDlg(CWnd* pParent)
    : CContactForm(IDD_ADDBUDDY, pParent, IDC_CF_EMAIL_ADD, CRect(440, 50, 520, 500)),
      m_nStorage(1), m_nSex(1), m_bListShown(0), m_Work{}, m_pFound(nullptr) {}

CAddBuddyDlg::~CAddBuddyDlg() = default;

BOOL CAddBuddyDlg::OnInitDialog() {
    InitSkin();
    AddButton(m_btnClose, "\xb4\xdd\xb1\xe2", CRect(529, 5, 542, 18), IDC_CF_CLOSE, 21211, 250,
              21211, 21211);
    AddButton(m_btnAddGroup, "\xb1\xd7\xb7\xec\xc3\xdf\xb0\xa1", CRect(226, 105, 274, 122),
              IDC_CF_ADD_GROUP, 289, 283, 289, 289);
    AddButton(m_btnAdd, "\xc4\xa3\xb1\xb8\xc3\xdf\xb0\xa1", CRect(428, 378, 478, 400), IDC_CF_ADD,
              290, 284, 290, 290);
    AddButton(m_btnCancel, "\xc3\xeb\xbc\xd2", CRect(483, 378, 533, 398), IDC_CF_CANCEL, 479, 480,
              479, 479);
    m_toolTip.AddTool(&m_btnClose, 23);
    m_toolTip.AddTool(&m_btnAddGroup, 55);
    m_toolTip.AddTool(&m_btnAdd, "OK");
    m_toolTip.AddTool(&m_btnCancel, 23);

    // Keys and the group list the form keeps out of sight.
    for (int nId : {IDC_CF_ADD_DEFAULT, IDCANCEL, IDC_CF_ADD_GROUP_HIDDEN, IDC_CF_NO_HANDLER,
                    IDC_CF_ADD_LIST})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);
    // The radios are set by hand to agree with m_nStorage, which the constructor starts at 1; the
    // handlers read the member, not the radios.
    CheckDlgButton(IDC_CF_STORE_PC, BST_CHECKED);
    CheckDlgButton(IDC_CF_STORE_UIM, BST_UNCHECKED);
    FillGroupCombo("");
    OnBnClickedSex1();
    // Without a ready modem the card cannot be chosen, which leaves the preset PC storage.
    if (!g_Config.m_bModemReady)
        if (CWnd* p = GetDlgItem(IDC_CF_STORE_UIM)) p->ShowWindow(SW_HIDE);
    CenterWindow();
    return TRUE;
}

// The fields are greyed, not emptied, so text typed for a PC contact is still there after
// switching to the card and back.
void CAddBuddyDlg::EnableDetails(BOOL bEnable) {
    for (int nId : kDetailIds)
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(bEnable);
}

// Both radios are set here so that one is on and the other off. m_nStorage then decides which
// entries OnBnClickedAdd searches for duplicates and where it stores.
void CAddBuddyDlg::OnBnClickedPc() {
    CheckDlgButton(IDC_CF_STORE_PC, BST_CHECKED);
    CheckDlgButton(IDC_CF_STORE_UIM, BST_UNCHECKED);
    m_nStorage = 1;
    EnableDetails(TRUE);
}

void CAddBuddyDlg::OnBnClickedUim() {
    CheckDlgButton(IDC_CF_STORE_UIM, BST_CHECKED);
    CheckDlgButton(IDC_CF_STORE_PC, BST_UNCHECKED);
    m_nStorage = 0;
    EnableDetails(FALSE);
}

// CAddGroupDlg ends with IDCANCEL after it has stored a group and with IDOK when its close button
// is used, so IDCANCEL is the result that calls for reading the groups again.
void CAddBuddyDlg::OnBnClickedAddGroup() {
    CAddGroupDlg dlg(nullptr);
    if (RunContactDialog(dlg) == IDCANCEL) {
        // The combo shows what could be read; the store logs a failure.
        if (g_pMainStoreDB) (void)g_pMainStoreDB->SelectGroupInfo();
        FillGroupCombo("");
    }
}

// With the fourth of the six names k is 3 and the result 6. A name outside the six that starts
// with "12" gives 12, and one without leading digits gives 0.
int CAddBuddyDlg::CharImageOfName(const CString& strImageName) {
    for (int k = 0; k < 6; ++k)
        if (strImageName == g_strLang57360[k]) return 3 + k;
    return std::atoi(strImageName);
}

// Every refusal returns before ClearForm, and a failed store skips it, so the user can correct the
// entry and try again.
void CAddBuddyDlg::OnBnClickedAdd() {
    int nCharImage = CharImageOfName(SelectedImageName());
    if (!ValidateNameAndNumber(FALSE)) return;
    // The dashes go before the comparison and the store: "12-34" is looked up and kept as "1234".
    m_strNumber.Remove('-');
    m_nSex = m_radioSex0.GetCheck() == BST_CHECKED ? 0 : 1;

    CString strMsg;
    // Only the chosen storage is searched, so this loop does not object to a contact that is on
    // the card and is now added to the PC. The first entry that matches ends the search, and its
    // name is tested before its number.
    for (const StoreEntry& e : StoreEntries(m_nStorage)) {
        if (m_strName == e.strName) {
            strMsg.Format("The same user name exists\n\nName : %s\n\nNumber : %s\n\nEnter "
                          "another name.",
                          e.strName.GetString(), e.strNumber.GetString());
            break;
        }
        if (m_strNumber == e.strNumber) {
            strMsg = SameNumberText(e);
            break;
        }
    }
    // The group names are looked at only when no entry clashed, so the user gets one message at a
    // time.
    if (strMsg.IsEmpty()) strMsg = SameGroupText(FALSE);
    if (!strMsg.IsEmpty()) {
        AfxMessageBox(strMsg);
        return;
    }

    // Item 0 and no selection (-1) both mean no group, and m_strGroup then stays empty.
    int nSel = m_comboGroup.GetCurSel();
    m_strGroup.Empty();
    if (nSel > 0) m_comboGroup.GetLBText(nSel, m_strGroup);
    // A semicolon separates names in a group list, so one left inside a name would split it into
    // two groups.
    m_strGroup.Remove(';');

    BOOL bStored = m_nStorage == 1 ? StoreOnPc(nCharImage) : StoreOnCard();
    if (bStored) ClearForm();
}

BOOL CAddBuddyDlg::StoreOnPc(int nCharImage) {
    _NPhoneBook rec{};
    FormToRecord(rec);
    rec.PhoneType = 1;
    SetField(rec.GroupName, m_strGroup.GetString());
    rec.Sex = m_nSex;
    rec.CharImage = nCharImage;
    // The save is handed the address of ANo, so the copy for the list is taken afterwards, with
    // whatever number the save left there.
    if (!g_pMainStoreDB || g_pMainStoreDB->SaveAddressBook(&rec, 1, &rec.ANo) != DB_OK) {
        AfxMessageBox("The contact could not be stored.", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    AfxMessageBox(LoadResString(IDS_CONTACT_STORED));
    // The lock is taken after the message box has closed, so the list is not held while the user
    // reads.
    StoreListLock lock;
    g_NPhoneBookList.AddTail(rec);
    return TRUE;
}

BOOL CAddBuddyDlg::StoreOnCard() {
    // A free index is taken only from a list that holds the whole card.
    if (!g_bUimPhoneBookComplete) {
        AfxMessageBox(contacts::kCardNotRead, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    __PhoneBook entry;
    FormToCardEntry(entry);
    entry.nIndex = contacts::LowestFreeCardIndex(g_UimPhoneBookList);
    // The tests run left to right, so a name or number that fails its check is not sent to the
    // card. The list changes only after the write has succeeded.
    if (!contacts::IsCardSafeName(entry.strName) || !contacts::IsCardSafeNumber(entry.strNumber) ||
        !contacts::WriteCardEntry(this, "Add item", entry)) {
        AfxMessageBox("Add list fail");
        return FALSE;
    }
    entry.strName = contacts::TrimWhite(entry.strName);
    // The list stays in ascending index order.
    bool bInserted = false;
    // GetNext moves pos on, so here keeps the place of the entry being compared. With indexes 1, 2
    // and 5 and a new 3, the loop stops at 5 and inserts before it.
    for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos && !bInserted;) {
        POSITION here = pos;
        if (g_UimPhoneBookList.GetNext(pos).nIndex > entry.nIndex) {
            g_UimPhoneBookList.InsertBefore(here, entry);
            bInserted = true;
        }
    }
    // An empty list, or an index above all the others, ends up here.
    if (!bInserted) g_UimPhoneBookList.AddTail(entry);
    AfxMessageBox(LoadResString(IDS_CONTACT_STORED));
    return TRUE;
}

// m_nStorage is left alone, so the next contact goes to the same storage. The members are emptied
// before UpdateData(FALSE) copies them to the controls.
void CAddBuddyDlg::ClearForm() {
    m_strName.Empty();
    m_strNumber.Empty();
    EmptyDetails();
    UpdateData(FALSE);
    if (CWnd* p = GetDlgItem(IDC_CF_NAME)) p->SetFocus();
}

HBRUSH CAddBuddyDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (nId == IDC_CF_STORE_PC || nId == IDC_CF_STORE_UIM)
        return GreyCtlColor(pDC, pWnd, nCtlColor);
    return CContactForm::OnCtlColor(pDC, pWnd, nCtlColor);
}
