// The card phone-book synchronisation dialog.
#include "contacts/PhoneBookSync.h"

#include "contacts/ContactRules.h"
#include "engine/AtPhoneBook.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"
#include "res/resource_contacts.h"
#include "ui/EZSnake.h"
#include "ui/GlobalStrings.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

#include "plat/msgbox.h"

#include <cstdlib>
#include <memory>

namespace {
// Background colour shared by the brush that OnInitDialog creates and the text background that
// OnCtlColor sets, so that labels and radio buttons show one even colour.
constexpr COLORREF kGrey = RGB(216, 216, 216);
constexpr int kStoreCard = 0;
constexpr int kStorePc = 1;
} // namespace

// Finds the progress window through CurrentProgressWnd rather than a parameter, so CheckDuplicate
// and CopyEntryToUim can hide it although RunBatch owns it. The window is hidden, not destroyed.
int HideProgressWindow() {
    CEZSnakeWnd* pProgress = CurrentProgressWnd();
    if (!pProgress) return 0;
    pProgress->Hide();
    return 1;
}

// IDOK goes to the empty OnIdOk, so pressing Enter does not close the dialog. IDCANCEL covers both
// Esc and the X button. The header controls inside both lists have id 0, which is why one entry
// serves them and OnHeaderItemClick has to tell them apart.
BEGIN_MESSAGE_MAP(PhoneBookSync, CTwoListDlg)
ON_BN_CLICKED(IDCANCEL, OnBnClickedClose)
ON_BN_CLICKED(IDOK, OnIdOk)
ON_BN_CLICKED(IDC_PS_TO_RIGHT, OnBnClickedToRight)
ON_BN_CLICKED(IDC_PS_TO_LEFT, OnBnClickedToLeft)
ON_BN_CLICKED(IDC_PS_DELETE, OnBnClickedDelete)
ON_BN_CLICKED(IDC_PS_COPY, OnBnClickedCopy)
ON_BN_CLICKED(IDC_PS_MOVE, OnBnClickedMove)
ON_NOTIFY(NM_DBLCLK, IDC_PS_LIST_PC, OnDblClkPc)
ON_NOTIFY(NM_DBLCLK, IDC_PS_LIST_UIM, OnDblClkUim)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_PS_LIST_PC, OnItemChangedPc)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_PS_LIST_UIM, OnItemChangedUim)
ON_NOTIFY(HDN_ITEMCLICKA, 0, OnHeaderItemClick)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

PhoneBookSync::PhoneBookSync(CWnd* pParent)
    : CTwoListDlg(IDD_PHONEBOOKSYNC, pParent, m_listPc, IDC_PS_LIST_PC, m_listUim), m_nLastList(0),
      m_bChanged(0), m_nSortColumn(-1), m_bSortAscending(1) {}

PhoneBookSync::~PhoneBookSync() = default;

void PhoneBookSync::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PS_LIST_PC, m_listPc);
    DDX_Control(pDX, IDC_PS_LIST_UIM, m_listUim);
}

// Columns 2 and 3 have width 0 and carry data for the code: the record's key and its store.
// RunBatch and OnBnClickedDelete read the key back from column 2, so the column order must match
// LoadLists. The image list is a member passed in by the caller because the list view goes on
// using its handle after this returns.
void PhoneBookSync::SetupList(CMyListCtrl& list, UINT nIcon, CImageList& images) {
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 1);
    HICON hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIcon));
    // One image is enough, since LoadLists inserts each row with image index 0. If the icon cannot
    // be loaded, the list simply has no images.
    if (hIcon && images.Add(hIcon) >= 0) list.SetImageList(&images, LVSIL_SMALL);
    list.InsertColumn(0, g_strLang57384[0], LVCFMT_LEFT, 80);
    list.InsertColumn(1, g_strLang57384[1], LVCFMT_LEFT, 90);
    list.InsertColumn(2, "key", LVCFMT_LEFT, 0);
    list.InsertColumn(3, "store", LVCFMT_LEFT, 0);
    list.m_Header.UnlockAllColumns();
    list.m_Header.LockColumn(2);
    list.m_Header.LockColumn(3);
}

