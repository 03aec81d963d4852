// The contact form shared by the add-contact dialog and the contact editor.
#include "contacts/ContactForm.h"

#include "contacts/ContactRules.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"
#include "ui/SkinDraw.h"

#include "plat/msgbox.h"

namespace {
// Runs the common part of the contact dialogs: it moves texts between controls and members,
// filters the number, checks input and converts the form to a PC record or a card entry. OnCreate
// builds the image list and image combo first, then the derived dialog calls InitSkin, which binds
// the controls. The validation step refreshes the members through UpdateData, and the conversions
// read those members, not the controls. OnDestroy releases the combo and brushes.
constexpr COLORREF kGrey = RGB(216, 216, 216);
// Icons of the image list, in order: indexes 0 and 1 are never offered.
constexpr UINT kFormIcons[] = {281, 280, 274, 275, 276, 277, 278, 279};
} // namespace

BEGIN_MESSAGE_MAP(CContactForm, CDialogEx)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_CF_SEX1, OnBnClickedSex1)
ON_BN_CLICKED(IDC_CF_SEX0, OnBnClickedSex0)
ON_EN_CHANGE(IDC_CF_NUMBER, OnEnChangeNumber)
ON_BN_CLICKED(IDC_CF_CANCEL, OnBnClickedClose)
ON_BN_CLICKED(IDC_CF_CLOSE, OnBnClickedClose)
END_MESSAGE_MAP()

CContactForm::CContactForm(UINT nIDTemplate, CWnd* pParent, int nEmailId, CRect rcImageCombo)
    : CDialogEx(nIDTemplate, pParent), m_pImageCombo(nullptr), m_nEmailId(nEmailId),
      m_rcImageCombo(rcImageCombo) {}

CContactForm::~CContactForm() {
    // OnDestroy sets the pointer to null, so this frees the combo only when that handler has not
    // run.
    delete m_pImageCombo;
}

void CContactForm::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    // The number edit is written by the form's own code: its change filter stays out.
    ++m_bFilling;
    DDX_Control(pDX, IDC_CF_SEX0, m_radioSex0);
    DDX_Control(pDX, IDC_CF_SEX1, m_radioSex1);
    DDX_Control(pDX, IDC_CF_GROUP, m_comboGroup);
    DDX_Text(pDX, IDC_CF_NAME, m_strName);
    // A length check applies to the control exchanged just before it, so each pair must stay
    // together.
    DDV_MaxChars(pDX, m_strName, 30);
    DDX_Text(pDX, IDC_CF_NUMBER, m_strNumber);
    DDV_MaxChars(pDX, m_strNumber, 20);
    DDX_Text(pDX, IDC_CF_BIRTHDAY, m_strBirthday);
    DDV_MaxChars(pDX, m_strBirthday, 20);
    // The e-mail control's id comes from the constructor, so each dialog template can use its own.
    DDX_Text(pDX, m_nEmailId, m_strEmail);
    DDV_MaxChars(pDX, m_strEmail, 30);
    DDX_Text(pDX, IDC_CF_HOME_ADDR, m_strHomeAddr);
    DDV_MaxChars(pDX, m_strHomeAddr, 100);
    DDX_Text(pDX, IDC_CF_HOME_PHONE, m_strHomePhone);
    DDV_MaxChars(pDX, m_strHomePhone, 20);
    DDX_Text(pDX, IDC_CF_OFFICE, m_strOffice);
    DDV_MaxChars(pDX, m_strOffice, 30);
    DDX_Text(pDX, IDC_CF_OFFICE_ADDR, m_strOfficeAddr);
    DDV_MaxChars(pDX, m_strOfficeAddr, 100);
    DDX_Text(pDX, IDC_CF_OFFICE_PHONE, m_strOfficePhone);
    DDV_MaxChars(pDX, m_strOfficePhone, 20);
    DDX_Text(pDX, IDC_CF_FAX, m_strFax);
    DDV_MaxChars(pDX, m_strFax, 20);
    DDX_Text(pDX, IDC_CF_MEMO, m_strMemo);
    DDV_MaxChars(pDX, m_strMemo, 100);
    --m_bFilling;
}

