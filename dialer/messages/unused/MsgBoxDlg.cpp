// The older message box: lists the entries of g_MsgBoxList by kind and search, opens them
// in the viewer and exports them to a text file.
#include "messages/unused/MsgBoxDlg.h"

#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "messages/MsgBoxFile.h"
#include "res/resource.h"
#include "res/resource_messages.h"
#include "ui/GlobalStrings.h"
#include "ui/SkinDraw.h"

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/ui/shell.h"
#include "plat/whole_file.h"

#include <cerrno>

#include <cstdio>
#include <cstring>

namespace {

// Shared by the brush and the text background in OnCtlColor; different values would leave patches
// behind the labels.
constexpr COLORREF kGray = RGB(216, 216, 216);
// Size of both the window and the skin drawn in OnPaint, so the two have to change together.
constexpr int kWidth = 400;
constexpr int kHeight = 314;

// Block of one row in the text export (code page 949).
constexpr char kExportRule[] = "*--------------------------------------------------------*\r\n\r\n";
// ExportText puts these three labels before columns 0, 1 and 2 of a row. They are written as byte
// escapes so that the exported bytes do not depend on the encoding of the source.
constexpr char kExportDate[] = "\xb3\xaf         \xc2\xa5 : ";
constexpr char kExportName[] = "\xc0\xcc \xb8\xa7 / \xb9\xf8 \xc8\xa3 : ";
constexpr char kExportText[] = "\xb8\xde\xbd\xc3\xc1\xf6   \xb3\xbb\xbf\xeb : \r\n";
constexpr char kUntitled[] = "\xc1\xa6\xb8\xf1\xbe\xf8\xc0\xbd";

// A fixed-size field up to its terminator (or its end).
CString Fixed(const char* p, std::size_t n) {
    return CString(std::string(p, ::strnlen(p, n)));
}

// The same string is the first entry of the field list, so Search can recognise that choice by its
// text.
const CString& FieldDate() {
    return g_strLang57477[0];
}

} // namespace

// The close button has no entry here because its id is IDCANCEL, which CDialog handles by ending
// the dialog.
BEGIN_MESSAGE_MAP(CMsgBoxDlg, CDialog)
ON_BN_CLICKED(IDC_OLDBOX_SENT, OnViewSent)
ON_BN_CLICKED(IDC_OLDBOX_RECEIVED, OnViewReceived)
ON_BN_CLICKED(IDC_OLDBOX_ALL, OnViewAll)
ON_BN_CLICKED(IDC_OLDBOX_SELECT_ALL, OnSelectAll)
ON_BN_CLICKED(IDC_OLDBOX_FIND, OnFind)
ON_BN_CLICKED(IDC_OLDBOX_DELETE_SELECTED, OnListAll)
ON_BN_CLICKED(IDC_OLDBOX_DELETE_ALL, OnDeleteAll)
ON_BN_CLICKED(IDC_OLDBOX_TO_FILE, OnToFile)
ON_COMMAND(IDC_OLDBOX_OPEN, OnOpenRow)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMsgBoxDlg::CMsgBoxDlg(CWnd* pParent) : CDialog(IDD_OLDMSGBOX, pParent), m_Viewer(this) {}

CMsgBoxDlg::~CMsgBoxDlg() = default;

