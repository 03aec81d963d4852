// The address book's deletions: the selected rows, or everything the view stands for.
#include "contacts/AddrBookDlg.h"

#include "engine/AtPhoneBook.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"
#include "res/resource_contacts.h"
#include "ui/EZSnake.h"
#include "ui/MainDlgLink.h"

#include "plat/msgbox.h"

#include <cstdlib>
#include <memory>

namespace {

// Keeps the window and the new-message popup disabled while a deletion talks to the store
// and the card, so that no second command starts in the middle of it.
class BusyScope {
public:
    // The window must exist here and outlive the scope, since only its pointer is kept. Scopes do
    // not nest: the end of an inner one would enable the window while the outer one is still at
    // work.
    explicit BusyScope(CWnd* pWnd) : m_pWnd(pWnd) {
        m_pWnd->EnableWindow(FALSE);
        if (g_pMainLink) g_pMainLink->EnableNewMsgPopup(FALSE);
    }
    // Runs on every way out of the block, early returns included. The handle is tested because the
    // window may have been destroyed in the meantime, and only a live one can be enabled.
    ~BusyScope() {
        if (g_pMainLink) g_pMainLink->EnableNewMsgPopup(TRUE);
        if (m_pWnd->GetSafeHwnd()) m_pWnd->EnableWindow(TRUE);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CWnd* m_pWnd;
};

BOOL ListsEmpty() {
    StoreListLock lock;
    return g_NPhoneBookList.IsEmpty() && g_UimPhoneBookList.IsEmpty() && g_GroupInfoList.IsEmpty();
}

} // namespace

// nStorage 0 means the card's list, matched by nIndex, and 1 the PC store's list, matched by ANo.
// Any other value, or a key that is not found, changes nothing.
void CAddrBookDlg::RemoveFromMemoryList(int nKey, int nStorage) {
    if (nStorage == 0) {
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
            // GetNext moves pos on before the comparison, so the position of the entry under test
            // is kept for RemoveAt.
            POSITION here = pos;
            if (g_UimPhoneBookList.GetNext(pos).nIndex == nKey) {
                g_UimPhoneBookList.RemoveAt(here);
                return;
            }
        }
    } else if (nStorage == 1) {
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            POSITION here = pos;
            if (g_NPhoneBookList.GetNext(pos).ANo == nKey) {
                g_NPhoneBookList.RemoveAt(here);
                return;
            }
        }
    }
}

BOOL CAddrBookDlg::DeleteRow(int nRow) {
    int nKey = std::atoi(m_list.GetItemText(nRow, 4));
    // Column 5 holds the picture number, which group rows leave empty. It must be tested before
    // column 6, as a group row carries "1" there too: group 3 would otherwise delete contact 3.
    if (!m_list.GetItemText(nRow, 5).IsEmpty()) {
        int nStorage = std::atoi(m_list.GetItemText(nRow, 6));
        BOOL bDone = nStorage == 1
                         ? g_pMainStoreDB && g_pMainStoreDB->DeleteAddressBook(nKey) == DB_OK
                         : DeletePhoneBookEntry(0, nKey) == 1;
        // Memory follows the store or card only after a successful deletion, so a refused entry
        // can still be found and listed.
        if (bDone) RemoveFromMemoryList(nKey, nStorage);
        return bDone;
    }
    // A group: its contacts stay, without a group; both statements or neither.
    CString strGroup = m_list.GetItemText(nRow, 1);
    return g_pMainStoreDB && g_pMainStoreDB->DeleteGroupInfo(nKey, strGroup) == DB_OK;
}

void CAddrBookDlg::OnBnClickedDelete() {
    if (ListsEmpty() || m_list.GetItemCount() == 0) {
        AfxMessageBox("No Data");
        return;
    }
    if (m_list.GetSelectedCount() == 0) {
        AfxMessageBox(LoadResString(IDS_SELECT_ITEMS_TO_DELETE));
        return;
    }
    if (AfxMessageBox(LoadResString(IDS_ASK_DELETE_SELECTED), MB_OKCANCEL) != IDOK) return;
    m_bDeleteOk = 1;
    // With every row of a longer list selected, the command becomes Delete All, which asks its own
    // question. A single listed row stays on the path below.
    if (m_list.GetItemCount() > 1 &&
        static_cast<int>(m_list.GetSelectedCount()) == m_list.GetItemCount()) {
        OnBnClickedDeleteAll();
        return;
    }
    {
        BusyScope busy(this);
        auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
        progress->SetText("Delete selected item");
        // Each DeleteItem moves the later rows up, so the first selected row is looked up afresh.
        // The first failure ends the loop, and the rows deleted before it stay deleted.
        while (m_list.GetSelectedCount() > 0) {
            int nRow = FirstSelectedRow();
            if (!DeleteRow(nRow)) {
                m_bDeleteOk = 0;
                break;
            }
            m_list.DeleteItem(nRow);
        }
        progress.reset();
    }
    if (m_bDeleteOk) {
        OnSelchangeGroup();
        AfxMessageBox(LoadResString(IDS_ITEMS_DELETED));
    } else {
        AfxMessageBox("Delete failed!");
    }
}

