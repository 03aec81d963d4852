/*
 * Asks for card codes, checks their form locally and only then passes them to the card functions
 * of the engine. In the PIN and PUK dialogs a refusal leads to a fresh card status, which decides
 * between another try, a blocked card and a missing one. The dialogs based on CCardCodeDlg leave
 * their outcome in m_nResult, which DoModal returns instead of the button. The PIN change dialog
 * stands apart and reports its outcome in message boxes only.
 */
#include "shell/PinDialogs.h"

#include "engine/AtUim.h"
#include "engine/ResString.h"
#include "res/resource_shell.h"

namespace {

constexpr const char* kShortPin = "Mininum pin code digit is 4";
constexpr const char* kShortPuk = "Mininum puk code digit is 8";
constexpr const char* kDigitsOnly = "The code can hold digits only";
constexpr const char* kBlocked = "Card is blocked !!\n\nPlease restart program";

// An empty text passes, so callers test the length as well.
BOOL AllDigits(const CString& s) {
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] < '0' || s[i] > '9') return FALSE;
    return TRUE;
}

// Says why a code is refused; TRUE when it is acceptable.
BOOL CheckCode(CWnd* pDlg, const CString& strCode, int nMin, LPCSTR pszShort) {
    // Length is tested first, so "12a" is reported as too short and "12a4" as not all digits.
    if (strCode.GetLength() < nMin) {
        pDlg->MessageBox(pszShort, nullptr, MB_OK);
        return FALSE;
    }
    if (!AllDigits(strCode)) {
        pDlg->MessageBox(kDigitsOnly, nullptr, MB_OK);
        return FALSE;
    }
    return TRUE;
}

__UIMStatus QueryCard() {
    // The status starts zeroed, so fields the query leaves unfilled read as no card and no tries
    // left.
    __UIMStatus st{};
    GetUimStatus(&st);
    return st;
}

} // namespace

// The same test as CheckCode, without message boxes.
BOOL IsCardCode(const CString& strCode, int nMin) {
    return strCode.GetLength() >= nMin && AllDigits(strCode);
}

// ---- shared ---------------------------------------------------------------------------------

INT_PTR CCardCodeDlg::DoModal() {
    // Reset on each run, so a dialog shown again and cancelled does not return the result of its
    // previous run.
    m_nResult = CODE_CANCELLED;
    CDialogEx::DoModal();
    return m_nResult;
}

void CCardCodeDlg::OnCancel() {
    RemoveOpenWindow(this);
    CDialogEx::OnCancel();
}

// Calls the base OnOK directly: the dialog's own OnOK would submit the code again. Refusals close
// this way too, so the result has to travel in m_nResult and not in the button code.
void CCardCodeDlg::Finish(int nResult) {
    m_nResult = nResult;
    RemoveOpenWindow(this);
    CDialogEx::OnOK();
}

void CCardCodeDlg::ShowTries(int nID, int nTries) {
    SetDlgItemInt(nID, static_cast<UINT>(nTries), TRUE);
}

void CCardCodeDlg::ClearEdit(int nID) {
    if (CWnd* p = GetDlgItem(nID)) {
        p->SetWindowText("");
        p->SetFocus();
    }
}

// ---- PIN ------------------------------------------------------------------------------------

CPinCodeDlg::CPinCodeDlg(CWnd* pParent) : CCardCodeDlg(IDD_PIN_CODE, pParent) {}

void CPinCodeDlg::DoDataExchange(CDataExchange* pDX) {
    CCardCodeDlg::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_CODE_EDIT, m_strPin);
    // At most 4 characters here and at least 4 in CheckCode: a PIN is exactly four digits.
    DDV_MaxChars(pDX, m_strPin, 4);
}

BOOL CPinCodeDlg::OnInitDialog() {
    CCardCodeDlg::OnInitDialog();
    CenterWindow();
    ShowTries(IDC_CODE_TRIES, QueryCard().nPinRetry);
    return TRUE;
}

void CPinCodeDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (!CheckCode(this, m_strPin, 4, kShortPin)) return;
    // Reached only with a well-formed code, so a typing slip such as a missing digit costs none of
    // the card's tries.
    if (VerifyPin(m_strPin)) {
        Finish(CODE_ACCEPTED);
        return;
    }
    __UIMStatus st = QueryCard();
    // The missing card is tested first, because a zeroed status also has no tries left and would
    // otherwise pass for a blocked card.
    if (st.nCardPresent == 0) {
        Finish(CODE_NO_CARD);
    } else if (st.nPinRetry != 0) {
        // Tries remain, say 2 after a wrong code at 3: the dialog stays open with an empty edit
        // and the new count.
        MessageBox(LoadResString(IDS_PIN_INVALID), nullptr, MB_OK);
        ClearEdit(IDC_CODE_EDIT);
        // ClearEdit empties only the control; the refused code is also dropped from the member.
        m_strPin.Empty();
        ShowTries(IDC_CODE_TRIES, st.nPinRetry);
    } else {
        Finish(CODE_BLOCKED);
    }
}

// ---- PUK ------------------------------------------------------------------------------------

PukDialog::PukDialog(CWnd* pParent) : CCardCodeDlg(IDD_PUK_CODE, pParent) {}

void PukDialog::DoDataExchange(CDataExchange* pDX) {
    CCardCodeDlg::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_CODE_EDIT, m_strPuk);
    DDV_MaxChars(pDX, m_strPuk, 8);
    DDX_Text(pDX, IDC_CODE_NEW, m_strNewPin);
    DDV_MaxChars(pDX, m_strNewPin, 4);
}