// Builds the controls in code and fills the list at the end. The tooltip has to exist before the
// first button, since the helper below registers each button with it; the list needs its columns
// before LoadList adds rows.
BOOL CMsgBoxDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowPos(nullptr, 200, 200, kWidth, kHeight, SWP_NOZORDER);
    // The size is in tenths of a point, so 90 is a 9-point font.
    m_font.CreatePointFont(90, "\xb1\xbc\xb8\xb2\xc3\xbc");
    m_brGray.CreateSolidBrush(kGray);
    m_ToolTip.Create(this);
    m_ToolTip.Activate(TRUE);

    // Creates one bitmap button with its tooltip. The same picture serves the normal, focused and
    // disabled states, and bmpDown the pressed one. BS_OWNERDRAW is required, as CBitmapButton
    // draws itself.
    auto button = [this](CBitmapButton& b, LPCSTR text, const CRect& rc, UINT id, UINT bmp,
                         UINT bmpDown, UINT tip) {
        b.Create(text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, this, id);
        b.LoadBitmaps(bmp, bmpDown, bmp, bmp);
        m_ToolTip.AddTool(&b, LoadResString(tip));
    };
    button(m_btnClose, "\xb4\xdd\xb1\xe2", CRect(378, 5, 391, 18), IDCANCEL, IDB_CLOSE,
           IDB_CLOSE_DOWN, IDS_TIP_CLOSE);
    m_chkSelectAll.Create("\xc0\xfc\xc3\xbc\xbc\xb1\xc5\xc3",
                          WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_FLAT, CRect(14, 30, 27, 43),
                          this, IDC_OLDBOX_SELECT_ALL);
    m_stSelectAll.Create(g_strLang57379[0], WS_CHILD | WS_VISIBLE, CRect(29, 31, 110, 43), this,
                         IDC_OLDBOX_SELECT_LABEL);
    const char* views[] = {"\xba\xb8\xb3\xbd", "\xb9\xde\xc0\xba", "All"};
    const UINT viewIds[] = {IDC_OLDBOX_SENT, IDC_OLDBOX_RECEIVED, IDC_OLDBOX_ALL};
    // WS_GROUP on the first button alone makes the three one group. The left edges are 220, 275
    // and 330; the last button is wider and ends at 390. BS_RADIOBUTTON does not move the mark by
    // itself, so ChooseView sets it.
    for (int i = 0; i < 3; ++i)
        m_radioView[i].Create(views[i], WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON | (i ? 0 : WS_GROUP),
                              CRect(220 + 55 * i, 27, i == 2 ? 390 : 270 + 55 * i, 47), this,
                              viewIds[i]);
    // Matches the initial m_strView, "S"; the two must agree for the first LoadList.
    m_radioView[0].SetCheck(BST_CHECKED);

    m_List.m_nListKind = 0;
    m_List.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                  CRect(10, 50, 390, 260), this, IDC_OLDBOX_LIST);
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // This box's own six columns in place of the message layout: date, name or number,
    // content, status, and the key and kind kept out of sight.
    while (m_List.DeleteColumn(0)) {
    }
    // The order is relied on elsewhere: OnOpenRow reads columns 1, 2 and 4, and ExportText reads 0
    // to 2 and 4. The last two have width 0 and carry data for the code, not for the user.
    const struct {
        CString heading;
        int width;
    } columns[] = {{LoadResString(IDS_LIST_DATE_TIME), 140},
                   {g_strLang57477[0], 75},
                   {g_strLang57377[0], 95},
                   {"", 50},
                   {"", 0},
                   {"", 0}};
    for (int i = 0; i < 6; ++i)
        m_List.InsertColumn(i, columns[i].heading, LVCFMT_LEFT, columns[i].width);

    // The height of a combo box rectangle includes its dropped list, hence 90 pixels for a
    // one-line control.
    m_comboField.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                        CRect(10, 270, 100, 360), this, IDC_OLDBOX_FIELD);
    // Search compares the chosen text with these same strings, so an entry added here also needs a
    // branch there.
    m_comboField.AddString(g_strLang57477[0]);
    m_comboField.AddString(g_strLang57376[0]);
    m_comboField.AddString(g_strLang57377[0]);
    m_comboField.SetCurSel(0);
    m_editSearch.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                        CRect(105, 269, 195, 289), this, IDC_OLDBOX_SEARCH);
    button(m_btnFind, "\xc3\xa3\xb1\xe2", CRect(200, 269, 229, 289), IDC_OLDBOX_FIND, IDB_FIND,
           IDB_FIND_DOWN, IDS_TIP_FIND);
    button(m_btnDeleteAll, "\xc0\xfc\xc3\xbc\xbb\xe8\xc1\xa6", CRect(240, 268, 290, 290),
           IDC_OLDBOX_DELETE_ALL, IDB_VIEW_DELETE, IDB_VIEW_DELETE_DOWN, IDS_TIP_DELETE_ALL);
    button(m_btnDeleteSelected, "\xbc\xb1\xc5\xc3\xbb\xe8\xc1\xa6", CRect(295, 268, 345, 290),
           IDC_OLDBOX_DELETE_SELECTED, IDB_OLDBOX_DELETE_SELECTED, IDB_OLDBOX_DELETE_SELECTED_DOWN,
           IDS_TIP_DELETE_SELECTED);
    button(m_btnToFile, "\xc6\xc4\xc0\xcf\xb7\xce...", CRect(350, 268, 390, 290),
           IDC_OLDBOX_TO_FILE, IDB_OLDBOX_TO_FILE, IDB_OLDBOX_TO_FILE_DOWN, IDS_TIP_TO_FILE);

    // A font can be set only on a control that has its window, so this comes after the creation of
    // those listed.
    for (CWnd* w : {static_cast<CWnd*>(&m_chkSelectAll), static_cast<CWnd*>(&m_stSelectAll),
                    static_cast<CWnd*>(&m_radioView[0]), static_cast<CWnd*>(&m_radioView[1]),
                    static_cast<CWnd*>(&m_radioView[2]), static_cast<CWnd*>(&m_comboField),
                    static_cast<CWnd*>(&m_editSearch), static_cast<CWnd*>(&m_List)})
        w->SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
    LoadList();
    return TRUE;
}

