// The group manager.
#include "contacts/ManageGroupDlg.h"

#include "contacts/ContactRules.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

#include "plat/msgbox.h"

#include <cstdlib>
#include <vector>

namespace {
constexpr COLORREF kGrey = RGB(216, 216, 216);
constexpr COLORREF kReadOnly = RGB(252, 252, 252);
} // namespace

// The buttons, double clicks and drag and drop all end in MoveSelected, which moves rows between
// the two lists on screen. The store is written in OnOK alone, so leaving by IDC_MG_CANCEL drops
// the moves.
BEGIN_MESSAGE_MAP(CManageGroupDlg, CTwoListDlg)
ON_BN_CLICKED(IDC_MG_CANCEL, OnBnClickedCancel)
ON_BN_CLICKED(IDC_MG_ADD, OnBnClickedAdd)
ON_BN_CLICKED(IDC_MG_REMOVE, OnBnClickedRemove)
ON_BN_CLICKED(IDC_MG_ADD_ALL, OnBnClickedAddAll)
ON_BN_CLICKED(IDC_MG_REMOVE_ALL, OnBnClickedRemoveAll)
ON_COMMAND(ID_ADDRBOOK_MINIMIZE, OnMinimize)
ON_NOTIFY(NM_DBLCLK, IDC_MG_OTHERS, OnDblClkOthers)
ON_NOTIFY(NM_DBLCLK, IDC_MG_MEMBERS, OnDblClkMembers)
ON_NOTIFY(LVN_BEGINDRAG, IDC_MG_OTHERS, OnBeginDrag)
ON_NOTIFY(LVN_BEGINDRAG, IDC_MG_MEMBERS, OnBeginDrag)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_MG_OTHERS, OnColumnClick)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_MG_MEMBERS, OnColumnClick)
ON_NOTIFY(HDN_ITEMCLICKA, 0, OnHeaderItemClick)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CManageGroupDlg::CManageGroupDlg(CWnd* pParent)
    : CTwoListDlg(IDD_MANAGEGROUP, pParent, m_listMembers, IDC_MG_MEMBERS, m_listOthers),
      m_nSortColumn(-1), m_bSortAscending(1), m_bReadOnly(0) {}

CManageGroupDlg::~CManageGroupDlg() = default;

void CManageGroupDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MG_MEMBERS, m_listMembers);
    DDX_Control(pDX, IDC_MG_OTHERS, m_listOthers);
    // Each length check must directly follow the exchange of its own control, because it applies
    // to the control exchanged last.
    DDX_Text(pDX, IDC_MG_NAME, m_strGroupName);
    DDV_MaxChars(pDX, m_strGroupName, 20);
    DDX_Text(pDX, IDC_MG_MEMO, m_strGroupMemo);
    DDV_MaxChars(pDX, m_strGroupMemo, 50);
}

// Column 2 has no width and carries the contact's ANo. FillLists writes it and StoreMembership
// reads it back by that column number, so the column order must stay as it is.
void CManageGroupDlg::SetupList(CMyListCtrl& list) {
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // The image list is attached only when it holds an icon, so it must be filled before this
    // method is called.
    if (m_imageList.GetSafeHandle() && m_imageList.GetImageCount() > 0)
        list.SetImageList(&m_imageList, LVSIL_SMALL);
    list.InsertColumn(0, g_strLang57384[0], LVCFMT_LEFT, 80);
    list.InsertColumn(1, g_strLang57384[1], LVCFMT_LEFT, 90);
    list.InsertColumn(2, "ANo", LVCFMT_LEFT, 0);
    list.m_Header.UnlockAllColumns();
    list.m_Header.LockColumn(2);
}

