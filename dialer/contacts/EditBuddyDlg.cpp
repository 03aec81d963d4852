// The contact editor.
#include "contacts/EditBuddyDlg.h"

#include "contacts/AddGroupDlg.h"
#include "contacts/CardEntryWrite.h"
#include "contacts/ComposeLink.h"
#include "contacts/ContactRules.h"
#include "engine/AtPhoneBook.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

#include "plat/msgbox.h"

#include <cstdlib>

namespace {
constexpr COLORREF kViewBack = RGB(252, 252, 252);
// The edits that StartEditing opens. All but the name and the number are also in kDetailIds, which
// is how a card entry ends up with just those two editable.
constexpr int kEditIds[] = {IDC_CF_NAME,       IDC_CF_NUMBER,      IDC_CF_BIRTHDAY,
                            IDC_CF_EMAIL_EDIT, IDC_CF_HOME_ADDR,   IDC_CF_HOME_PHONE,
                            IDC_CF_OFFICE,     IDC_CF_OFFICE_ADDR, IDC_CF_OFFICE_PHONE,
                            IDC_CF_FAX,        IDC_CF_MEMO};
constexpr int kColouredIds[] = {
    IDC_CF_NAME,       IDC_CF_NUMBER,    IDC_CF_GROUP_TEXT,  IDC_CF_IMAGE_TEXT,   IDC_CF_BIRTHDAY,
    IDC_CF_EMAIL_EDIT, IDC_CF_OFFICE,    IDC_CF_OFFICE_ADDR, IDC_CF_OFFICE_PHONE, IDC_CF_FAX,
    IDC_CF_MEMO,       IDC_CF_HOME_ADDR, IDC_CF_SEX_TEXT,    IDC_CF_HOME_PHONE};
// The controls that apply to a PC contact alone; EnableDetailFields switches them as one group.
constexpr int kDetailIds[] = {IDC_CF_IMAGE_OLD,    IDC_CF_GROUP,       IDC_CF_BIRTHDAY,
                              IDC_CF_OFFICE,       IDC_CF_FAX,         IDC_CF_HOME_ADDR,
                              IDC_CF_MEMO,         IDC_CF_OFFICE_ADDR, IDC_CF_HOME_PHONE,
                              IDC_CF_OFFICE_PHONE, IDC_CF_EMAIL_EDIT,  IDC_CF_EDIT_ADD_GROUP,
                              IDC_CF_SEX1,         IDC_CF_SEX0,        IDC_CF_IMAGE};
} // namespace

// Both modify buttons lead to OnBnClickedModify, which starts editing on the first press and saves
// on the next. Both group buttons lead to OnBnClickedAddGroup, and IDCANCEL shares OnClose with
// the window's close message.
BEGIN_MESSAGE_MAP(CEditBuddyDlg, CContactForm)
ON_BN_CLICKED(IDC_CF_MODIFY, OnBnClickedModify)
ON_BN_CLICKED(IDC_CF_MODIFY_DEFAULT, OnBnClickedModify)
ON_BN_CLICKED(IDC_CF_EDIT_ADD_GROUP, OnBnClickedAddGroup)
ON_BN_CLICKED(IDC_CF_ADD_GROUP_HIDDEN, OnBnClickedAddGroup)
ON_BN_CLICKED(IDCANCEL, OnClose)
ON_WM_CLOSE()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CEditBuddyDlg::CEditBuddyDlg(CWnd* pParent)
    : CContactForm(IDD_EDITBUDDY, pParent, IDC_CF_EMAIL_EDIT, CRect(455, 60, 525, 510)),
      m_nStorage(0), m_bEditMode(0), m_addDlg(nullptr), m_Work{} {}

CEditBuddyDlg::~CEditBuddyDlg() = default;

void CEditBuddyDlg::DoDataExchange(CDataExchange* pDX) {
    CContactForm::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_CF_SEX_TEXT, m_strSexText);
    DDX_Text(pDX, IDC_CF_IMAGE_TEXT, m_strImageText);
}

int CEditBuddyDlg::PhoneTypeOfNumber(const CString& strNumber) {
    return contacts::PhoneTypeOfNumber(strNumber);
}