BOOL CMsgBoxDlg::PreTranslateMessage(MSG* pMsg) {
    // The tooltip sees mouse messages only when they are relayed to it. This goes before the base
    // call, which may consume the message. The window test covers messages that arrive before
    // OnInitDialog has created the tooltip.
    if (m_ToolTip.m_hWnd) m_ToolTip.Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    return CDialog::PreTranslateMessage(pMsg);
}

// View "A" takes an entry with any non-empty kind; the other views need an exact match. An "R"
// entry passes in views "R" and "A" but not in "S".
static bool KindInView(const MsgBoxItem& item, const CString& strView) {
    const CString kind = Fixed(item.szKind, sizeof item.szKind);
    return kind == strView || (strView == "A" && !kind.IsEmpty());
}

// Adds one entry as a row. The key is the first argument here, although OnOpenRow and ExportText
// read it back from column 4. A status text is given for kind "S" alone; other kinds leave it
// empty.
void CMsgBoxDlg::AddEntryRow(const MsgBoxItem& item) {
    CString status;
    if (Fixed(item.szKind, sizeof item.szKind) == "S")
        status = LoadResString(item.nStatus == 1 ? 57389 : 57390);
    m_List.AddMessageItem(Fixed(item.szKey, sizeof item.szKey),
                          Fixed(item.szDateTime, sizeof item.szDateTime), item.strName,
                          item.strContent, status, Fixed(item.szKind, sizeof item.szKind));
}

// Refills the list from g_MsgBoxList for the current view, so m_strView must be set before the
// call. Rows are made anew, and ticks on the old ones are lost.
void CMsgBoxDlg::LoadList() {
    m_List.DeleteAllItems();
    // Changes the shared setting itself, not a copy. The names are then looked for in the text
    // without hyphens: recipient "555-0100" becomes "5550100", which matches an entry named
    // "5550100" but not one named "555-0100".
    g_Config.m_strRecipient.Remove('-');
    POSITION pos = g_MsgBoxList.GetHeadPosition();
    while (pos) {
        const MsgBoxItem& item = g_MsgBoxList.GetNext(pos);
        // A standalone box takes entries of any name; otherwise the entry's name must occur
        // somewhere in the recipient text.
        const bool bPass =
            g_Config.m_bMsgBoxStandalone == 1 || g_Config.m_strRecipient.Find(item.strName) >= 0;
        if (bPass && KindInView(item, m_strView)) AddEntryRow(item);
    }
}

// Brings the rows, the flag and the label into line with the check box. Setting the box from code
// sends no click, so code that changes it has to call this afterwards.
void CMsgBoxDlg::ApplySelectAll() {
    m_bSelectAll = m_chkSelectAll.m_hWnd && m_chkSelectAll.GetCheck() == BST_CHECKED;
    for (int i = 0; i < m_List.GetItemCount(); ++i)
        m_List.SetCheck(i, m_bSelectAll);
    if (m_stSelectAll.m_hWnd)
        m_stSelectAll.SetWindowText(m_bSelectAll ? g_strLang57379[1] : g_strLang57379[0]);
}