BOOL CManageGroupDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_brushBack.CreateSolidBrush(kGrey);
    m_brushReadOnly.CreateSolidBrush(kReadOnly);
    SetWindowPos(nullptr, 200, 200, 400, 314, SWP_NOZORDER);
    m_toolTip.Create(this);
    m_toolTip.Activate(TRUE);
    // One row for each button. The four bitmap numbers n, s, f and d go to LoadBitmaps in the
    // order normal, selected, focused, disabled.
    struct Def {
        CBitmapButton* btn;
        LPCSTR caption;
        CRect rc;
        UINT id, n, s, f, d, tip;
    };
    const Def defs[] = {
        {&m_btnClose, "\xb4\xdd\xb1\xe2", CRect(378, 5, 391, 18), IDCANCEL, 21211, 250, 21211,
         21211, 23},
        {&m_btnAdd, "<-", CRect(190, 123, 210, 143), IDC_MG_ADD, 242, 21245, 242, 242, 25},
        {&m_btnRemove, "->", CRect(190, 155, 210, 175), IDC_MG_REMOVE, 21246, 21247, 21246, 21246,
         26},
        {&m_btnAddAll, "<=", CRect(190, 193, 210, 213), IDC_MG_ADD_ALL, 21248, 21249, 21248, 21248,
         27},
        {&m_btnRemoveAll, "=>", CRect(190, 225, 210, 245), IDC_MG_REMOVE_ALL, 21250, 21251, 21250,
         21250, 28},
        {&m_btnOk, "OK", CRect(283, 290, 333, 310), IDOK, 243, 21252, 243, 243, 29},
        {&m_btnCancel, "CANCEL", CRect(338, 290, 388, 310), IDC_MG_CANCEL, 21253, 21254, 21253,
         21253, 30},
    };
    for (const Def& d : defs) {
        d.btn->Create(d.caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, d.rc, this, d.id);
        d.btn->LoadBitmaps(d.n, d.s, d.f, d.d);
        m_toolTip.AddTool(d.btn, d.tip);
    }
    m_imageList.Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 1);
    if (HICON hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_TREE_ROOT)))
        m_imageList.Add(hIcon);
    SetupList(m_listMembers);
    SetupList(m_listOthers);
    // Needs the columns from SetupList and the group name, which the caller must have set before
    // the dialog opens.
    FillLists();
    LoadDragCursors();
    // In read-only mode the edits are disabled and the move and OK buttons hidden. MoveSelected,
    // OnOK and PreTranslateMessage test m_bReadOnly as well, since drags, double clicks and the
    // Enter key need no button.
    if (g_Config.m_bFromTree) {
        m_bReadOnly = 1;
        for (int nId : {IDC_MG_NAME, IDC_MG_MEMO})
            if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(FALSE);
        for (CBitmapButton* b : {&m_btnAdd, &m_btnRemove, &m_btnAddAll, &m_btnRemoveAll, &m_btnOk})
            b->ShowWindow(SW_HIDE);
    }
    CenterWindow();
    // OnOK compares with these to see what changed, and uses the opening name to address the
    // group's row in the store.
    m_strOpenName = m_strGroupName;
    m_strOpenMemo = m_strGroupMemo;
    return TRUE;
}

BOOL CManageGroupDlg::PreTranslateMessage(MSG* pMsg) {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(pMsg);
    // Read-only: Enter stores nothing.
    if (m_bReadOnly && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) return TRUE;
    return CDialogEx::PreTranslateMessage(pMsg);
}

// Puts each contact into exactly one list: the members when its group names include this group,
// else the others. The rows are copies, so later moves do not touch g_NPhoneBookList.
void CManageGroupDlg::FillLists() {
    m_listMembers.DeleteAllItems();
    m_listOthers.DeleteAllItems();
    StoreListLock lock;
    for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
        const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
        CMyListCtrl& list =
            contacts::GroupListHas(c.GroupName, m_strGroupName) ? m_listMembers : m_listOthers;
        CString strKey;
        strKey.Format("%d", c.ANo);
        // The returned row is used for the other columns, because the list decides where the item
        // really lands.
        int n = list.InsertItem(list.GetItemCount(), c.Name, 0);
        list.SetItemText(n, 1, c.PhoneNum);
        list.SetItemText(n, 2, strKey);
    }
}