void CAddrBookDlg::OnBnClickedDeleteAll() {
    UpdateData(TRUE);
    if (ListsEmpty() || m_list.GetItemCount() == 0) {
        AfxMessageBox("No Data");
        return;
    }
    CComboBox* pGroups = m_comboGroups.GetSafeHwnd() ? &m_comboGroups : nullptr;
    // Entry 0 is "All"; a missing combo box or no selection (-1) also counts as the All view.
    int nSel = pGroups ? pGroups->GetCurSel() : 0;
    if (nSel > 0) {
        if (AfxMessageBox(LoadResString(IDS_ASK_DELETE_LISTED), MB_OKCANCEL) != IDOK) return;
        CString strGroup;
        pGroups->GetLBText(nSel, strGroup);
        BOOL bDone;
        {
            BusyScope busy(this);
            bDone = g_pMainStoreDB && g_pMainStoreDB->DeleteGroupMembers(strGroup) == DB_OK;
        }
        AfxMessageBox(bDone ? "Delete success" : "Delete failed!");
        OnSelchangeGroup();
        return;
    }
    if (AfxMessageBox(LoadResString(IDS_ASK_DELETE_LISTED), MB_OKCANCEL) != IDOK) return;
    // In the All view with search results showing, only the listed rows are deleted, not the whole
    // book.
    if (m_nSearchHits > 0) {
        DeleteListedRows();
        return;
    }

    // The card counts as done from the start, so an empty card list, for which no command is sent,
    // does not turn into a failure.
    BOOL bStoreDone = FALSE, bCardDone = TRUE;
    {
        BusyScope busy(this);
        bStoreDone = g_pMainStoreDB && g_pMainStoreDB->DeleteAllContacts() == DB_OK;
        if (bStoreDone) {
            StoreListLock lock;
            g_NPhoneBookList.RemoveAll();
            g_GroupInfoList.RemoveAll();
        }
        m_list.DeleteAllItems();
        // The card list empties only when the card emptied too: a stale empty list would let
        // the next card write overwrite a live entry.
        if (!g_UimPhoneBookList.IsEmpty()) {
            auto progress =
                std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
            progress->SetText("Delete All UIM PhoneBook Data");
            bCardDone = DeletePhoneBookEntry(0, -1) == 1;
            progress.reset();
            if (bCardDone)
                g_UimPhoneBookList.RemoveAll();
            else
                g_bReadUimPhoneBook = 1;
        }
    }
    // The combo box goes back to "All" alone, because the group list was emptied with the
    // contacts.
    if (bStoreDone && bCardDone) {
        if (pGroups) {
            pGroups->ResetContent();
            pGroups->AddString("All");
            pGroups->SetCurSel(0);
        }
        return;
    }
    AfxMessageBox("Delete failed!");
    // One side may have succeeded while the other failed, so the view, already emptied above, is
    // rebuilt from what is left.
    LoadContacts();
}

void CAddrBookDlg::DeleteListedRows() {
    m_bDeleteOk = 1;
    {
        BusyScope busy(this);
        auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
        progress->SetText("Delete selected item");
        // Every listed row goes; a row its store refused stays listed and in memory.
        int nRow = 0;
        while (nRow < m_list.GetItemCount()) {
            // The index moves on only past a refused row. With A, B, C and B refused: A goes, B at
            // 0 stays, nRow becomes 1, C at 1 goes, and the loop ends with one row.
            if (DeleteRow(nRow)) {
                m_list.DeleteItem(nRow);
            } else {
                m_bDeleteOk = 0;
                ++nRow;
            }
        }
        progress.reset();
    }
    m_nSearchHits = 0;
    OnSelchangeGroup();
    if (m_bDeleteOk)
        AfxMessageBox(LoadResString(IDS_ITEMS_DELETED));
    else
        AfxMessageBox("Delete failed!");
}