BOOL CContactForm::PreTranslateMessage(MSG* pMsg) {
    // The tooltip exists only after InitSkin, while messages may arrive earlier.
    if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(pMsg);
    return CDialogEx::PreTranslateMessage(pMsg);
}

int CContactForm::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialogEx::OnCreate(lpCreateStruct) == -1) return -1;
    m_imageList.Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 4);
    // The load order sets the image indexes: icon 274 gets index 2 and icon 279 gets index 7.
    // FillImageCombo relies on this.
    for (UINT nIcon : kFormIcons)
        if (HICON hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIcon)))
            m_imageList.Add(hIcon);
    m_pImageCombo = new CComboBox;
    m_pImageCombo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL,
                          m_rcImageCombo, this, IDC_CF_IMAGE);
    return 0;
}

void CContactForm::InitSkin() {
    // The base call binds the radios and the group combo through DoDataExchange, so derived
    // dialogs must call InitSkin before they use them.
    CDialogEx::OnInitDialog();
    m_brushGrey.CreateSolidBrush(kGrey);
    m_brushWhite.CreateSolidBrush(RGB(255, 255, 255));
    SetWindowPos(nullptr, 200, 200, 550, 408, SWP_NOZORDER);
    m_toolTip.Create(this);
    m_toolTip.Activate(TRUE);
    if (m_pImageCombo && m_pImageCombo->GetSafeHwnd()) m_pImageCombo->SetFont(GetFontHandle());
}

CBitmapButton* CContactForm::AddButton(CBitmapButton& button, LPCSTR pszCaption, const CRect& rc,
                                       UINT nId, UINT nNormal, UINT nSel, UINT nFocus,
                                       UINT nDisabled) {
    // A bitmap button paints itself, which needs the owner-draw style. The caller keeps ownership
    // of the button.
    button.Create(pszCaption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, this, nId);
    button.LoadBitmaps(nNormal, nSel, nFocus, nDisabled);
    return &button;
}

void CContactForm::FillGroupCombo(const CString& strSelect) {
    m_comboGroup.ResetContent();
    m_comboGroup.AddString("Not Select");
    int nSel = 0;
    StoreListLock lock;
    for (POSITION pos = g_GroupInfoList.GetHeadPosition(); pos;) {
        const __GroupInfo& g = g_GroupInfoList.GetNext(pos);
        int n = m_comboGroup.AddString(g.GroupName);
        // The first match wins, since nSel leaves 0 only once. With no match, item 0, "Not
        // Select", stays chosen.
        if (nSel == 0 && !strSelect.IsEmpty() && strSelect == g.GroupName) nSel = n;
    }
    m_comboGroup.SetCurSel(nSel);
    m_comboGroup.ShowDropDown(FALSE);
}

void CContactForm::FillImageCombo(int nFirst) {
    if (!m_pImageCombo) return;
    m_pImageCombo->ResetContent();
    for (int k = 0; k < 3; ++k) {
        // nFirst is 0 or 3. For 3 the names 3 to 5 are added with image indexes 5 to 7, and for 0
        // the names 0 to 2 with indexes 2 to 4.
        int n = m_pImageCombo->AddString(g_strLang57360[nFirst + k]);
        // The image-list index of CharImage 3 + i is 2 + i.
        m_pImageCombo->SetItemData(n, static_cast<DWORD_PTR>(nFirst + k + 2));
    }
}

void CContactForm::FillImageComboSex1() {
    FillImageCombo(3);
}

void CContactForm::FillImageComboSex0() {
    FillImageCombo(0);
}

void CContactForm::OnBnClickedSex1() {
    m_radioSex1.SetCheck(BST_CHECKED);
    m_radioSex0.SetCheck(BST_UNCHECKED);
    FillImageComboSex1();
    // Refilling the combo drops its selection, so the first image is chosen again.
    if (m_pImageCombo) m_pImageCombo->SetCurSel(0);
}