// Fills the members but not the controls, so UpdateData(FALSE) has to follow. When no PC contact
// has the key, the members stay as they were.
void CEditBuddyDlg::LoadContactFields() {
    if (m_nStorage == 1) {
        // Held for the whole walk, because c refers to an entry inside the shared list.
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            CString strKey;
            strKey.Format("%d", c.ANo);
            // The keys are compared as text, so m_strKey must be the plain decimal form: "7" finds
            // ANo 7, "007" does not.
            if (strKey != m_strKey) continue;
            m_strSexText = g_strLang57386[c.Sex == 1 ? 1 : 0];
            // Images 3 to 8 map to the texts 0 to 5, so image 6 shows text 3. Any other value
            // leaves the image text unchanged.
            if (c.CharImage >= 3 && c.CharImage <= 8)
                m_strImageText = g_strLang57360[c.CharImage - 3];
            m_strBirthday = c.Birthday;
            m_strEmail = c.Email;
            m_strHomeAddr = c.HomeAddress;
            m_strHomePhone = c.HomePhoneNum;
            m_strOffice = c.OfficeName;
            m_strOfficeAddr = c.OfficeAddress;
            m_strOfficePhone = c.OfficePhoneNum;
            m_strFax = c.Fax;
            m_strMemo = c.Memo;
            m_Work = c;
            break;
        }
    } else {
        m_strSexText.Empty();
        m_strImageText.Empty();
        EmptyDetails();
    }
}

BOOL CEditBuddyDlg::OnInitDialog() {
    InitSkin();
    m_brushView.CreateSolidBrush(kViewBack);
    AddButton(m_btnClose, "\xb4\xdd\xb1\xe2", CRect(530, 5, 543, 18), IDC_CF_CLOSE, 21211, 250,
              21211, 21211);
    AddButton(m_btnAddGroup, "\xb1\xd7\xb7\xec\xc3\xdf\xb0\xa1", CRect(225, 121, 273, 138),
              IDC_CF_EDIT_ADD_GROUP, 289, 283, 289, 289);
    AddButton(m_btnModify, "\xc1\xa4\xba\xb8\xbc\xf6\xc1\xa4", CRect(424, 378, 474, 398),
              IDC_CF_MODIFY, 285, 286, 285, 285);
    AddButton(m_btnCancel, "\xc3\xeb\xbc\xd2", CRect(479, 378, 529, 398), IDC_CF_CANCEL, 479, 480,
              479, 479);
    m_toolTip.AddTool(&m_btnClose, 23);
    m_toolTip.AddTool(&m_btnAddGroup, 55);
    m_toolTip.AddTool(&m_btnModify, 56);
    m_toolTip.AddTool(&m_btnCancel, 23);

    for (int nId : {IDC_CF_IMAGE_OLD, IDC_CF_MODIFY_DEFAULT, IDCANCEL, IDC_CF_ADD_GROUP_HIDDEN,
                    IDC_CF_EDIT_LIST})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);
    m_bEditMode = 0;
    SetWindowText(LoadResString(IDS_CONTACT_INFO_TITLE));
    // Groups belong to PC contacts, so the combo is not filled for a card entry.
    if (m_nStorage == 1) FillGroupCombo(m_strGroup);
    // Must run before UpdateData(FALSE), which copies the loaded members into the controls.
    LoadContactFields();
    SetDlgItemText(IDC_CF_GROUP_TEXT, m_strGroup);
    UpdateData(FALSE);
    // The flag serves one opening: it hides the modify button here and is cleared, so the next
    // editor shows the button again.
    if (g_Config.m_bFromTree) {
        m_btnModify.ShowWindow(SW_HIDE);
        g_Config.m_bFromTree = 0;
    }
    for (int nId : {IDC_CF_SEX1, IDC_CF_SEX0, IDC_CF_GROUP, IDC_CF_EDIT_ADD_GROUP})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);
    if (m_pImageCombo) m_pImageCombo->ShowWindow(SW_HIDE);
    SetSexFromText();
    CenterWindow();
    return TRUE;
}

// Sets the radio buttons from the sex text and fills the image combo with the images of that sex.
// A text that equals neither entry leaves the buttons and the combo alone.
void CEditBuddyDlg::SetSexFromText() {
    if (m_strSexText == g_strLang57386[1]) {
        m_radioSex1.SetCheck(BST_CHECKED);
        m_radioSex0.SetCheck(BST_UNCHECKED);
        FillImageComboSex1();
    } else if (m_strSexText == g_strLang57386[0]) {
        m_radioSex0.SetCheck(BST_CHECKED);
        m_radioSex1.SetCheck(BST_UNCHECKED);
        FillImageComboSex0();
    }
}