// The common path of all moves, so the read-only test and the empty selection message are needed
// here just once.
void CManageGroupDlg::MoveSelected(CListCtrl& from, CListCtrl& to) {
    if (m_bReadOnly) return;
    if (from.GetSelectedCount() == 0) {
        AfxMessageBox(LoadResString(IDS_SELECT_FIRST), MB_OK);
        return;
    }
    CopySelectedRows(from, to, TRUE);
    to.EnsureVisible(0, FALSE);
    to.SetFocus();
}

void CManageGroupDlg::OnBnClickedAdd() {
    MoveSelected(m_listOthers, m_listMembers);
}

void CManageGroupDlg::OnBnClickedRemove() {
    MoveSelected(m_listMembers, m_listOthers);
}

// Selects all rows and then acts like a press of the single add button. With an empty list nothing
// is selected, and the user gets the message from MoveSelected.
void CManageGroupDlg::OnBnClickedAddAll() {
    for (int i = 0; i < m_listOthers.GetItemCount(); ++i)
        m_listOthers.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    OnBnClickedAdd();
}

void CManageGroupDlg::OnBnClickedRemoveAll() {
    for (int i = 0; i < m_listMembers.GetItemCount(); ++i)
        m_listMembers.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    OnBnClickedRemove();
}

void CManageGroupDlg::OnDblClkOthers(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // Without this test a double click with no row selected would bring up the message that asks
    // for a selection.
    if (m_listOthers.GetSelectedCount() > 0) OnBnClickedAdd();
}

void CManageGroupDlg::OnDblClkMembers(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    if (m_listMembers.GetSelectedCount() > 0) OnBnClickedRemove();
}

void CManageGroupDlg::OnBnClickedCancel() {
    // Calls the base class directly and so bypasses this class's OnOK: the dialog closes without
    // storing anything.
    CDialog::OnOK();
}

void CManageGroupDlg::OnMinimize() {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// Without a rename the old name is passed as the new one too, so just the memo changes. A missing
// store counts as a failure.
BOOL CManageGroupDlg::StoreNameAndMemo(const CString& strOldName, BOOL bRenamed) {
    // The group row and its contacts are renamed together or not at all.
    return g_pMainStoreDB &&
           g_pMainStoreDB->RenameGroupInfo(strOldName, bRenamed ? m_strGroupName : strOldName,
                                           m_strGroupMemo) == DB_OK;
}

// Works in two steps: it collects the contacts whose membership changed while the list is locked,
// then saves them after the lock is released. Contacts whose group already fits are not written.
BOOL CManageGroupDlg::StoreMembership() {
    std::vector<_NPhoneBook> changed;
    {
        StoreListLock lock;
        auto collect = [&](CListCtrl& list, bool bMember) {
            for (int i = 0; i < list.GetItemCount(); ++i) {
                int nANo = std::atoi(list.GetItemText(i, 2));
                for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
                    // A copy on purpose: the group name is changed in c and saved from there,
                    // while the shared list entry stays as it is.
                    _NPhoneBook c = g_NPhoneBookList.GetNext(pos);
                    if (c.ANo != nANo) continue;
                    // The whole group field is compared here, with upper and lower case distinct.
                    bool bIsMember = m_strGroupName == c.GroupName;
                    if (bMember && !bIsMember) {
                        SetField(c.GroupName, m_strGroupName.GetString());
                        changed.push_back(c);
                    } else if (!bMember && bIsMember) {
                        // Only a contact that still carries this group is cleared; one in the
                        // others list that belongs to another group keeps it.
                        SetField(c.GroupName, "");
                        changed.push_back(c);
                    }
                }
            }
        };
        collect(m_listMembers, true);
        collect(m_listOthers, false);
    }
    // Stops at the first failure. OnOK then does not commit, so the contacts saved before it are
    // not kept either.
    for (const _NPhoneBook& c : changed)
        if (!g_pMainStoreDB || g_pMainStoreDB->SaveAddressBook(&c, 2) != DB_OK) return FALSE;
    return TRUE;
}