// Changes the view. nIndex must be 0 to 2, as it indexes the table below without a test.
void CMsgBoxDlg::ChooseView(int nIndex) {
    if (m_chkSelectAll.m_hWnd) m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ApplySelectAll();
    for (int i = 0; i < 3; ++i)
        if (m_radioView[i].m_hWnd)
            m_radioView[i].SetCheck(i == nIndex ? BST_CHECKED : BST_UNCHECKED);
    // In the order of m_radioView, so that one index serves both the buttons and the kinds.
    static const char* const views[] = {"S", "R", "A"};
    m_strView = views[nIndex];
    LoadList();
}

void CMsgBoxDlg::OnViewSent() {
    ChooseView(0);
}
void CMsgBoxDlg::OnViewReceived() {
    ChooseView(1);
}
void CMsgBoxDlg::OnViewAll() {
    ChooseView(2);
}
void CMsgBoxDlg::OnSelectAll() {
    ApplySelectAll();
}
void CMsgBoxDlg::OnFind() {
    Search();
}

// Lists the entries that contain the search text in the chosen field, within the current view.
// Unlike LoadList it does not compare names with the recipients, so it can list entries that
// LoadList left out.
void CMsgBoxDlg::Search() {
    if (m_chkSelectAll.m_hWnd) m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ApplySelectAll();
    CString strField, strText;
    if (m_comboField.m_hWnd) m_comboField.GetWindowText(strField);
    if (m_editSearch.m_hWnd) m_editSearch.GetWindowText(strText);
    m_List.DeleteAllItems();
    POSITION pos = g_MsgBoxList.GetHeadPosition();
    while (pos) {
        const MsgBoxItem& item = g_MsgBoxList.GetNext(pos);
        if (!KindInView(item, m_strView) && m_strView != "A") continue;
        // When m_bShowAll is set, the field and text are not looked at and the view alone decides.
        bool bList = m_bShowAll != 0;
        if (!bList) {
            CString field;
            bool bChosen = true;
            if (strField == FieldDate()) {
                field = Fixed(item.szDateTime, sizeof item.szDateTime);
                // Reduces the date to its first eight characters without hyphens: "2024-05-17
                // 10:20" becomes "20240517". A search for "202405" finds it, while "2024-05" does
                // not.
                field.Remove('-');
                field = field.Left(8);
            } else if (strField == g_strLang57376[0]) {
                field = item.strName;
            } else if (strField == g_strLang57377[0]) {
                field = item.strContent;
            } else {
                // A field text that fits none of the three choices lists nothing, whatever the
                // search text is.
                bChosen = false;
            }
            bList = bChosen && field.Find(strText) >= 0;
        }
        if (bList) AddEntryRow(item);
    }
}

void CMsgBoxDlg::OnListAll() {
    if (m_chkSelectAll.m_hWnd) m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ApplySelectAll();
    // Raised just for this call: left set, it would make later searches ignore their text.
    m_bShowAll = 1;
    Search();
    m_bShowAll = 0;
}

// Opens the row that is selected, which is separate from the ticks; with several selected, the
// first one is taken.
void CMsgBoxDlg::OnOpenRow() {
    const int nRow = m_List.GetNextItem(-1, LVNI_SELECTED);
    if (nRow < 0) {
        MessageBox(LoadResString(IDS_OLDBOX_NO_SELECTION), nullptr, MB_OK);
        return;
    }
    m_Viewer.m_strNumber = m_List.GetItemText(nRow, 1);
    m_Viewer.m_strContent = m_List.GetItemText(nRow, 2);
    // Stored before DoModal, which returns only when the viewer closes, so the key is in place for
    // DeleteOpenedEntry while the viewer is open.
    m_strOpenedKey = m_List.GetItemText(nRow, 4);
    m_bOpened = 1;
    m_Viewer.DoModal();
}

void CMsgBoxDlg::OnDeleteAll() {}

// Needs the key that OnOpenRow stored. The rows on display are not refreshed here.
BOOL CMsgBoxDlg::DeleteOpenedEntry() {
    return DeleteMessageEntry(m_MsgBoxTrans, m_strOpenedKey.Str().c_str());
}