void CEditBuddyDlg::OnBnClickedModify() {
    // The colours from OnCtlColor depend on m_bEditMode, so the controls must be painted again
    // when the mode changes.
    Invalidate(TRUE);
    if (!m_bEditMode)
        StartEditing();
    else
        Save();
}

void CEditBuddyDlg::StartEditing() {
    UpdateData(TRUE);
    m_bEditMode = 1;
    SetWindowText(LoadResString(IDS_EDIT_CONTACT_TITLE));
    // The opening values serve twice: CheckChangedNameAndNumber compares against them to see what
    // changed, and RefuseSave puts them back into the edits.
    m_strOpenName = m_strName;
    m_strOpenNumber = m_strNumber;
    // Fills the image combo for the current sex, so it has to come before SetCurSel below.
    SetSexFromText();
    int nPos = 0;
    // The six texts are two runs of three, one run per sex, while the combo holds one run. Text 4
    // therefore selects position 1; a text that is not found selects position 0.
    for (int k = 0; k < 6; ++k)
        if (m_strImageText == g_strLang57360[k]) {
            nPos = k % 3;
            break;
        }
    UpdateData(FALSE);
    if (m_pImageCombo) m_pImageCombo->SetCurSel(nPos);
    if (m_nStorage == 1)
        if (CWnd* p = GetDlgItem(IDC_CF_GROUP_TEXT)) p->ShowWindow(SW_HIDE);
    for (int nId : {IDC_CF_SEX_TEXT, IDC_CF_IMAGE_TEXT})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);
    if (m_nStorage == 1)
        for (int nId : {IDC_CF_GROUP, IDC_CF_EDIT_ADD_GROUP})
            if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_SHOW);
    if (m_pImageCombo) m_pImageCombo->ShowWindow(SW_SHOW);
    for (int nId : {IDC_CF_SEX1, IDC_CF_SEX0})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_SHOW);
    // Opens all edits first; EnableDetailFields at the end closes the detail fields again for a
    // card entry. In the opposite order they would stay open.
    for (int nId : kEditIds)
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(TRUE);
    m_btnModify.LoadBitmaps(287, 288, 287, 287);
    m_toolTip.UpdateTipText(57, &m_btnModify);
    m_btnCancel.LoadBitmaps(21253, 21254, 21253, 21253);
    if (CWnd* p = GetDlgItem(IDCANCEL)) m_toolTip.AddTool(p, 29);
    EnableDetailFields(m_nStorage == 1);
}

void CEditBuddyDlg::EnableDetailFields(BOOL bEnable) {
    for (int nId : kDetailIds)
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(bEnable);
}

// The dialog closes only after a successful save. A failed check or write leaves it open with the
// form still editable.
void CEditBuddyDlg::Save() {
    if (!ValidateNameAndNumber(TRUE)) return;
    BOOL bSaved = m_nStorage == 1 ? SavePcContact() : SaveCardEntry();
    if (bSaved) EndDialog(IDOK);
}

// Resets the control and not the member behind it, so m_strName or m_strNumber still holds the
// refused text until the next UpdateData(TRUE).
BOOL CEditBuddyDlg::RefuseSave(int nId, const CString& strOpenText, const CString& strMsg) {
    SetDlgItemText(nId, strOpenText);
    AfxMessageBox(strMsg);
    return FALSE;
}

// An unchanged value is not checked, since the entry being edited is itself in the list and would
// clash with itself. A name that differs only in case, such as "Kim" to "KIM", counts as
// unchanged.
BOOL CEditBuddyDlg::CheckChangedNameAndNumber(const std::vector<StoreEntry>& entries,
                                              BOOL bNumberAnyCase) {
    if (m_strName.CompareNoCase(m_strOpenName) != 0)
        for (const StoreEntry& e : entries)
            if (m_strName.CompareNoCase(e.strName) == 0) {
                CString strMsg;
                strMsg.Format("The same name exists\n\nName : %s\n\nNumber : %s\n\nEnter another "
                              "name.",
                              e.strName.GetString(), e.strNumber.GetString());
                return RefuseSave(IDC_CF_NAME, m_strOpenName, strMsg);
            }
    if (m_strNumber.CompareNoCase(m_strOpenNumber) != 0)
        for (const StoreEntry& e : entries)
            if (bNumberAnyCase ? m_strNumber.CompareNoCase(e.strNumber) == 0
                               : m_strNumber == e.strNumber)
                return RefuseSave(IDC_CF_NUMBER, m_strOpenNumber, SameNumberText(e));
    return TRUE;
}