// Checks the input, asks about a rename, looks for name clashes and then stores everything in one
// transaction. Each refusal returns before the store is touched and leaves the dialog open.
void CManageGroupDlg::OnOK() {
    if (m_bReadOnly) return;
    // Both the old and the new texts are trimmed, so blanks at the ends do not count as a change.
    CString strOldName = contacts::TrimBlanks(m_strOpenName);
    CString strOldMemo = contacts::TrimBlanks(m_strOpenMemo);
    UpdateData(TRUE);
    m_strGroupName = contacts::TrimBlanks(m_strGroupName);
    m_strGroupMemo = contacts::TrimBlanks(m_strGroupMemo);
    if (m_strGroupName.IsEmpty()) {
        AfxMessageBox(LoadResString(IDS_ENTER_GROUP_NAME), MB_OK);
        if (CWnd* p = GetDlgItem(IDC_MG_NAME)) {
            p->SetWindowText("");
            p->SetFocus();
        }
        return;
    }
    if (m_strGroupMemo.IsEmpty()) {
        AfxMessageBox(LoadResString(IDS_ENTER_GROUP_DESCRIPTION), MB_OK);
        if (CWnd* p = GetDlgItem(IDC_MG_MEMO)) {
            p->SetWindowText("");
            p->SetFocus();
        }
        return;
    }
    // A change of case alone skips the question and the clash search, as the group would clash
    // with itself. The exact comparison further down still stores it: "work" to "Work" is a rename
    // there.
    if (m_strGroupName.CompareNoCase(m_strOpenName) != 0) {
        CString strAsk;
        strAsk.Format(LoadResString(IDS_ASK_RENAME_GROUP), m_strGroupName.GetString());
        if (AfxMessageBox(strAsk, MB_OKCANCEL) == IDOK) {
            // Clashes are counted under the lock and reported after it is released, so no message
            // box waits while the list is locked.
            int nClashes = 0;
            {
                StoreListLock lock;
                for (POSITION pos = g_GroupInfoList.GetHeadPosition(); pos;) {
                    const __GroupInfo& g = g_GroupInfoList.GetNext(pos);
                    if (m_strGroupName.CompareNoCase(g.GroupName) == 0) ++nClashes;
                }
            }
            for (int i = 0; i < nClashes; ++i)
                AfxMessageBox(LoadResString(IDS_GROUP_RENAME_EXISTS), MB_OK);
            if (nClashes) return;
        } else {
            if (g_pMainLink && g_pMainLink->m_bUnplugged) return;
            m_strGroupName = strOldName;
            // Writes the old name and the trimmed memo back to the edits; the next line then shows
            // the name just as it was at opening.
            UpdateData(FALSE);
            SetDlgItemText(IDC_MG_NAME, m_strOpenName);
            AfxMessageBox(LoadResString(IDS_GROUP_KEEPS_NAME), MB_OK);
            return;
        }
    }
    // The text is built while the lock is held, because c refers into the list, and shown after
    // the lock is gone.
    CString strMsg;
    {
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            // A group may not share its name with a contact, in any case. This is checked on each
            // save, even when the group name did not change.
            if (m_strGroupName.CompareNoCase(c.Name) == 0) {
                strMsg.Format("The same user name exists\n\nName : %s\n\nNumber : %s\n\nInput "
                              "another name.",
                              c.Name, c.PhoneNum);
                break;
            }
        }
    }
    if (!strMsg.IsEmpty()) {
        SetDlgItemText(IDC_MG_NAME, m_strOpenName);
        AfxMessageBox(strMsg, MB_OK);
        return;
    }
    // The name, the memo and the membership are stored together or not at all.
    BOOL bRenamed = m_strGroupName != strOldName;
    bool bStored = g_pMainStoreDB != nullptr;
    if (bStored) {
        // Must live until the end of the block so that it spans all the writes below. Leaving the
        // block without a commit gives them up.
        StoreTransaction tx(*g_pMainStoreDB);
        // An unchanged name and memo skip the group row, but the membership is still compared and
        // stored.
        if (bRenamed || m_strGroupMemo != strOldMemo) {
            bStored = StoreNameAndMemo(strOldName, bRenamed);
            // The members carry the new name from here on.
            if (bStored && bRenamed) bStored = g_pMainStoreDB->SelectAddressBook() != DB_ERROR;
        }
        // StoreMembership recognises members by the new name, so after a rename the list must have
        // been read again. With the old names still in it, a contact moved out of the group would
        // not be seen as a member and would not be cleared. Any earlier failure skips this step
        // and the commit.
        bStored = bStored && StoreMembership();
        bStored = bStored && tx.Commit() == DB_OK;
    }
    if (!bStored) {
        // The list may hold names that were rolled back.
        if (g_pMainStoreDB && bRenamed) (void)g_pMainStoreDB->SelectAddressBook();
        AfxMessageBox("The group could not be saved.", MB_OK | MB_ICONERROR);
        return;
    }
    // Reached only after the commit; the base class closes the dialog.
    CDialog::OnOK();
}

