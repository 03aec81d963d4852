// The message box: layout, folders, opening, search, deletes and the reload protocol.
// Copy and move between PC and card live in ChildDlgTransfer.cpp.
#include "messages/ChildDlg.h"

#include "engine/AtSmsStore.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "engine/WindowMessages.h"
#include "messages/CardPositions.h"
#include "messages/ReceiveMO.h"
#include "res/resource.h"
#include "res/resource_messages.h"
#include "ui/EZSnake.h"
#include "ui/GlobalStrings.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

#include <algorithm>
#include <cstring>

// Runs the message box, whose kind decides the folders: type 1 shows sent messages (folder 1),
// type 2 the inbox (2) and the card (3). A tab click unchecks the rows, selects the tab and calls
// LoadMessages, which refills the list from the database's g_SmsList or from the card cache
// g_UimSmsList. The card is read on first use, and this flag records that it succeeded. Search
// filters those same cached lists, and the viewer is filled from the columns of a row, so the
// column numbers are shared by all of these steps.
int g_bUimSmsRead = 0;

namespace {
constexpr COLORREF kGray = 0xD8D8D8;
constexpr int kWidth = 550;
constexpr int kHeight = 328;

// Columns of the message layout that the box sizes itself.
constexpr int kDateColumn = 1, kNameColumn = 2, kNumberColumn = 3, kTextColumn = 4;

// Every column shows inside the list at the box's size: the date its whole text, name and
// number what they need, the message text what is left beside a vertical scroll bar.
void FitColumns(CListCtrl& list) {
    list.SetColumnWidth(kDateColumn, 140);
    list.SetColumnWidth(kNameColumn, 70);
    list.SetColumnWidth(kNumberColumn, 110);
    CRect client;
    list.GetClientRect(&client);
    // Adds up all columns but the text, which gets the rest and at least 40 pixels. With a client
    // width of 528, a 17-pixel scroll bar and 340 used, it gets 528 - 17 - 340 = 171. The scroll
    // bar's width is set aside beforehand, so its appearance does not push the columns out of
    // view.
    int used = 0;
    const int columns = list.GetHeaderCtrl()->GetItemCount();
    for (int i = 0; i < columns; ++i)
        if (i != kTextColumn) used += list.GetColumnWidth(i);
    list.SetColumnWidth(kTextColumn,
                        std::max(40, client.Width() - GetSystemMetrics(SM_CXVSCROLL) - used));
}
} // namespace

BEGIN_MESSAGE_MAP(CChildDlg, CDialogEx)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
ON_WM_NCHITTEST()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_BOX_FIND, OnBnClickedFind)
ON_BN_CLICKED(IDC_BOX_SENT_TAB, OnBnClickedOutbox)
ON_BN_CLICKED(IDC_BOX_INBOX_TAB, OnBnClickedInbox)
ON_BN_CLICKED(IDC_BOX_CARD_TAB, OnBnClickedUimBox)
ON_COMMAND(IDC_BOX_VIEW, OnBnClickedView)
ON_BN_CLICKED(IDC_BOX_DELETE, OnBnClickedDelete)
ON_BN_CLICKED(IDC_BOX_DELETE_ALL, OnBnClickedDeleteAll)
ON_BN_CLICKED(IDC_BOX_MOVE, OnBnClickedMoveTo)
ON_BN_CLICKED(IDC_BOX_COPY, OnBnClickedCopyTo)
ON_BN_CLICKED(IDC_BOX_CLOSE, OnBnClickedClose)
ON_MESSAGE(WM_REFRESH_MSGBOX, OnRefreshMsgBox)
END_MESSAGE_MAP()

CChildDlg::CChildDlg(CWnd* pParent) : CDialogEx(IDD_CHILDDLG, pParent), m_Viewer(nullptr) {}

CChildDlg::~CChildDlg() = default;

BOOL CChildDlg::Create(CWnd* pParent) {
    return CDialog::Create(IDD_CHILDDLG, pParent);
}