BOOL CEditBuddyDlg::SavePcContact() {
    if (!CheckChangedNameAndNumber(StoreEntries(1), FALSE)) return FALSE;
    // An empty text means that no group clashes with the name.
    const CString strMsg = SameGroupText(TRUE);
    if (!strMsg.IsEmpty()) return RefuseSave(IDC_CF_NAME, m_strOpenName, strMsg);

    _NPhoneBook rec{};
    FormToRecord(rec);
    // The record keeps the ANo it was opened with, so the save addresses the same contact.
    rec.ANo = std::atoi(m_strKey);
    rec.PhoneType = contacts::PhoneTypeOfNumber(m_strNumber);
    // GetCurSel gives -1 without a selection. That and row 0 both mean no group, and an empty
    // group name is stored.
    int nSel = m_comboGroup.GetCurSel();
    if (nSel <= 0)
        m_strGroup.Empty();
    else
        m_comboGroup.GetLBText(nSel, m_strGroup);
    SetField(rec.GroupName, m_strGroup.GetString());
    rec.Sex = m_radioSex1.GetCheck() == BST_CHECKED ? 1 : 0;
    int nPos = SelectedImagePos();
    if (nPos < 0) nPos = 0;
    // The reverse of the mapping in LoadContactFields. Sex 1 with position 1 gives image 7, which
    // loads as text 4 and selects position 1 again; for sex 0 the same position gives image 4.
    rec.CharImage = rec.Sex == 1 ? nPos + 6 : nPos + 3;
    m_Work = rec;
    if (!g_pMainStoreDB || g_pMainStoreDB->SaveAddressBook(&rec, 2) != DB_OK) {
        // Keep the edits: the user may try again or cancel.
        AfxMessageBox("The contact could not be saved.", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    AfxMessageBox(LoadResString(IDS_CONTACT_UPDATED));
    return TRUE;
}

// The card is written first and the list in memory follows only on success, so after a failure the
// list still shows the old entry.
BOOL CEditBuddyDlg::SaveCardEntry() {
    if (!CheckChangedNameAndNumber(StoreEntries(0), TRUE)) return FALSE;
    __PhoneBook entry;
    FormToCardEntry(entry);
    entry.nIndex = std::atoi(m_strKey);
    // The order matters: WriteCardEntry is reached only when the name and the number both pass the
    // card's limits.
    if (!contacts::IsCardSafeName(entry.strName) || !contacts::IsCardSafeNumber(entry.strNumber) ||
        !contacts::WriteCardEntry(this, "Edit item", entry)) {
        AfxMessageBox("The card entry could not be saved.", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
        // GetNext moves pos on, so the position of the entry is kept for SetAt.
        POSITION here = pos;
        if (g_UimPhoneBookList.GetNext(pos).nIndex == entry.nIndex) {
            g_UimPhoneBookList.SetAt(here, entry);
            break;
        }
    }
    AfxMessageBox(LoadResString(IDS_CONTACT_UPDATED));
    return TRUE;
}

// Reads the groups again after the dialog closes, whatever its result, so that a new group appears
// in the combo.
void CEditBuddyDlg::OnBnClickedAddGroup() {
    CAddGroupDlg dlg(nullptr);
    RunContactDialog(dlg);
    // The combo shows what could be read; the store logs a failure.
    if (g_pMainStoreDB) (void)g_pMainStoreDB->SelectGroupInfo();
    FillGroupCombo(m_strGroup);
}

void CEditBuddyDlg::OnClose() {
    // 0 differs from the IDOK that Save gives, so a caller can tell that nothing was saved.
    EndDialog(0);
}

HBRUSH CEditBuddyDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // A null pWnd gives id 0 and is handled by the base class at the end.
    int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (nId == IDC_CF_GREY_LABEL) return GreyCtlColor(pDC, pWnd, nCtlColor);
    for (int nEdit : kColouredIds)
        if (nId == nEdit) {
            // Called for what it sets on the device context; its brush is dropped. The text
            // background and the returned brush must have the same colour, or the text would stand
            // in a box of another shade.
            CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
            pDC->SetBkColor(m_bEditMode ? RGB(255, 255, 255) : kViewBack);
            return static_cast<HBRUSH>(m_bEditMode ? m_brushWhite.GetSafeHandle()
                                                   : m_brushView.GetSafeHandle());
        }
    return CContactForm::OnCtlColor(pDC, pWnd, nCtlColor);
}