// ---- drag and drop

void CManageGroupDlg::DropRows(CListCtrl& from, CListCtrl& to) {
    // A drop obeys the same rules as the buttons, the read-only test included.
    MoveSelected(from, to);
}

void CManageGroupDlg::OnColumnClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
}

// Sorts the list whose header was clicked. The notifications of both headers arrive here, so the
// sender's window handle tells the lists apart.
void CManageGroupDlg::OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* pHeader = reinterpret_cast<NMHEADER*>(pNMHDR);
    // 0 is the left button; clicks with others do not sort.
    if (pHeader->iButton != 0) return;
    CHeaderCtrl* pMembersHeader = m_listMembers.GetHeaderCtrl();
    CListCtrl& list = pMembersHeader && pMembersHeader->m_hWnd == pHeader->hdr.hwndFrom
                          ? static_cast<CListCtrl&>(m_listMembers)
                          : static_cast<CListCtrl&>(m_listOthers);
    // A new column starts ascending and another click on it reverses the order. As m_nSortColumn
    // begins at -1, the first click on any column sorts ascending. Both lists share this state.
    m_bSortAscending = pHeader->iItem != m_nSortColumn ? 1 : !m_bSortAscending;
    m_nSortColumn = pHeader->iItem;
    CSortClass sorter(&list, m_nSortColumn, m_nSortColumn == 2);
    sorter.Sort(m_bSortAscending != 0);
}

void CManageGroupDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rcBack(0, 0, 400, 314);
    // The background covers the full 400 by 314 window set in OnInitDialog, so it must be drawn
    // before the title strip, which lies on top of it.
    DrawBitmap(&dc, 451, rcBack, CPoint(0, 0), SRCCOPY);
    CRect rcTitle(0, 0, 160, 22);
    DrawBitmap(&dc, 259, rcTitle, CPoint(0, 0), SRCCOPY);
}

HBRUSH CManageGroupDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    // Labels without an id of their own have -1, which reads as 0xffff when it is kept in 16 bits,
    // so both forms are tested. They get the grey of the dialog.
    if (nId == -1 || nId == 0xffff) {
        pDC->SetBkColor(kGrey);
        return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
    }
    // The disabled name and memo edits get their own background in read-only mode; otherwise the
    // base class's brush is returned.
    if (m_bReadOnly && (nId == IDC_MG_NAME || nId == IDC_MG_MEMO)) {
        pDC->SetBkColor(kReadOnly);
        return static_cast<HBRUSH>(m_brushReadOnly.GetSafeHandle());
    }
    return hbr;
}

LRESULT CManageGroupDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    // Reporting the client area as the caption lets the user drag the window by its background.
    // Child windows such as the buttons do their own hit test and still take clicks.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

void CManageGroupDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    // The brushes were created in OnInitDialog and are released here, so opening the same object
    // again can create them anew.
    m_brushBack.DeleteObject();
    m_brushReadOnly.DeleteObject();
}