// The controls are created in OnInitDialog, so there is nothing to bind here and UpdateData moves
// no values.
void CChildDlg::DoDataExchange(CDataExchange*) {}

// Both timers work as one-shots: each is killed on entry, and the slide timer is set again while
// steps remain.
void CChildDlg::OnTimer(UINT_PTR nIDEvent) {
    // The slide runs along the right edge of the main window.
    CRect rcMain(0, 0, 0, 0);
    if (CWnd* pParent = GetParent()) pParent->GetWindowRect(&rcMain);
    if (nIDEvent == kSlideTimer) {
        KillTimer(kSlideTimer);
        const int nStep = m_nSlideWidth / kSlideSteps;
        if (m_nSlideStep * nStep <= m_nSlideWidth) {
            // An expanded box is being retracted and is placed behind its parent; otherwise it is
            // shown beside the main window.
            if (g_Config.m_bMsgBoxExpanded) {
                SetWindowPos(GetParent(), rcMain.right, rcMain.top, m_nSlideWidth, m_nSlideHeight,
                             SWP_NOACTIVATE);
            } else {
                SetWindowPos(nullptr, rcMain.right, rcMain.top, m_nSlideWidth, m_nSlideHeight,
                             SWP_NOZORDER | SWP_SHOWWINDOW);
            }
            ++m_nSlideStep;
            // A width below kSlideSteps gives a step of 0. The condition above would then hold
            // forever, so the timer is not set again.
            if (nStep > 0) SetTimer(kSlideTimer, 10);
        }
        // Retracting ends by hiding the window once the counted steps cover its width.
        if (g_Config.m_bMsgBoxExpanded && m_nSlideStep * nStep >= m_nSlideWidth)
            ShowWindow(SW_HIDE);
    } else if (nIDEvent == kReloadTimer) {
        KillTimer(kReloadTimer);
        // Just the inbox kind reloads; the sent box ignores this timer.
        if (m_nMsgBoxType != 2) return;
        EnableControls(FALSE);
        OnBnClickedInbox();
        EnableControls(TRUE);
    }
}

// The window must exist before its bitmaps load, and m_ToolTip must have been created before the
// first button is added to it.
void CChildDlg::CreateBitmapButton(CBitmapButton& btn, UINT nID, LPCSTR pszText, const RECT& rc,
                                   UINT b1, UINT b2, UINT b3, UINT b4, LPCSTR pszTip) {
    btn.Create(pszText, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, this, nID);
    btn.LoadBitmaps(b1, b2, b3, b4);
    m_ToolTip.AddTool(&btn, pszTip);
}