BOOL PhoneBookSync::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // The size must match the rectangle that OnPaint fills. CenterWindow then replaces the
    // position given here.
    SetWindowPos(nullptr, 300, 300, 487, 294, SWP_NOZORDER);
    CenterWindow();
    // The four numbers are bitmap resource ids in the order LoadBitmaps expects: normal, selected,
    // focused, disabled.
    auto add = [this](CBitmapButton& b, LPCSTR caption, CRect rc, UINT id, UINT n, UINT s, UINT f,
                      UINT d) {
        b.Create(caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, this, id);
        b.LoadBitmaps(n, s, f, d);
    };
    add(m_btnClose, "X", CRect(470, 5, 483, 18), IDCANCEL, 21211, 250, 21211, 21211);
    add(m_btnToLeft, "<<", CRect(224, 70, 274, 90), IDC_PS_TO_LEFT, 538, 540, 539, 538);
    add(m_btnToRight, ">>", CRect(224, 95, 274, 115), IDC_PS_TO_RIGHT, 541, 543, 542, 541);
    add(m_btnDelete, "Delete", CRect(222, 228, 272, 248), IDC_PS_DELETE, 21237, 21238, 21237,
        21237);
    LoadDragCursors();
    // The two store choosers are never filled.
    for (int nId : {IDC_PS_COMBO_PC, IDC_PS_COMBO_UIM})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);
    // The columns must exist before LoadLists runs, because it sets texts in columns 1 to 3.
    SetupList(m_listPc, 527, m_imagesPc);
    SetupList(m_listUim, 531, m_imagesUim);
    LoadLists(kStorePc, FALSE);
    LoadLists(kStoreCard, TRUE);
    CheckDlgButton(IDC_PS_COPY, BST_CHECKED);
    m_brushBack.CreateSolidBrush(kGrey);
    return TRUE;
}

// Appends rows without clearing the view first, so a caller that reloads has to empty it, as
// Refill does. nStorage picks the source and bCardList picks the view, independently of each
// other. An nStorage that is neither store adds nothing.
int PhoneBookSync::LoadLists(int nStorage, BOOL bCardList) {
    CMyListCtrl& list = bCardList ? m_listUim : m_listPc;
    CString strKey;
    if (nStorage == kStorePc) {
        // The list shows what could be read; the store logs a failure.
        if (g_pMainStoreDB) (void)g_pMainStoreDB->SelectAddressBook();
        // Held for the whole walk, because c refers to an element inside the shared list.
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            int n = list.InsertItem(list.GetItemCount(), c.Name, 0);
            // The row carries its record's key, so a row can still be matched to its record after
            // sorting or deleting has changed its position.
            strKey.Format("%d", c.ANo);
            list.SetItemText(n, 1, c.PhoneNum);
            list.SetItemText(n, 2, strKey);
            list.SetItemText(n, 3, "PC");
        }
    } else if (nStorage == kStoreCard) {
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
            const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
            // Only storage 0 is listed, the same storage number that the card write and delete
            // calls pass.
            if (e.nStorage != 0) continue;
            int n = list.InsertItem(list.GetItemCount(), e.strName, 0);
            strKey.Format("%d", e.nIndex);
            list.SetItemText(n, 1, e.strNumber);
            list.SetItemText(n, 2, strKey);
            list.SetItemText(n, 3, "UIM");
        }
    }
    return 1;
}

// Stops at the first entry that matches and reports it; within one entry the name is tested before
// the number. Copying "Bob" / "111" onto a store holding "Ann" / "111" reports the number and
// shows Ann's entry. Names are compared exactly, including case. Returns TRUE after the user has
// been told, so the caller needs no message of its own.
BOOL PhoneBookSync::CheckDuplicate(int nTarget, CString strName, CString strNumber) {
    CString strMsg;
    auto found = [&](const char* pszName, const char* pszNumber) {
        if (strName == pszName)
            strMsg.Format("The same user name exists\n\nName : %s\n\nNumber : %s\n\n", pszName,
                          pszNumber);
        else if (strNumber == pszNumber)
            strMsg.Format("The same number exists\n\nName : %s\n\nNumber : %s\n\n", pszName,
                          pszNumber);
        // strMsg doubles as the found flag: both formats contain fixed text, so a match cannot
        // leave it empty.
        return !strMsg.IsEmpty();
    };
    if (nTarget == kStorePc) {
        // The lock ends with this block, before the message box opens, so the list is not held
        // while the user reads. strMsg has its own copy of the texts by then.
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            if (found(c.Name, c.PhoneNum)) break;
        }
    } else if (nTarget == kStoreCard) {
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
            const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
            if (found(e.strName, e.strNumber)) break;
        }
    }
    if (strMsg.IsEmpty()) return FALSE;
    HideProgressWindow();
    AfxMessageBox(strMsg, MB_OK);
    return TRUE;
}