BOOL PukDialog::OnInitDialog() {
    CCardCodeDlg::OnInitDialog();
    CenterWindow();
    ShowTries(IDC_CODE_TRIES, QueryCard().nPukRetry);
    return TRUE;
}

void PukDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (!CheckCode(this, m_strPuk, 8, kShortPuk)) return;
    if (!CheckCode(this, m_strNewPin, 4, kShortPin)) return;
    // The card takes the PUK and the new PIN in one call, so both are checked beforehand.
    if (VerifyPuk(m_strPuk, m_strNewPin)) {
        Finish(CODE_ACCEPTED);
        return;
    }
    __UIMStatus st = QueryCard();
    if (st.nCardPresent == 0) {
        Finish(CODE_NO_CARD);
    } else if (st.nPukRetry <= 0) {
        Finish(CODE_BLOCKED);
    } else {
        MessageBox(LoadResString(IDS_PUK_INVALID), nullptr, MB_OK);
        // Only the PUK is cleared; the new PIN stays in its edit and need not be typed again.
        ClearEdit(IDC_CODE_EDIT);
        m_strPuk.Empty();
        ShowTries(IDC_CODE_TRIES, st.nPukRetry);
    }
}

// ---- PIN check on/off -----------------------------------------------------------------------

CEnablePinDlg::CEnablePinDlg(CWnd* pParent) : CCardCodeDlg(IDD_ENABLE_PIN, pParent) {}

void CEnablePinDlg::DoDataExchange(CDataExchange* pDX) {
    CCardCodeDlg::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_CODE_EDIT, m_strPin);
    DDV_MaxChars(pDX, m_strPin, 4);
}

BOOL CEnablePinDlg::OnInitDialog() {
    CCardCodeDlg::OnInitDialog();
    ShowTries(IDC_CODE_TRIES, QueryCard().nPinRetry);
    return TRUE;
}

void CEnablePinDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (!CheckCode(this, m_strPin, 4, kShortPin)) return;
    // m_nMode must be set before the dialog runs. The word serves both messages: "enable" gives
    // "PIN is enabled" and "PIN enable is failed".
    const char* pszWord = m_nMode ? "enable" : "disable";
    CString s;
    if (SetPinEnable(m_strPin, m_nMode)) {
        s.Format("PIN is %sd", pszWord);
        MessageBox(s, nullptr, MB_OK);
        Finish(CODE_ACCEPTED);
        return;
    }
    if (QueryCard().nPinRetry <= 0) {
        MessageBox(kBlocked, nullptr, MB_OK);
    } else {
        s.Format("PIN %s is failed", pszWord);
        MessageBox(s, nullptr, MB_OK);
    }
    // Unlike PIN and PUK entry, one failed attempt closes the dialog. A blocked card is told only
    // by the message; the result is CODE_CANCELLED either way.
    Finish(CODE_CANCELLED);
}

// ---- PIN change -----------------------------------------------------------------------------

CPinChangeDlg::CPinChangeDlg(CWnd* pParent) : CDialogEx(IDD_PIN_CHANGE, pParent) {}

void CPinChangeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_CODE_EDIT, m_strOldPin);
    DDV_MaxChars(pDX, m_strOldPin, 4);
    // In this template IDC_CODE_TRIES is the edit for the new PIN; the tries count is shown in
    // IDC_CODE_TRIES2.
    DDX_Text(pDX, IDC_CODE_TRIES, m_strNewPin);
    DDV_MaxChars(pDX, m_strNewPin, 4);
    DDX_Text(pDX, IDC_CODE_NEW, m_strConfirmPin);
    DDV_MaxChars(pDX, m_strConfirmPin, 4);
}

BOOL CPinChangeDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetDlgItemInt(IDC_CODE_TRIES2, static_cast<UINT>(QueryCard().nPinRetry), TRUE);
    return TRUE;
}

void CPinChangeDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    // Evaluation stops at the first bad code, so one press of OK shows one message at most, in the
    // order old, new, confirmation.
    if (!CheckCode(this, m_strOldPin, 4, kShortPin) ||
        !CheckCode(this, m_strNewPin, 4, kShortPin) ||
        !CheckCode(this, m_strConfirmPin, 4, kShortPin))
        return;
    // Compared before the card is asked, so a mistyped confirmation leaves the dialog open and the
    // card untouched.
    if (m_strNewPin != m_strConfirmPin) {
        MessageBox("Your new pincode and confirmation code are not identical", nullptr, MB_OK);
        return;
    }
    if (ChangePin(m_strOldPin, m_strNewPin)) {
        MessageBox("Pincode changed", nullptr, MB_OK);
    } else {
        __UIMStatus st = QueryCard();
        MessageBox(st.nPinRetry > 0 && st.nPinEnabled ? "Pincode change failed" : kBlocked, nullptr,
                   MB_OK);
    }
    // Closes after success and failure alike; another attempt means opening the dialog again. This
    // class does not derive from CCardCodeDlg, so it calls RemoveOpenWindow itself here and in
    // OnCancel.
    RemoveOpenWindow(this);
    CDialogEx::OnOK();
}

void CPinChangeDlg::OnCancel() {
    RemoveOpenWindow(this);
    CDialogEx::OnCancel();
}
