// CDialog and dialog data exchange.
#include "plat/ui/cwnd.h"

#include "plat/msgbox.h"
#include "platform/src/ui/window_order.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOKCommand)
ON_COMMAND(IDCANCEL, OnCancelCommand)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
// The number travels inside the pointer, so m_lpszTemplateName may hold an id and must not be read
// as text without checking.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCE(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent) {
}
CDialog::CDialog(LPCSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

namespace {
// Called from the creation hook, which ties the C++ object to the window before the create call
// returns, so messages sent during creation can already reach the object's handlers.
void AttachNew(CWnd* self, HWND h, WNDPROC* super) {
    self->Attach(h);
    auto old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // If AfxWndProc was already installed, *super stays as it is; storing it there would make the
    // procedure forward to itself.
    if (old != &AfxWndProc) *super = old;
}
} // namespace

// The owner is the parent given, else the application's main window; it is disabled for
// the run and enabled again before the dialog is destroyed (only if this run disabled it).
INT_PTR CDialog::DoModal() {
    if (m_bModal && m_hWnd) return -1; // already running: no second loop inside the first
    HWND owner = nullptr;
    GetSafeOwner(m_pParentWnd, &owner);
    bool enableOwner = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }
    m_bModal = true;
    // This stays the result if creation fails or nobody calls EndDialog. It also overwrites
    // anything an EndDialog call stored before the run.
    m_nModalResult = -1;
    plat::HookNextWindowCreate([this](HWND h) { AttachNew(this, h, &m_pfnSuper); });
    HWND h =
        plat::CreateDialogFromTemplate(AfxGetResourceHandle(), m_lpszTemplateName, owner, true);
    // Clears the hook in case no window was created; otherwise the next unrelated window would be
    // attached to this object.
    plat::HookNextWindowCreate(nullptr);
    // Reached when there is no owner or the owner was already disabled. A dialog that ended itself
    // during creation is left alone.
    if (h && !enableOwner && !plat::DialogEnded(h) && ::IsWindowEnabled(h)) {
        // An owner that a running modal window disables: the dialog belongs to that window,
        // as a box does, and stays above it. One that opened itself disabled (behind another,
        // waiting for nothing) stays the owner's.
        HWND running = plat::ui::ModalOwnerFor(owner);
        if (running && running != owner) {
            ::SetWindowLongPtrA(h, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(running));
            owner = running;
            if (::IsWindowEnabled(owner)) {
                ::EnableWindow(owner, FALSE);
                enableOwner = true;
            }
        }
    }
    // EndDialog may have been called while WM_INITDIALOG was handled; the loop is then skipped and
    // m_nModalResult already holds the answer.
    if (h && !plat::DialogEnded(h))
        plat::RunModalLoop(
            h, nullptr, [](MSG& m) { return AfxPreTranslateMessage(&m) != FALSE; }, false);
    if (h && ::IsWindow(h)) ::ShowWindow(h, SW_HIDE);
    // The owner must be enabled before it is activated and before the dialog goes, since a
    // disabled window cannot take over and activation would pass to some other window.
    if (enableOwner) ::EnableWindow(owner, TRUE);
    if (owner && h && ::GetActiveWindow() == h) ::SetActiveWindow(owner);
    if (h && ::IsWindow(h)) ::DestroyWindow(h);
    m_bModal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    return Create(MAKEINTRESOURCE(templateId), parent);
}

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
    // Kept because OnInitDialog, which runs inside the create call, looks up the initial list data
    // by this name.
    m_lpszTemplateName = templateName;
    // A null parent keeps the one given to the constructor.
    if (parent) m_pParentWnd = parent;
    plat::HookNextWindowCreate([this](HWND h) { AttachNew(this, h, &m_pfnSuper); });
    HWND h = plat::CreateDialogFromTemplate(AfxGetResourceHandle(), templateName,
                                            m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, false);
    plat::HookNextWindowCreate(nullptr);
    return h != nullptr;
}