// Returns 1 when the target has the entry, 0 when nothing was copied, and -1 when CopyEntryToUim
// has already shown a message. RunBatch relies on the difference: 0 skips the row, -1 ends the
// batch.
int PhoneBookSync::CopyEntry(int nSource, CString strKey, int nTarget) {
    int nKey = std::atoi(strKey);
    if (nSource == kStorePc && nTarget == kStoreCard) return CopyEntryToUim(nKey);
    if (nSource == kStoreCard && nTarget == kStorePc) return CopyEntryToPc(nKey);
    return 0;
}

int PhoneBookSync::CopyEntryToPc(int nIndex) {
    const __PhoneBook* pEntry = nullptr;
    for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
        const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
        if (e.nIndex == nIndex) {
            pEntry = &e;
            break;
        }
    }
    if (!pEntry) return 0;
    // Zeroed first, so fields not set below are stored as zero or empty.
    _NPhoneBook rec{};
    // Texts wider than the contact's fields are cut to fit.
    SetField(rec.Name, pEntry->strName.GetString());
    SetField(rec.PhoneNum, pEntry->strNumber.GetString());
    SetField(rec.HomePhoneNum, pEntry->strHomePhone.GetString());
    SetField(rec.OfficePhoneNum, pEntry->strOfficePhone.GetString());
    SetField(rec.Email, pEntry->strEmail.GetString());
    rec.PhoneType = contacts::PhoneTypeOfCardEntry(pEntry->strNumber, pEntry->strHomePhone);
    rec.Sex = 1;
    rec.CharImage = 6;
    // The database comes first and the shared list follows only on success, so a failed save
    // leaves the list as it was.
    if (!g_pMainStoreDB || g_pMainStoreDB->SaveAddressBook(&rec, 1) != DB_OK) return 0;
    StoreListLock lock;
    g_NPhoneBookList.AddTail(rec);
    return 1;
}

// Looks for the first gap in the indexes, which works only while the list is in ascending index
// order. With indexes 1, 2, 4, nLast is 2 when 4 is reached; 4 - 2 is more than 1, so 3 is
// returned and the position of 4 is the insertion point. With 1, 2, 3 there is no gap and nSlot
// has counted up to 4. An empty list gives 1.
int PhoneBookSync::FreeCardIndex(POSITION* pInsertBefore) {
    int nLast = 0, nSlot = 1;
    if (pInsertBefore) *pInsertBefore = nullptr;
    for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
        // GetNext moves pos on, so the position of the current entry has to be saved beforehand.
        POSITION here = pos;
        const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
        ++nSlot;
        if (e.nStorage == 0 && e.nIndex != nLast) {
            if (e.nIndex - nLast > 1) {
                if (pInsertBefore) *pInsertBefore = here;
                return nLast + 1;
            }
            nLast = e.nIndex;
        }
    }
    return nSlot;
}

int PhoneBookSync::CopyEntryToUim(int nANo) {
    // A private copy, filled under the lock, so that the lock is released before the card command
    // and the message boxes below.
    __PhoneBook entry;
    bool bFound = false;
    {
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            if (c.ANo != nANo) continue;
            entry.nStorage = 0;
            entry.strName = c.Name;
            entry.strNumber = c.PhoneNum;
            entry.strHomePhone = c.HomePhoneNum;
            entry.strOfficePhone = c.OfficePhoneNum;
            entry.strEmail = c.Email;
            bFound = true;
            break;
        }
    }
    // The contact has left the in-memory list since the row was shown; the batch goes on with the
    // next row.
    if (!bFound) return 0;
    // A free index is taken only from a list that holds the whole card.
    if (!g_bUimPhoneBookComplete) {
        HideProgressWindow();
        AfxMessageBox(contacts::kCardNotRead, MB_OK | MB_ICONWARNING);
        return -1;
    }
    POSITION insertBefore = nullptr;
    entry.nIndex = FreeCardIndex(&insertBefore);
    // The index must stay below the configured size: with a size of 500, index 499 is accepted and
    // 500 is refused. Tested before anything is sent to the card.
    if (entry.nIndex >= g_Config.m_nUimPbSize) {
        HideProgressWindow();
        AfxMessageBox("No additional memory available!", MB_OK);
        return -1;
    }
    // Stored text may have been changed outside the dialer: nothing that could end or shift
    // the card command goes out.
    if (!contacts::IsCardSafeName(entry.strName) || !contacts::IsCardSafeNumber(entry.strNumber) ||
        WritePhoneBookEntry(0, entry, TRUE) != 1) {
        HideProgressWindow();
        CString strMsg;
        strMsg.Format("The card did not store \"%s\".", entry.strName.GetString());
        AfxMessageBox(strMsg, MB_OK);
        return -1;
    }
    // Only the in-memory copy is trimmed; the write above was given the name as stored.
    entry.strName = contacts::TrimWhite(entry.strName);
    // Inserting at the gap keeps the list in index order, which FreeCardIndex needs for the next
    // row of the same batch.
    if (insertBefore)
        g_UimPhoneBookList.InsertBefore(insertBefore, entry);
    else
        g_UimPhoneBookList.AddTail(entry);
    return 1;
}