// Goes over the rows twice, because whether any row is ticked must be known before the first block
// is written. Of five rows with two ticked, two blocks result; with none ticked, five. An empty
// list gives an empty text. The ticked keys are left in m_strCheckedKeys as "k1;k2;".
std::string CMsgBoxDlg::ExportText() {
    m_strCheckedKeys.Empty();
    bool bAnyTicked = false;
    for (int i = 0; i < m_List.GetItemCount(); ++i)
        if (m_List.GetCheck(i)) {
            m_strCheckedKeys += m_List.GetItemText(i, 4) + ";";
            bAnyTicked = true;
        }
    std::string out;
    for (int i = 0; i < m_List.GetItemCount(); ++i) {
        if (bAnyTicked && !m_List.GetCheck(i)) continue;
        // A null entry stands for the next column of the row. The three nulls therefore take the
        // date, the name and the content, in the order of the labels before them.
        const char* parts[] = {kExportRule, kExportDate, nullptr,     "\r\n",  kExportName,
                               nullptr,     "\r\n",      kExportText, nullptr, "\r\n\r\n"};
        int column = 0;
        for (const char* part : parts) {
            if (part)
                out.append(part);
            else
                out.append(m_List.GetItemText(i, column++).Str());
        }
    }
    return out;
}

BOOL CMsgBoxDlg::ExportToFile() {
    const std::string text = ExportText();
    char szFile[MAX_PATH] = {};
    // The buffer works both ways: it offers a default name to the dialog and receives the chosen
    // path.
    std::snprintf(szFile, sizeof szFile, "%s", kUntitled);
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    // Pairs of a label and a pattern, each ended by a zero byte; the extra zero at the end closes
    // the list.
    ofn.lpstrFilter = "TEXT File (*.txt)\0*.txt\0All Files (*.*)\0*.*\0\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    ofn.lpstrDefExt = "log";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileName(&ofn)) return FALSE;
    const std::string path = plat::ToHostPath(szFile);
    if (plat::WriteWholeFile(path, text, plat::UmaskedFileMode())) return TRUE;
    // errno is read right after the failed write, before another call can change it, and is passed
    // on as the last error for OnToFile.
    SetLastError(plat::Win32FromErrno(errno, path));
    return FALSE;
}

void CMsgBoxDlg::OnToFile() {
    // ExportToFile returns FALSE on Cancel too. Clearing the last error first lets the test below
    // tell a failed write from a cancelled dialog, where an older error would otherwise bring up
    // the message.
    SetLastError(ERROR_SUCCESS);
    if (!ExportToFile() && GetLastError() != ERROR_SUCCESS)
        MessageBox("The messages could not be written to the file.", nullptr, MB_OK | MB_ICONERROR);
}

void CMsgBoxDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rcSkin(0, 0, kWidth, kHeight);
    // The skin covers the whole window, so it is drawn first and the title strip goes over its top
    // left corner.
    DrawBitmap(&dc, IDB_OLDBOX_SKIN, rcSkin, CPoint(0, 0), SRCCOPY);
    CRect rcTitle(0, 0, 160, 22);
    DrawBitmap(&dc, IDB_TITLE_STRIP, rcTitle, CPoint(0, 0), SRCCOPY);
}

LRESULT CMsgBoxDlg::OnNcHitTest(CPoint point) {
    const LRESULT hit = CDialog::OnNcHitTest(point);
    // Reporting the client area as the caption lets the user drag the window by its background.
    // Child controls get their own hit tests and still take clicks.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// Gives the radio buttons, the check box and its label a grey background; other controls keep what
// the base class chose. Both the text background and the brush are needed, one behind the letters
// and one for the rest. The brush is a member because the system uses it after the return.
HBRUSH CMsgBoxDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_OLDBOX_SENT || id == IDC_OLDBOX_RECEIVED || id == IDC_OLDBOX_ALL ||
        id == IDC_OLDBOX_SELECT_ALL || id == IDC_OLDBOX_SELECT_LABEL) {
        pDC->SetBkColor(kGray);
        return static_cast<HBRUSH>(m_brGray.GetSafeHandle());
    }
    return hbr;
}

// The brush is released here and not earlier, since OnCtlColor hands it out while the window
// exists.
void CMsgBoxDlg::OnDestroy() {
    CDialog::OnDestroy();
    m_brGray.DeleteObject();
}