// Builds all controls by code, then loads the first folder. m_nMsgBoxType must be set before the
// dialog is created, because it decides which buttons exist and which folder opens.
BOOL CChildDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetWindowText(kMessageBoxCaption);
    GetWindowText(m_strTitle);
    SetWindowPos(nullptr, 200, 200, kWidth, kHeight, SWP_NOZORDER);
    m_font.CreatePointFont(90, "Vernada");
    m_ToolTip.Create(this);
    m_ToolTip.Activate(TRUE);

    CreateBitmapButton(m_btnClose, IDC_BOX_CLOSE, "CLOSE", CRect(530, 5, 543, 18), IDB_CLOSE,
                       IDB_CLOSE_DOWN, IDB_CLOSE, IDB_CLOSE, LoadResString(IDS_TIP_CLOSE));
    m_brGray.CreateSolidBrush(kGray);

    const CString selectAll = g_strLang57379[0];
    m_chkSelectAll.Create(selectAll, WS_CHILD | BS_AUTOCHECKBOX | BS_FLAT, CRect(14, 30, 27, 43),
                          this, IDC_BOX_SELECT_ALL);
    m_stSelectAll.Create(selectAll, WS_CHILD, CRect(29, 31, 80, 43), this, IDC_BOX_SELECT_LABEL);
    // Hidden, yet still in use: ClearRowChecks copies this box's state to the rows.
    m_chkSelectAll.ShowWindow(SW_HIDE);
    m_stSelectAll.ShowWindow(SW_HIDE);

    const bool chinese = g_Config.m_strLangFile == "LangChn.lng";
    const DWORD tabStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | BS_PUSHLIKE;
    // WS_GROUP on the first tab starts the radio group, so a click on one tab releases the others.
    m_btnFolder[0].Create(LoadResString(IDS_TAB_SEND), tabStyle | WS_GROUP,
                          chinese ? CRect(175, 27, 245, 47) : CRect(150, 27, 250, 47), this,
                          IDC_BOX_SENT_TAB);
    m_btnFolder[1].Create(LoadResString(IDS_TAB_RECEIVE), tabStyle,
                          chinese ? CRect(250, 27, 320, 47) : CRect(250, 27, 340, 47), this,
                          IDC_BOX_INBOX_TAB);
    m_btnFolder[2].Create(chinese ? LoadResString(IDS_TAB_ALL) : CString("UIM"), tabStyle,
                          chinese ? CRect(325, 27, 390, 47) : CRect(345, 27, 390, 47), this,
                          IDC_BOX_CARD_TAB);
    m_btnFolder[0].SetCheck(BST_CHECKED);

    m_List.m_nListKind = 0;
    m_List.m_nBoxKind = m_nMsgBoxType == 1 ? 1 : 0;
    m_List.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                  CRect(10, 50, 540, 277), this, IDC_BOX_LIST);
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // Comes after Create, since it needs the columns and the client area to measure.
    FitColumns(m_List);

    m_comboField.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                        CRect(10, 285, 80, 385), this, IDC_BOX_FIELD);
    m_editKeyword.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN |
                             ES_AUTOHSCROLL,
                         CRect(85, 285, 185, 305), this, IDC_BOX_KEYWORD);
    m_editKeyword.LimitText(30);
    CreateBitmapButton(m_btnFind, IDC_BOX_FIND, "FIND", CRect(190, 285, 219, 305), IDB_FIND,
                       IDB_FIND_DOWN, IDB_FIND, IDB_FIND, LoadResString(IDS_TIP_FIND));
    // The second action button depends on the kind: it moves messages in the inbox kind and
    // deletes all in the sent kind, where m_btnCopy and m_btnDeleteAll are never created. Code
    // that touches these buttons has to check the kind or the window handle.
    if (m_nMsgBoxType == 2) {
        CreateBitmapButton(m_btnAction[0], IDC_BOX_DELETE, "Delete", CRect(280, 285, 330, 305),
                           IDB_DELETE, IDB_DELETE_DOWN, IDB_DELETE, IDB_DELETE, "Delete");
        CreateBitmapButton(m_btnDeleteAll, IDC_BOX_DELETE_ALL, "Delete All",
                           CRect(337, 285, 387, 305), IDB_DELETE_ALL, IDB_DELETE_ALL_DOWN,
                           IDB_DELETE_ALL, IDB_DELETE_ALL, "Delete All");
        CreateBitmapButton(m_btnAction[1], IDC_BOX_MOVE, "MoveTo", CRect(394, 285, 464, 305),
                           IDB_MOVE_TO_CARD, IDB_MOVE_TO_CARD_DOWN, IDB_MOVE_TO_CARD,
                           IDB_MOVE_TO_CARD, "Move to UIM");
        CreateBitmapButton(m_btnCopy, IDC_BOX_COPY, "CopyTo", CRect(470, 285, 540, 305),
                           IDB_COPY_TO_CARD, IDB_COPY_TO_CARD_DOWN, IDB_COPY_TO_CARD,
                           IDB_COPY_TO_CARD, "Copy To UIM");
    } else {
        CreateBitmapButton(m_btnAction[0], IDC_BOX_DELETE, "Delete", CRect(436, 285, 486, 305),
                           IDB_DELETE, IDB_DELETE_DOWN, IDB_DELETE, IDB_DELETE, "Delete");
        CreateBitmapButton(m_btnAction[1], IDC_BOX_DELETE_ALL, "Delete All",
                           CRect(491, 285, 541, 305), IDB_DELETE_ALL, IDB_DELETE_ALL_DOWN,
                           IDB_DELETE_ALL, IDB_DELETE_ALL, "Delete All");
    }

    // The entries are name, number and text. OnBnClickedFind compares the chosen caption with the
    // same strings, so both places must change together.
    m_comboField.AddString(g_strLang57477[0]);
    m_comboField.AddString(g_strLang57376[0]);
    m_comboField.AddString(g_strLang57377[0]);
    m_comboField.SetCurSel(0);
    m_comboField.ShowWindow(SW_SHOW);

    const HFONT font = static_cast<HFONT>(m_font.GetSafeHandle());
    for (CWnd* w : {static_cast<CWnd*>(&m_btnFolder[0]), static_cast<CWnd*>(&m_btnFolder[1]),
                    static_cast<CWnd*>(&m_btnFolder[2]), static_cast<CWnd*>(&m_comboField),
                    static_cast<CWnd*>(&m_editKeyword), static_cast<CWnd*>(&m_btnFind),
                    static_cast<CWnd*>(&m_stSelectAll)})
        w->SetFont(font);

    // The folder is loaded last because the handlers use the list, the tabs and the select-all box
    // created above.
    if (m_nMsgBoxType == 1) {
        m_btnFolder[1].ShowWindow(SW_HIDE);
        m_btnFolder[2].ShowWindow(SW_HIDE);
        OnBnClickedOutbox();
    } else if (m_nMsgBoxType == 2) {
        m_btnFolder[0].ShowWindow(SW_HIDE);
        OnBnClickedInbox();
    }

    // Unless it opens on top, the box goes behind the window opened last and starts disabled;
    // EnableControls(TRUE) enables it later if no viewer is running.
    if (!m_bOpenOnTop) {
        if (!g_OpenWindowList.IsEmpty()) {
            CWnd* pLast = static_cast<CWnd*>(g_OpenWindowList.GetTail());
            if (pLast && pLast != this && pLast->m_hWnd)
                SetWindowPos(pLast, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        EnableWindow(FALSE);
    }
    return TRUE;
}

BOOL CChildDlg::PreTranslateMessage(MSG* pMsg) {
    // The tooltip learns of mouse movement only through the messages relayed to it.
    if (m_ToolTip.m_hWnd) m_ToolTip.Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    // Enter in the keyword field starts the search. The base class is not called, so its own
    // handling of dialog keys does not run for this box.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && m_editKeyword.m_hWnd &&
        pMsg->hwnd == m_editKeyword.m_hWnd) {
        OnBnClickedFind();
        return TRUE; // the keyword takes no line break
    }
    return FALSE;
}