// Removes the entry from its store first and from the in-memory list only when that succeeded, so
// a refusal leaves the list unchanged. m_bChanged is set before the attempt, so a refused delete
// counts as a change too.
int PhoneBookSync::DeleteEntry(int nStorage, int nKey) {
    m_bChanged = 1;
    if (nStorage == kStorePc) {
        if (!g_pMainStoreDB || g_pMainStoreDB->DeleteAddressBook(nKey) != DB_OK) return 0;
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            // Saved because GetNext has already advanced pos when RemoveAt needs the element's own
            // position.
            POSITION here = pos;
            if (g_NPhoneBookList.GetNext(pos).ANo == nKey) {
                g_NPhoneBookList.RemoveAt(here);
                break;
            }
        }
        return 1;
    }
    if (nStorage == kStoreCard) {
        if (DeletePhoneBookEntry(0, nKey) != 1) return 0;
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
            POSITION here = pos;
            if (g_UimPhoneBookList.GetNext(pos).nIndex == nKey) {
                g_UimPhoneBookList.RemoveAt(here);
                break;
            }
        }
        return 1;
    }
    return 0;
}

// Disables the dialog window itself as well as the buttons, so no second operation can be started
// from it. A caller that passes FALSE must reach a matching TRUE on each path, or the dialog stays
// dead.
void PhoneBookSync::EnableControls(BOOL bEnable) {
    for (int nId : {IDC_PS_TO_LEFT, IDC_PS_TO_RIGHT, IDC_PS_DELETE})
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(bEnable);
    EnableWindow(bEnable);
}

void PhoneBookSync::EnableNewMsgPopup(BOOL bEnable) {
    if (g_pMainLink) g_pMainLink->EnableNewMsgPopup(bEnable);
}

// Rebuilds both views after a batch. The PC side is read from the database again, while the card
// side comes from g_UimPhoneBookList without asking the card. Rows return in the order of those
// lists, not in the order of an earlier header click.
void PhoneBookSync::Refill() {
    for (int i = 0; i < m_listPc.GetItemCount(); ++i)
        m_listPc.SetItemState(i, 0, LVIS_SELECTED);
    m_listPc.DeleteAllItems();
    m_listUim.DeleteAllItems();
    LoadLists(kStorePc, FALSE);
    LoadLists(kStoreCard, TRUE);
}