void CContactForm::OnBnClickedSex0() {
    m_radioSex0.SetCheck(BST_CHECKED);
    m_radioSex1.SetCheck(BST_UNCHECKED);
    FillImageComboSex0();
    if (m_pImageCombo) m_pImageCombo->SetCurSel(0);
}

void CContactForm::OnEnChangeNumber() {
    // Only the number edit's own text is filtered, and not while the form fills it.
    if (m_bFilling) return;
    CWnd* pEdit = GetDlgItem(IDC_CF_NUMBER);
    if (!pEdit) return;
    CString strText;
    pEdit->GetWindowText(strText);
    char c = contacts::FirstBadNumberChar(strText);
    if (!c) return;
    // Removes every occurrence of one refused character. If 'a' and 'b' are both refused, "1a2b"
    // becomes "12b" here and "12" in the nested call that SetWindowText raises. The text gets
    // shorter each time, so the nesting ends.
    strText.Remove(c);
    pEdit->SetWindowText(strText); // raises EN_CHANGE again for the next offending byte
    pEdit->SendMessage(EM_SETSEL, 0, -1);
    // Puts the caret at the end, because replacing the text moves it to the start.
    pEdit->SendMessage(EM_SETSEL, strText.GetLength(), strText.GetLength());
    pEdit->SendMessage(EM_SCROLLCARET);
}

BOOL CContactForm::ValidateNameAndNumber(BOOL bTrimNumber) {
    UpdateData(TRUE);
    // Trimming changes the member only, and the edit keeps its blanks until data is written back
    // to it.
    m_strName = contacts::TrimBlanks(m_strName);
    if (bTrimNumber) m_strNumber = contacts::TrimBlanks(m_strNumber);
    if (m_strName.IsEmpty()) {
        AfxMessageBox(LoadResString(IDS_ENTER_NAME_AND_NUMBER));
        if (CWnd* p = GetDlgItem(IDC_CF_NAME)) {
            // Clears an edit that may hold nothing but blanks.
            p->SetWindowText("");
            p->SetFocus();
        }
        return FALSE;
    }
    if (m_strNumber.IsEmpty()) {
        AfxMessageBox(LoadResString(IDS_ENTER_NAME_AND_NUMBER));
        if (CWnd* p = GetDlgItem(IDC_CF_NUMBER)) p->SetFocus();
        return FALSE;
    }
    if (m_strName.Find(',') >= 0) {
        AfxMessageBox(" ',' invalied character");
        if (CWnd* p = GetDlgItem(IDC_CF_NAME)) p->SetFocus();
        return FALSE;
    }
    return TRUE;
}

std::vector<CContactForm::StoreEntry> CContactForm::StoreEntries(int nStorage) {
    std::vector<StoreEntry> entries;
    if (nStorage == 1) {
        // The lock ends with this block. The caller gets copies, so it can compare them or show a
        // message without holding the lock.
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            entries.push_back({c.Name, c.PhoneNum});
        }
    } else {
        // Any nStorage other than 1 ends up here and reads the card's list.
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
            const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
            entries.push_back({e.strName, e.strNumber});
        }
    }
    return entries;
}

CString CContactForm::SameNumberText(const StoreEntry& found) {
    CString strMsg;
    strMsg.Format("The same number exists\n\nName : %s\n\nNumber : %s\n\nEnter another number.",
                  found.strName.GetString(), found.strNumber.GetString());
    return strMsg;
}

CString CContactForm::SameGroupText(BOOL bAnyCase) {
    CString strMsg;
    StoreListLock lock;
    for (POSITION pos = g_GroupInfoList.GetHeadPosition(); pos;) {
        const __GroupInfo& g = g_GroupInfoList.GetNext(pos);
        if (bAnyCase ? m_strName.CompareNoCase(g.GroupName) == 0 : m_strName == g.GroupName) {
            // Shows the stored spelling: with bAnyCase, typing "FRIENDS" can report "friends".
            strMsg.Format("The same user(group) name exists\n\nName : %s\n\nEnter another name.",
                          g.GroupName);
            break;
        }
    }
    return strMsg;
}