void CDialog::EndDialog(int result) {
    // Stored first because DoModal returns this member, not the value passed to the window call.
    // Without a window only the result is recorded.
    m_nModalResult = result;
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    // The result answers WM_INITDIALOG: TRUE lets the dialog manager set the initial focus, FALSE
    // says the handler has set it.
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // The lists are filled before UpdateData so that an index or string being loaded finds its
    // entry. Bad list data ends the dialog with -1.
    if (m_lpszTemplateName && !ExecuteDlgInit(m_lpszTemplateName)) {
        EndDialog(-1);
        return FALSE;
    }
    UpdateData(FALSE);
    return TRUE;
}

// Fills combo and list boxes from the template's RT_DLGINIT resource. Each record is a 16-bit
// control id, a 16-bit message, a 32-bit length and that many bytes, all little-endian; an id of 0
// ends the list. A template without such a resource counts as success.
BOOL CWnd::ExecuteDlgInit(LPCSTR templateName) {
    HMODULE module = AfxGetResourceHandle();
    HRSRC res = ::FindResourceA(module, templateName, RT_DLGINIT);
    if (!res) return TRUE;
    auto* p = static_cast<const BYTE*>(::LockResource(::LoadResource(module, res)));
    DWORD size = ::SizeofResource(module, res);
    if (!p) return TRUE;
    auto word = [&](DWORD at) { return static_cast<WORD>(p[at] | (p[at + 1] << 8)); };
    DWORD at = 0;
    // Data that runs out between records, without a closing 0, is accepted as well.
    while (at + 2 <= size) {
        WORD id = word(at);
        if (id == 0) return TRUE;
        if (at + 8 > size) return FALSE;
        WORD msg = word(at + 2);
        DWORD len = word(at + 4) | (static_cast<DWORD>(word(at + 6)) << 16);
        at += 8;
        // The header check keeps at within size, so this subtraction cannot wrap, whereas at + len
        // could for a huge length.
        if (len > size - at) return FALSE;
        std::string text(reinterpret_cast<const char*>(p + at), len);
        at += len;
        // For "AB" stored with length 3 the string shrinks from 3 to 2.
        text.resize(std::strlen(text.c_str())); // the data ends with its terminator
        // Messages as the resource editors write them: the 16-bit numbers of the add-string
        // messages.
        UINT add = msg == 0x0403 || msg == CB_ADDSTRING   ? CB_ADDSTRING
                   : msg == 0x0401 || msg == LB_ADDSTRING ? LB_ADDSTRING
                                                          : 0;
        if (!add) return FALSE;
        HWND ctl = ::GetDlgItem(m_hWnd, id);
        if (!ctl) return FALSE;
        // Both error codes, CB_ERR (-1) and CB_ERRSPACE (-2), are negative, as are their list box
        // twins.
        if (static_cast<LRESULT>(
                ::SendMessageA(ctl, add, 0, reinterpret_cast<LPARAM>(text.c_str()))) < 0)
            return FALSE;
    }
    return TRUE;
}

void CDialog::OnOK() {
    // A failed validation has already told the user, so the dialog just stays open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
// The message map enters here and goes on to OnOK, the same step a direct caller uses;
// OnCancelCommand does likewise.
void CDialog::OnOKCommand() {
    OnOK();
}
void CDialog::OnCancelCommand() {
    OnCancel();
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    // Keys for windows outside this dialog are left to others. For its own, IsDialogMessageA
    // handles Tab, arrows, Enter and Escape, and TRUE means the message must not be dispatched
    // again.
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

void CDialog::NextDlgCtrl() const {
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}
void CDialog::PrevDlgCtrl() const {
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}
void CDialog::GotoDlgCtrl(CWnd* ctl) {
    // The last argument 1 marks the first as a window handle. With 0, as in NextDlgCtrl and
    // PrevDlgCtrl, it is a direction: 0 forward, 1 back.
    if (ctl) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ctl->m_hWnd), 1);
}
void CDialog::SetDefID(UINT id) {
    ::SendMessageA(m_hWnd, DM_SETDEFID, id, 0);
}
DWORD CDialog::GetDefID() const {
    // The id is in the low word; the high word holds DC_HASDEFID when there is a default button.
    return static_cast<DWORD>(::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0));
}
void CDialog::MapDialogRect(LPRECT rect) const {
    ::MapDialogRect(m_hWnd, rect);
}

// ---- data exchange ----------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // Remembered for Fail and DDV_MaxChars, which act on the control prepared last. A DDV call
    // must therefore directly follow the DDX call of its field.
    m_idLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}
HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND h = PrepareCtrl(id);
    // Set after PrepareCtrl, which clears it.
    m_bEditLastControl = TRUE;
    return h;
}
void CDataExchange::Fail() {
    // Puts the user back on the offending field, with its text selected if it is an edit. The
    // exception then leaves the whole exchange, so code after a Fail call does not run.
    if (m_bSaveAndValidate && m_idLastControl) {
        ::SetFocus(m_idLastControl);
        if (m_bEditLastControl) ::SendMessageA(m_idLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

namespace {
CString TextOf(HWND h) {
    if (!h) return CString();
    CString s;
    CWnd::FromHandle(h)->GetWindowText(s);
    return s;
}
// Moves a whole number between value and an edit field. When saving, " 42 " gives 42, while "12a",
// an empty field, or "-1" for an unsigned target shows a message and fails.
template <class T> void NumberText(CDataExchange* dx, int id, T& value, bool isSigned) {
    HWND h = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        std::string s = isSigned ? std::to_string(static_cast<long long>(value))
                                 : std::to_string(static_cast<unsigned long long>(value));
        ::SetWindowTextA(h, s.c_str());
        return;
    }
    CString s = TextOf(h);
    const char* p = s;
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    long long v = std::strtoll(p, &end, 10);
    while (end && *end == ' ')
        ++end;
    // end == p means that no digits were read; a character left at end means that something other
    // than spaces follows the number.
    if (end == p || (end && *end) || (!isSigned && v < 0)) {
        AfxMessageBox(isSigned ? "Please enter an integer." : "Please enter a positive integer.",
                      MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
    value = static_cast<T>(v);
}
} // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // The exchange runs many times but a control is subclassed once; later passes stop here.
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (!h || !control.SubclassWindow(h)) AfxThrowUserException(); // a template without the control
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = TextOf(h);
    else
        ::SetWindowTextA(h, value);
}
void DDX_Text(CDataExchange* dx, int id, int& value) {
    NumberText(dx, id, value, true);
}
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    NumberText(dx, id, value, false);
}
void DDX_Text(CDataExchange* dx, int id, long& value) {
    NumberText(dx, id, value, true);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// value = index of the checked button in the group that starts at id (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND c = h; c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        // The first button carries WS_GROUP itself, hence the test c != h; the next window with
        // that style starts another group.
        if (c != h && (::GetWindowLongA(c, GWL_STYLE) & WS_GROUP)) break;
        LRESULT code = ::SendMessageA(c, WM_GETDLGCODE, 0, 0);
        // Other controls inside the group do not advance index: with a radio button, a label and a
        // checked radio button, value becomes 1.
        if (!(code & DLGC_RADIOBUTTON)) continue;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageA(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = TextOf(h);
        return;
    }
    // Searches the whole list, starting before the first entry, for one that begins with the text.
    // If there is none, the text goes into the edit part.
    if (::SendMessageA(h, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value))) == CB_ERR)
        ::SetWindowTextA(h, value);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(h, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// The limit counts bytes, as CString does.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
    if (dx->m_bSaveAndValidate) {
        // Checked when saving; when loading, the limit is handed to the control instead, so that
        // typing stops there.
        if (value.GetLength() > maxChars) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Enter no more than %d characters.", maxChars);
            AfxMessageBox(msg, MB_OK | MB_ICONEXCLAMATION);
            dx->Fail();
        }
        return;
    }
    if (dx->m_idLastControl) {
        char cls[32] = {};
        ::GetClassNameA(dx->m_idLastControl, cls, sizeof cls);
        // A combo box takes its limit through its own message, so the window class decides,
        // compared without regard to case.
        UINT msg = strcasecmp(cls, "ComboBox") == 0 ? CB_LIMITTEXT : EM_LIMITTEXT;
        ::SendMessageA(dx->m_idLastControl, msg, static_cast<WPARAM>(maxChars), 0);
    }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal) {
    // Both bounds are allowed values, and values being loaded are not checked. With 1 and 10,
    // saving 10 passes and 11 fails.
    if (!dx->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    char msg[96];
    std::snprintf(msg, sizeof msg, "Enter an integer between %d and %d.", minVal, maxVal);
    AfxMessageBox(msg, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
}