// Copies or moves the selected rows one at a time. The checks that can return early come before
// the controls are disabled; after that point the loop leaves with break, so the clean-up at the
// end runs.
void PhoneBookSync::RunBatch(BOOL bToCard) {
    CMyListCtrl& source = bToCard ? m_listPc : m_listUim;
    if (source.GetItemCount() == 0) {
        AfxMessageBox(LoadResString(IDS_NO_DATA), MB_OK);
        return;
    }
    if (source.GetSelectedCount() == 0) {
        AfxMessageBox("No items were selected!", MB_OK);
        return;
    }
    // The duplicate test needs the stored contacts: a failed read is no empty address book.
    if (!bToCard && g_pMainStoreDB && g_pMainStoreDB->SelectAddressBook() == DB_ERROR) {
        AfxMessageBox("The address book could not be read. Nothing was copied or moved.",
                      MB_OK | MB_ICONWARNING);
        return;
    }
    EnableControls(FALSE);
    EnableNewMsgPopup(FALSE);
    // Read once, so the whole batch runs in the same mode.
    BOOL bMove = IsDlgButtonChecked(IDC_PS_MOVE) == BST_CHECKED;
    auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
    progress->SetText(bMove ? "Move item(s)" : "Copy item(s)");
    progress->BeginModal("Progress");
    progress->CenterWindow(this);

    // The rows are read first: the lists are refilled only when the batch ends.
    struct Row {
        CString key, name, number;
    };
    std::vector<Row> rows;
    // Key, name and number are copied out of columns 2, 0 and 1, so the loop below does not depend
    // on the view.
    for (POSITION pos = source.GetFirstSelectedItemPosition(); pos;) {
        int n = source.GetNextSelectedItem(pos);
        rows.push_back(
            {source.GetItemText(n, 2), source.GetItemText(n, 0), source.GetItemText(n, 1)});
    }
    int nSource = bToCard ? kStorePc : kStoreCard;
    int nTarget = bToCard ? kStoreCard : kStorePc;
    for (const Row& row : rows) {
        // Set for each row tried, even one that then turns out to be a duplicate, so the dialog's
        // result can be 1 with nothing stored.
        m_bChanged = 1;
        // A duplicate ends the batch, and rows already copied stay copied. Entries added by this
        // batch count as well: of two selected rows with the same number, the first is stored and
        // the second stops the loop.
        if (CheckDuplicate(nTarget, row.name, row.number)) break;
        if (bToCard && row.name.Find(',') >= 0) {
            HideProgressWindow();
            AfxMessageBox(" ',' invalied character", MB_OK);
            break;
        }
        CString strText;
        strText.Format(bMove ? "Move item(s)  %s" : "Copy item(s)  %s", row.name.GetString());
        progress->Show();
        // The text goes in as an argument, not as the format, so a percent sign in a name is shown
        // as it is.
        progress->SetText("%s", strText.GetString());
        int r = CopyEntry(nSource, row.key, nTarget);
        if (bToCard && r == -1) break;
        if (r == 0 || r == -1) continue;
        // A move erases the source only after the target has the entry.
        if (bMove && !DeleteEntry(nSource, std::atoi(row.key))) {
            // The entry is in both stores at this point: the copy succeeded and is not undone.
            HideProgressWindow();
            AfxMessageBox(bToCard ? "The contact could not be deleted from the PC."
                                  : "The card entry could not be erased.",
                          MB_OK);
            break;
        }
    }
    // Runs after an aborted batch too, so the views show the rows that did get through.
    Refill();
    EnableControls(TRUE);
    EnableNewMsgPopup(TRUE);
    // Destroyed after the dialog is enabled again, since Windows cannot hand activation back to a
    // window that is still disabled.
    progress.reset();
}

void PhoneBookSync::OnBnClickedToRight() {
    RunBatch(TRUE);
}

void PhoneBookSync::OnBnClickedToLeft() {
    RunBatch(FALSE);
}

// Works on one list, the one whose items changed last according to m_nLastList, even if both have
// a selection. The first test accepts a selection in either list, so the last message below covers
// the case where the chosen list has none.
void PhoneBookSync::OnBnClickedDelete() {
    if (m_listPc.GetSelectedCount() == 0 && m_listUim.GetSelectedCount() == 0) {
        AfxMessageBox("No items were selected!", MB_OK);
        return;
    }
    EnableControls(FALSE);
    EnableNewMsgPopup(FALSE);
    auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
    progress->SetText("Delete item(s)");
    progress->CenterWindow(this);
    CMyListCtrl& list = m_nLastList == 1 ? m_listPc : m_listUim;
    int nStorage = m_nLastList == 1 ? kStorePc : kStoreCard;
    int nDeleted = 0, nFailed = 0;
    // Selected rows whose store refused stay listed (and deselected).
    int nRow = -1;
    // The search starts at the row after nRow. When row 3 is deleted, old row 4 becomes row 3, and
    // --nRow makes the next search start at 3 again. A refused row leaves nRow alone, so the
    // search passes it and the loop ends.
    while ((nRow = list.GetNextItem(nRow, LVNI_SELECTED)) >= 0) {
        if (DeleteEntry(nStorage, std::atoi(list.GetItemText(nRow, 2)))) {
            list.DeleteItem(nRow);
            ++nDeleted;
            --nRow;
        } else {
            ++nFailed;
        }
    }
    // Removed before the result is shown, so no HideProgressWindow call is needed here.
    progress.reset();
    if (nFailed)
        AfxMessageBox("Delete failed!", MB_OK);
    else if (nDeleted)
        AfxMessageBox("item deleted!", MB_OK);
    else
        AfxMessageBox("No items were selected!", MB_OK);
    EnableControls(TRUE);
    EnableNewMsgPopup(TRUE);
}