LRESULT CChildDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A postponed refresh is carried out when the box gets an activation message with the inbox
    // showing; in another folder the flag stays set for later.
    if (message == WM_ACTIVATE && m_bRefreshPending && m_nMsgBoxType == 2 && ActiveFolder() == 2) {
        // Cleared before loading, so an activation during the load does not start a second one.
        m_bRefreshPending = 0;
        LoadMessages(2);
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

// Returns 1 for sent, 2 for inbox, 3 for card and 0 when no tab is checked, as before the buttons
// exist.
int CChildDlg::ActiveFolder() {
    if (m_btnFolder[0].m_hWnd && m_btnFolder[0].GetCheck() == BST_CHECKED) return 1;
    if (m_btnFolder[1].m_hWnd && m_btnFolder[1].GetCheck() == BST_CHECKED) return 2;
    if (m_btnFolder[2].m_hWnd && m_btnFolder[2].GetCheck() == BST_CHECKED) return 3;
    return 0;
}

void CChildDlg::SelectFolderTab(int nFolder) {
    // All three are set explicitly, because setting a check by code does not release the rest of
    // the group.
    for (int i = 0; i < 3; ++i)
        m_btnFolder[i].SetCheck(i == nFolder - 1 ? BST_CHECKED : BST_UNCHECKED);
}

void CChildDlg::ShowControls(int nCmdShow) {
    for (CWnd* w : {static_cast<CWnd*>(&m_btnFolder[0]), static_cast<CWnd*>(&m_btnFolder[1]),
                    static_cast<CWnd*>(&m_btnFolder[2]), static_cast<CWnd*>(&m_List),
                    static_cast<CWnd*>(&m_comboField), static_cast<CWnd*>(&m_editKeyword),
                    static_cast<CWnd*>(&m_btnFind), static_cast<CWnd*>(&m_btnAction[0]),
                    static_cast<CWnd*>(&m_btnAction[1]), static_cast<CWnd*>(&m_btnCopy)})
        if (w->m_hWnd) w->ShowWindow(nCmdShow);
    Invalidate(TRUE);
}

// Turning the controls off leaves the box itself enabled; turning them on also enables the box,
// which undoes the disabled start in OnInitDialog.
void CChildDlg::EnableControls(BOOL bEnable) {
    for (int id : {IDC_BOX_CLOSE, IDC_BOX_SENT_TAB, IDC_BOX_INBOX_TAB, IDC_BOX_CARD_TAB,
                   IDC_BOX_FIND, IDC_BOX_FIELD, IDC_BOX_KEYWORD, IDC_BOX_DELETE_ALL, IDC_BOX_DELETE,
                   IDC_BOX_MOVE, IDC_BOX_COPY, IDC_BOX_LIST})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(bEnable);
    // The box stays disabled while the viewer runs over it: the viewer's end enables it.
    if (bEnable && !ViewerRunning()) EnableWindow(TRUE);
}

// Identifies a message by columns 7 and 9 rather than by its row number, which changes on reload.
// The slash keeps pairs such as 1 and 23 apart from 12 and 3.
static CString RowKey(CCommonList& list, int row) {
    return list.GetItemText(row, 7) + "/" + list.GetItemText(row, 9);
}

BOOL CChildDlg::SelectViewedRow() {
    BOOL found = FALSE;
    for (int r = 0; r < m_List.GetItemCount(); ++r) {
        // The first match alone is selected; all other rows are deselected, so an earlier
        // selection does not linger.
        const BOOL mine = !found && RowKey(m_List, r) == m_strViewedKey;
        m_List.SetItemState(r, mine ? LVIS_SELECTED : 0, LVIS_SELECTED);
        found |= mine;
    }
    return found;
}

// Gives each row the state of the select-all box; the folder handlers uncheck that box first,
// which makes this a clear.
void CChildDlg::ClearRowChecks() {
    const BOOL bCheck = m_chkSelectAll.m_hWnd && m_chkSelectAll.GetCheck() == BST_CHECKED;
    for (int i = 0; i < m_List.GetItemCount(); ++i)
        m_List.SetCheck(i, bCheck);
}

void CChildDlg::EnablePopup(BOOL bEnable) {
    if (g_pMainLink && g_pMainLink->m_pNewMsgPopup && g_pMainLink->m_pNewMsgPopup->m_hWnd)
        g_pMainLink->m_pNewMsgPopup->EnableWindow(bEnable);
}

// ---- folders ---------------------------------------------------------------------------

void CChildDlg::SetCopyMoveBitmaps(BOOL bCardFolder) {
    // In the sent kind the second action button deletes all, so its picture and tip must not be
    // replaced.
    if (!m_btnAction[1].m_hWnd || !m_btnCopy.m_hWnd || m_nMsgBoxType != 2) return;
    // Frees the four images of each button before the set for the new direction is loaded.
    m_btnAction[1].m_bitmap.DeleteObject();
    m_btnAction[1].m_bitmapSel.DeleteObject();
    m_btnAction[1].m_bitmapFocus.DeleteObject();
    m_btnAction[1].m_bitmapDisabled.DeleteObject();
    m_btnCopy.m_bitmap.DeleteObject();
    m_btnCopy.m_bitmapSel.DeleteObject();
    m_btnCopy.m_bitmapFocus.DeleteObject();
    m_btnCopy.m_bitmapDisabled.DeleteObject();
    if (bCardFolder) {
        m_btnAction[1].LoadBitmaps(IDB_MOVE_TO_PC, IDB_MOVE_TO_PC_DOWN, IDB_MOVE_TO_PC,
                                   IDB_MOVE_TO_PC);
        m_btnCopy.LoadBitmaps(IDB_COPY_TO_PC, IDB_COPY_TO_PC_DOWN, IDB_COPY_TO_PC, IDB_COPY_TO_PC);
        m_ToolTip.UpdateTipText("Move to PC", &m_btnAction[1]);
        m_ToolTip.UpdateTipText("Copy To PC", &m_btnCopy);
    } else {
        m_btnAction[1].LoadBitmaps(IDB_MOVE_TO_CARD, IDB_MOVE_TO_CARD_DOWN, IDB_MOVE_TO_CARD,
                                   IDB_MOVE_TO_CARD);
        m_btnCopy.LoadBitmaps(IDB_COPY_TO_CARD, IDB_COPY_TO_CARD_DOWN, IDB_COPY_TO_CARD,
                              IDB_COPY_TO_CARD);
        m_ToolTip.UpdateTipText("Move to UIM", &m_btnAction[1]);
        m_ToolTip.UpdateTipText("Copy To UIM", &m_btnCopy);
    }
    // The new images appear only after a repaint.
    m_btnAction[1].Invalidate();
    m_btnCopy.Invalidate();
}

void CChildDlg::OnBnClickedOutbox() {
    m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ClearRowChecks();
    SelectFolderTab(1);
    LoadMessages(1);
}

void CChildDlg::OnBnClickedInbox() {
    // From the inbox, copy and move go to the card, so the buttons are switched before the folder
    // loads.
    SetCopyMoveBitmaps(FALSE);
    m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ClearRowChecks();
    SelectFolderTab(2);
    m_btnFolder[1].SetFocus();
    LoadMessages(2);
}

// Reads the card once per successful run. It also returns TRUE without reading when the modem is
// not ready, so TRUE does not prove that the cache is filled.
BOOL CChildDlg::EnsureCardRead() {
    if (g_bUimSmsRead || !g_Config.m_bModemReady) return TRUE;
    EnablePopup(FALSE);
    EnableControls(FALSE);
    int ok = 0;
    {
        // The inner block ends the progress window's life before the controls are enabled and
        // before a warning is shown.
        CEZSnakeWnd progress(this, LoadResString(IDS_WAIT_TITLE), FALSE);
        progress.SetText("%s", "Read All Received SMS");
        progress.BeginModal("Progress");
        progress.CenterWindow(this);
        ok = ReadAllMtMessages(0);
    }
    // The flag is set on success alone, so after a failure the next click on the card tab tries
    // again.
    if (ok) {
        g_bUimSmsRead = 1;
        g_Config.m_bNewMessage = 0;
    }
    EnableControls(TRUE);
    EnablePopup(TRUE);
    if (!ok)
        MessageBox("The messages of the UIM could not be read.\n\nThe list may be incomplete.",
                   nullptr, MB_OK | MB_ICONWARNING);
    return ok ? TRUE : FALSE;
}

void CChildDlg::OnBnClickedUimBox() {
    SetCopyMoveBitmaps(TRUE);
    m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ClearRowChecks();
    SelectFolderTab(3);
    // The result is not needed: after a failed read the folder still shows what the cache holds,
    // and the user has been warned.
    EnsureCardRead();
    LoadMessages(3);
}

// A card record as the list shows it: date with separators, name from the address book.
static __SMS CardRow(const __SMS& node) {
    // Works on a copy, so the cache keeps the card's raw date while the row gets the readable one.
    __SMS sms = node;
    const CString date = CardDateToList(node.DatenTime);
    CopyTextField(sms.DatenTime, sizeof sms.DatenTime, date.GetString(),
                  static_cast<std::size_t>(date.GetLength()));
    CString name;
    FindNameByNumber(sms.PhoneNum, &name);
    // The name is cut to 30 characters before it goes into the fixed field.
    CopyTextField(sms.Name, sizeof sms.Name, name.GetString(),
                  static_cast<std::size_t>(std::min(name.GetLength(), 30)));
    return sms;
}

// Empties the list first, so without a store, or with an unknown folder, it stays empty.
void CChildDlg::LoadMessages(int nFolder) {
    m_nFoundCount = 0;
    m_List.DeleteAllItems();
    if (nFolder == 1 || nFolder == 2) {
        if (!g_pMainStoreDB) return;
        // A failed read shows an empty folder; the store logged why.
        (void)g_pMainStoreDB->SelectSMS(nFolder, g_Config.m_strRecipient);
        {
            // Held just while g_SmsList is copied into the rows, and released before the selection
            // is restored.
            StoreListLock lock(kContactIndexKept);
            m_List.AddSmsItems(g_SmsList);
        }
    } else if (nFolder == 3) {
        POSITION pos = g_UimSmsList.GetTailPosition();
        while (pos)
            m_List.AddSmsItem(CardRow(g_UimSmsList.GetPrev(pos)));
        // Rows go in from the cache's tail to its head and are then sorted on column 1, the date.
        m_List.SortItems(1, FALSE, 0, -1);
    }
    // Reloading discards the selection, so the row the viewer is showing is looked up again by its
    // key.
    if (ViewerRunning()) SelectViewedRow();
}

// ---- opening and search ----------------------------------------------------------------

void CChildDlg::OnBnClickedView() {
    if (ViewerRunning()) return; // one showing at a time
    int row = m_List.m_nHitItem;
    // The remembered row may be out of range after a reload or a search, so it is checked against
    // the current count.
    if (m_List.GetSelectedCount() == 0 || row < 0 || row >= m_List.GetItemCount()) {
        MessageBox(LoadResString(IDS_OPEN_NO_SELECTION), nullptr, MB_OK);
        return;
    }
    m_Viewer.m_strSNo = m_List.GetItemText(row, 7);
    m_Viewer.m_strNumber = m_List.GetItemText(row, 3);
    CString text = m_List.GetItemText(row, 4);
    // Windows edit controls break lines at CR LF, while the row's text carries a bare LF.
    text.Replace("\n", "\r\n");
    m_Viewer.m_strContent = text;
    m_Viewer.m_strDateTime = m_List.GetItemText(row, 1);
    CString prio = m_List.GetItemText(row, 6);
    // The list shows words and the viewer takes digits: "Urgent" becomes "2". Any other text is
    // passed on unchanged.
    if (prio == "Normal")
        prio = "1";
    else if (prio == "Urgent")
        prio = "2";
    else if (prio == "Emergency")
        prio = "3";
    m_Viewer.m_strPriority = prio;
    m_Viewer.m_strTid = m_List.GetItemText(row, 11);
    m_Viewer.m_strDeliveryAck = m_List.GetItemText(row, 12);
    m_Viewer.m_strMsgId = m_List.GetItemText(row, 10);
    const CString status = m_List.GetItemText(row, 5);
    // A status text marks a sent message; an empty one means it was received.
    if (!status.IsEmpty()) {
        m_Viewer.m_bReceived = 0;
        m_Viewer.m_bSendOk = status == LoadResString(IDS_SMS_FAILED) ? 0 : 1;
    } else {
        m_Viewer.m_bReceived = 1;
        m_Viewer.m_bSendOk = 1;
    }
    const int key = atoi(m_List.GetItemText(row, 7));
    // Saved before the viewer runs, because a reload in the meantime may renumber the rows.
    m_strViewedKey = RowKey(m_List, row);
    m_bViewerOpen = 1;
    // An unread inbox row becomes read before the viewer opens. The store is updated only if the
    // icon was 19 or 20, but the row's icon and letter change in any case.
    if (m_Viewer.m_bReceived && ActiveFolder() == 2 && m_List.GetItemText(row, 0) == "U") {
        LVITEMA item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        m_List.GetItem(&item);
        if ((item.iImage == 19 || item.iImage == 20) && g_pMainStoreDB)
            g_pMainStoreDB->SetSMSRead(key);
        // Column 10 picks the read icon: a number above 0, such as 5, gives 18, otherwise 17.
        item.iImage = atoi(m_List.GetItemText(row, 10)) > 0 ? 18 : 17;
        m_List.SetItem(&item);
        m_List.SetItemText(row, 0, "R");
    }
    m_Viewer.m_pParentWnd = this;
    // Reset so that a resend from an earlier showing is not applied to this row.
    m_Viewer.m_bResent = FALSE;
    m_Viewer.DoModal();
    // A resent message: its row shows the new time, text and result at once.
    if (m_Viewer.m_bResent && row < m_List.GetItemCount() &&
        atoi(m_List.GetItemText(row, 7)) == key) {
        m_List.SetItemText(row, 1, m_Viewer.m_strResentDate);
        m_List.SetItemText(row, 4, m_Viewer.m_strResentContent);
        m_List.SetItemText(
            row, 5, LoadResString(m_Viewer.m_nResendResult == 1 ? IDS_SMS_SENT : IDS_SMS_FAILED));
    }
}

void CChildDlg::OnBnClickedFind() {
    UpdateData(TRUE);
    CString field, keyword;
    m_comboField.GetWindowText(field);
    m_editKeyword.GetWindowText(keyword);
    // The field is a multiline edit, so pasted text can contain line breaks, which must not take
    // part in the match. Leading spaces go too, so a keyword of spaces alone counts as empty.
    keyword.Remove('\r');
    keyword.Remove('\n');
    keyword.TrimLeft(' ');
    if (keyword.IsEmpty()) {
        MessageBox("Enter keyword for search", nullptr, MB_OK);
        m_editKeyword.SetWindowText("");
        m_editKeyword.SetFocus();
        return;
    }
    // With no tab checked the search falls back to the sent folder.
    const int folder = ActiveFolder() ? ActiveFolder() : 1;
    // 0 is the name and stays the default when the caption matches neither number nor text.
    int nField = 0;
    if (field == g_strLang57376[0])
        nField = 1;
    else if (field == g_strLang57377[0])
        nField = 2;
    // The results replace the rows; choosing the folder's tab again brings the full list back.
    m_List.DeleteAllItems();
    SearchMessages(folder, nField, keyword);
    m_nFoundCount = m_List.GetItemCount();
    if (m_nFoundCount == 0) MessageBox("0 Results", nullptr, MB_OK);
}

// Maps 1 to the number, 2 to the text and anything else to the name, matching nField in
// OnBnClickedFind.
static const char* FieldOf(const __SMS& sms, int nField) {
    return nField == 1 ? sms.PhoneNum : nField == 2 ? sms.Content : sms.Name;
}

void CChildDlg::SearchMessages(int nFolder, int nField, CString strKeyword) {
    // The keyword is a private copy, so lowering it does not affect the caller. Values are lowered
    // as well, so "BOB" finds "Bobby".
    strKeyword.MakeLower();
    if (nFolder == 1 || nFolder == 2) {
        // Held for the whole walk, because the positions point into the shared list.
        StoreListLock lock(kContactIndexKept);
        POSITION pos = g_SmsList.GetHeadPosition();
        while (pos) {
            const __SMS& sms = g_SmsList.GetNext(pos);
            CString value = FieldOf(sms, nField);
            value.MakeLower();
            // The type is tested as well, so a message of the other folder is not shown even if
            // its text matches.
            if (value.Find(strKeyword) >= 0 && sms.Type == nFolder) m_List.AddSmsItem(sms);
        }
    } else if (nFolder == 3) {
        POSITION pos = g_UimSmsList.GetHeadPosition();
        while (pos) {
            // Converted before the comparison, so a search by name uses the address-book name that
            // the list displays. Hits are added from head to tail and are not sorted as in
            // LoadMessages.
            const __SMS row = CardRow(g_UimSmsList.GetNext(pos));
            CString value = FieldOf(row, nField);
            value.MakeLower();
            if (value.Find(strKeyword) >= 0) m_List.AddSmsItem(row);
        }
    }
}