void CContactForm::FormToRecord(_NPhoneBook& rec) const {
    // Only these eleven texts are written. Other fields of the record, such as its group or image,
    // are left as the caller set them.
    SetField(rec.Name, m_strName.GetString());
    SetField(rec.PhoneNum, m_strNumber.GetString());
    SetField(rec.Birthday, m_strBirthday.GetString());
    SetField(rec.Email, m_strEmail.GetString());
    SetField(rec.HomeAddress, m_strHomeAddr.GetString());
    SetField(rec.HomePhoneNum, m_strHomePhone.GetString());
    SetField(rec.OfficeName, m_strOffice.GetString());
    SetField(rec.OfficeAddress, m_strOfficeAddr.GetString());
    SetField(rec.OfficePhoneNum, m_strOfficePhone.GetString());
    SetField(rec.Fax, m_strFax.GetString());
    SetField(rec.Memo, m_strMemo.GetString());
}

void CContactForm::FormToCardEntry(__PhoneBook& entry) const {
    // Storage 0 is the card. Birthday, addresses, office name, fax and memo are not carried over.
    entry.nStorage = 0;
    entry.strName = m_strName;
    entry.strHomePhone = m_strHomePhone;
    entry.strOfficePhone = m_strOfficePhone;
    entry.strNumber = m_strNumber;
    entry.strEmail = m_strEmail;
}

void CContactForm::EmptyDetails() {
    // Only the members are emptied, so the edits keep their text until UpdateData(FALSE).
    m_strBirthday.Empty();
    m_strEmail.Empty();
    m_strHomeAddr.Empty();
    m_strHomePhone.Empty();
    m_strOffice.Empty();
    m_strOfficeAddr.Empty();
    m_strOfficePhone.Empty();
    m_strFax.Empty();
    m_strMemo.Empty();
}

void CContactForm::OnBnClickedClose() {
    OnCancel();
    // Uses this after OnCancel, so OnCancel must not delete the object.
    CDialogEx::RemoveOpenWindow(this);
}

HBRUSH CContactForm::GreyCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    // The text background must match the brush, or labels show as boxes on the skin.
    pDC->SetBkColor(kGrey);
    return static_cast<HBRUSH>(m_brushGrey.GetSafeHandle());
}

CString CContactForm::SelectedImageName() {
    CString s;
    if (!m_pImageCombo) return s;
    int n = m_pImageCombo->GetCurSel();
    // No selection is -1 and leaves the name empty.
    if (n >= 0) m_pImageCombo->GetLBText(n, s);
    return s;
}

int CContactForm::SelectedImagePos() {
    if (!m_pImageCombo) return -1;
    return m_pImageCombo->GetCurSel();
}

void CContactForm::OnPaint() {
    CPaintDC dc(this);
    // The same size as the window set in InitSkin, so change both together.
    CRect rc(0, 0, 550, 408);
    DrawBitmap(&dc, 229, rc, CPoint(0, 0), SRCCOPY);
}

LRESULT CContactForm::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    CPoint pt = point;
    ScreenToClient(&pt);
    // The top 20 pixels act as a title bar for dragging: client y 19 is caption, y 20 is not. The
    // point arrives in screen coordinates, hence the conversion of a copy.
    if (hit == HTCLIENT && pt.y < 20 && pt.x < 550) return HTCAPTION;
    return hit;
}

HBRUSH CContactForm::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    // Static labels share the id -1, which can also appear as 0xffff in 16 bits.
    if (nId == -1 || nId == 0xffff || nId == IDC_CF_SEX1 || nId == IDC_CF_SEX0) {
        pDC->SetBkColor(kGrey);
        return static_cast<HBRUSH>(m_brushGrey.GetSafeHandle());
    }
    return hbr;
}

void CContactForm::OnDestroy() {
    CDialogEx::OnDestroy();
    if (m_pImageCombo) {
        m_pImageCombo->DestroyWindow();
        delete m_pImageCombo;
        // Set to null so that the destructor does not delete it again and the combo's helpers see
        // that it is gone.
        m_pImageCombo = nullptr;
    }
    m_brushGrey.DeleteObject();
    m_brushWhite.DeleteObject();
}