// The two buttons are set by hand in this handler and in OnBnClickedMove, so that exactly one is
// checked. RunBatch and DropRows look at Move alone.
void PhoneBookSync::OnBnClickedCopy() {
    CheckDlgButton(IDC_PS_COPY, BST_CHECKED);
    CheckDlgButton(IDC_PS_MOVE, BST_UNCHECKED);
}

void PhoneBookSync::OnBnClickedMove() {
    CheckDlgButton(IDC_PS_MOVE, BST_CHECKED);
    CheckDlgButton(IDC_PS_COPY, BST_UNCHECKED);
}

void PhoneBookSync::OnIdOk() {}

void PhoneBookSync::OnOK() {
    CDialog::OnOK();
}

// The dialog result is 1 if a copy, move or delete was attempted, otherwise 0. EndDialog does not
// destroy the window at once; a repaint after the brush is deleted is covered by the handle test
// in OnCtlColor.
void PhoneBookSync::OnBnClickedClose() {
    m_brushBack.DeleteObject();
    EndDialog(m_bChanged ? 1 : 0);
    CDialogEx::RemoveOpenWindow(this);
}

// Same as the button: it takes all selected rows, not just the one clicked, and follows the Copy
// or Move choice.
void PhoneBookSync::OnDblClkPc(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    OnBnClickedToRight();
}

void PhoneBookSync::OnDblClkUim(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    OnBnClickedToLeft();
}

// Any item change counts, including one made by code such as the deselecting in Refill, not just a
// user's click.
void PhoneBookSync::OnItemChangedPc(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    m_nLastList = 1;
}

void PhoneBookSync::OnItemChangedUim(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    m_nLastList = 0;
}

void PhoneBookSync::OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* pHeader = reinterpret_cast<NMHEADER*>(pNMHDR);
    // 0 is the left mouse button; other buttons do not sort.
    if (pHeader->iButton != 0) return;
    CHeaderCtrl* pPcHeader = m_listPc.GetHeaderCtrl();
    CMyListCtrl& list =
        pPcHeader && pPcHeader->m_hWnd == pHeader->hdr.hwndFrom ? m_listPc : m_listUim;
    // A new column starts ascending and a repeated click reverses it: column 0, 0, 1 gives
    // ascending, descending, ascending. Both lists share this state, so clicking column 0 in one
    // list and then in the other also reverses.
    m_bSortAscending = pHeader->iItem != m_nSortColumn ? 1 : !m_bSortAscending;
    m_nSortColumn = pHeader->iItem;
    CSortClass sorter(&list, m_nSortColumn, m_nSortColumn >= 2);
    sorter.Sort(m_bSortAscending != 0);
}

void PhoneBookSync::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, 487, 294);
    DrawBitmap(&dc, 544, rc, CPoint(0, 0), SRCCOPY);
}

// Returns a brush the dialog keeps as a member, since the system goes on using it after the call.
// Without a valid brush the base class's choice stands.
HBRUSH PhoneBookSync::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (nId == IDC_PS_LABEL1 || nId == IDC_PS_LABEL2 || nId == IDC_PS_LABEL3 ||
        nId == IDC_PS_COPY || nId == IDC_PS_MOVE) {
        pDC->SetBkColor(kGrey);
        if (m_brushBack.GetSafeHandle()) return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
    }
    return hbr;
}

// Reporting the client area as caption lets the user drag the window by its background. Buttons
// and lists are windows of their own and still receive their clicks.
LRESULT PhoneBookSync::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// ---- drag and drop (not in the message map)

void PhoneBookSync::DropRows(CListCtrl& from, CListCtrl& to) {
    // The same test as in RunBatch: unless Move is checked, the drop is a copy.
    CopySelectedRows(from, to, IsDlgButtonChecked(IDC_PS_MOVE) == BST_CHECKED);
}
