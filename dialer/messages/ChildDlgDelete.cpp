// The message box: deletes, the reload request, closing, placement and painting.
#include "messages/CardPositions.h"
#include "messages/ChildDlg.h"

#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "engine/WindowMessages.h"
#include "messages/ReceiveMO.h"
#include "res/resource_contacts.h"
#include "res/resource_messages.h"
#include "ui/EZSnake.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

#include <memory>

namespace {
// All three channels are equal, so the blue-green-red byte order of a COLORREF makes no difference
// here.
constexpr COLORREF kGray = 0xD8D8D8;

// Null while there is no main link or no popup, so callers test the result before touching the
// popup's fields.
CReceiveMO* Popup() {
    return g_pMainLink ? g_pMainLink->m_pNewMsgPopup : nullptr;
}

// A failed lock outranks the count: nothing was tried on the card then, so nFailed is ignored.
// With the lock held and nFailed at 0 it stays silent.
void ReportCardFailures(CWnd* pBox, int nFailed, BOOL bLocked) {
    if (!bLocked) {
        pBox->MessageBox("The UIM message store could not be locked.\n\nNo message was deleted "
                         "from the UIM.",
                         nullptr, MB_OK | MB_ICONWARNING);
    } else if (nFailed > 0) {
        CString s;
        s.Format("%d message(s) could not be deleted from the UIM.", nFailed);
        pBox->MessageBox(s, nullptr, MB_OK | MB_ICONWARNING);
    }
}

} // namespace

// Deletes the selected rows one by one, each from the card or the PC store according to its column
// 9, then reloads the folder. The controls and the popup stay disabled from the confirmation until
// the reload is done.
void CChildDlg::OnBnClickedDelete() {
    // From the viewer: its message, whatever the list shows selected.
    if (m_bViewerOpen && ViewerRunning() && !SelectViewedRow()) {
        // The viewed message is no longer listed, so the viewer is closed and nothing is deleted;
        // going on would hit whatever other rows happen to be selected.
        m_Viewer.PostMessage(WM_COMMAND, IDCANCEL, 0);
        m_bViewerOpen = 0;
        return;
    }
    if (m_List.GetItemCount() == 0) {
        MessageBox("No message data", nullptr, MB_OK);
        return;
    }
    if (m_List.GetSelectedCount() == 0) {
        MessageBox(LoadResString(IDS_DELETE_NO_SELECTION), nullptr, MB_OK);
        return;
    }
    if (MessageBox(LoadResString(IDS_ASK_DELETE), nullptr, MB_OKCANCEL) != IDOK) {
        EnableControls(TRUE);
        return;
    }
    EnablePopup(FALSE);
    EnableControls(FALSE);
    auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
    progress->CenterWindow(this);
    progress->SetText("%s", "Deleting selected message(s)");

    const bool cardFolder = ActiveFolder() == 3;
    CCardPositions table;
    BOOL locked = TRUE;
    // Column 9 is 0 for a row that lives on the card; other rows are PC store records with their
    // key in column 7. The first row decides for the whole list whether the card must be locked.
    if (cardFolder && atoi(m_List.GetItemText(0, 9)) == 0) {
        table.Build(m_List);
        locked = LockSmsStore(1) ? TRUE : FALSE;
    }
    int failed = 0;
    bool changed = false;
    // The last selected row each time: the rows above it keep their numbers.
    for (int w = m_List.GetItemCount() - 1; w >= 0; --w) {
        if (!(m_List.GetItemState(w, LVIS_SELECTED) & LVIS_SELECTED)) continue;
        const int p = atoi(m_List.GetItemText(w, 7));
        const int m = atoi(m_List.GetItemText(w, 9));
        if (m == 0) {
            // Without the lock DeleteRow is not called, and every selected card row counts as
            // failed.
            const CardRowResult r = locked ? table.DeleteRow(m_List, w, p) : CardRowResult::Failed;
            // The card no longer matches the list, so the remaining rows can't be trusted to name
            // the right messages: the loop stops and they stay undeleted.
            if (r == CardRowResult::Changed) {
                changed = true;
                break;
            }
            if (r != CardRowResult::Done) {
                ++failed;
                m_List.SetItemState(w, 0, LVIS_SELECTED);
                continue;
            }
        } else if (g_pMainStoreDB) {
            g_pMainStoreDB->DeleteSMS(0, p);
        }
        m_List.DeleteItem(w);
    }
    // locked starts as TRUE even when no lock was asked for, so it can't tell alone; the table is
    // filled only on the path that locks. The lock is given back before the reload and the message
    // boxes.
    if (cardFolder && locked && table.Size()) UnlockSmsStore();
    if (m_bViewerOpen && m_Viewer.m_hWnd) m_Viewer.PostMessage(WM_COMMAND, IDCANCEL, 0);
    m_bViewerOpen = 0;
    if (CReceiveMO* pop = Popup()) pop->m_strMemState.Empty();
    progress.reset();
    // Tested before the reload below, which may fill the list again.
    if (m_List.GetItemCount() == 0)
        if (CReceiveMO* pop = Popup()) pop->m_nNewCount = 0;
    // A card that changed, or a delete of unknown outcome: the list is read from the card
    // again before it is shown.
    if (cardFolder && (changed || (locked && failed))) g_bUimSmsRead = 0;
    // With no active folder ActiveFolder gives 0 and nothing is reloaded. For the card,
    // EnsureCardRead goes to the card only if the flag was cleared above; otherwise the list is
    // filled from the cache.
    if (const int folder = ActiveFolder()) {
        if (folder == 3) EnsureCardRead();
        LoadMessages(folder);
    }
    EnableControls(TRUE);
    EnablePopup(TRUE);
    if (changed)
        MessageBox(LoadResString(IDS_CARD_CHANGED), nullptr, MB_OK | MB_ICONWARNING);
    else if (cardFolder)
        ReportCardFailures(this, failed, locked);
}

// Takes one of two ways after the confirmation: search results are deleted row by row through
// DeleteFoundMessages, while a plain folder is emptied with one call.
void CChildDlg::OnBnClickedDeleteAll() {
    UpdateData(TRUE);
    if (m_List.GetItemCount() == 0) {
        MessageBox("No message data", nullptr, MB_OK);
        return;
    }
    if (MessageBox(LoadResString(IDS_ASK_DELETE_LISTED), nullptr, MB_OKCANCEL) != IDOK) return;
    EnablePopup(FALSE);
    // Search results can be just part of a folder, so the whole-folder deletes below would remove
    // messages that are not listed.
    if (m_nFoundCount > 0) {
        EnableControls(FALSE);
        DeleteFoundMessages();
        if (CReceiveMO* pop = Popup()) {
            pop->m_nNewCount = 0;
            pop->m_strMemState.Empty();
        }
        EnableControls(TRUE);
    } else {
        EnableControls(FALSE);
        auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
        progress->CenterWindow(this);
        progress->SetText("%s", "Delete all message(s)");
        // Only the card case can turn cleared to false; for the PC folders the list is emptied
        // without a further check.
        bool cleared = true, changed = false;
        BOOL locked = TRUE;
        switch (ActiveFolder()) {
        case 1:
            if (g_pMainStoreDB) g_pMainStoreDB->DeleteSMS(1, 0);
            break;
        case 2:
            if (g_pMainStoreDB) g_pMainStoreDB->DeleteSMS(2, 0);
            break;
        case 3:
            if (!g_UimSmsList.IsEmpty()) {
                locked = LockSmsStore(1) ? TRUE : FALSE;
                // Only the messages listed: one that came since, or that the read left out,
                // is not erased unseen.
                const int count = locked && g_bUimSmsRead ? CountMtMessages() : -1;
                // With 12 rows listed and 13 messages counted, changed is set and nothing is
                // erased. A count of -1 under a valid cache is a failed count, not a change, but
                // it still blocks the delete below.
                changed =
                    locked && (!g_bUimSmsRead || (count >= 0 && count != m_List.GetItemCount()));
                // The tests run left to right, so the call that empties the card is reached only
                // with the lock held and a matching count. Any result but 1 counts as failure.
                cleared = locked && !changed && count >= 0 && DeleteMtMessage(-1) == 1;
                if (locked) UnlockSmsStore();
                if (cleared) g_UimSmsList.RemoveAll();
                // After a failed lock the card was not touched, so the cache stays valid.
                if (changed || (locked && !cleared)) g_bUimSmsRead = 0;
            }
            break;
        default:
            break;
        }
        if (cleared) m_List.DeleteAllItems();
        if (CReceiveMO* pop = Popup()) {
            pop->m_nNewCount = 0;
            pop->m_strMemState.Empty();
        }
        EnableControls(TRUE);
        progress.reset();
        // Only the card case gets here. If just the lock failed, the flag is still 1 and the rows
        // on screen are still right, so no reload is needed.
        if (!cleared && !g_bUimSmsRead) {
            EnsureCardRead();
            LoadMessages(3);
        }
        if (changed)
            MessageBox(LoadResString(IDS_CARD_CHANGED), nullptr, MB_OK | MB_ICONWARNING);
        else if (!cleared)
            ReportCardFailures(this, m_List.GetItemCount(), locked);
    }
    EnablePopup(TRUE);
}

// Deletes every listed row, without asking; OnBnClickedDeleteAll has already done that. Rows stay
// in the list during the loop, so row numbers hold while counting upwards, and LoadMessages
// replaces them at the end.
void CChildDlg::DeleteFoundMessages() {
    const bool cardFolder = ActiveFolder() == 3;
    auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
    progress->CenterWindow(this);
    progress->SetText("%s", "Delete select message");
    CCardPositions table;
    BOOL locked = TRUE;
    if (cardFolder) {
        table.Build(m_List);
        locked = LockSmsStore(1) ? TRUE : FALSE;
    }
    int failed = 0;
    bool changed = false;
    for (int r = 0; r < m_List.GetItemCount(); ++r) {
        const int p = atoi(m_List.GetItemText(r, 7));
        const int m = atoi(m_List.GetItemText(r, 9));
        if (m == 0) {
            const CardRowResult res =
                locked ? table.DeleteRow(m_List, r, p) : CardRowResult::Failed;
            if (res == CardRowResult::Changed) {
                changed = true;
                break;
            }
            if (res != CardRowResult::Done) ++failed;
        } else if (g_pMainStoreDB) {
            g_pMainStoreDB->DeleteSMS(0, p);
        }
    }
    if (cardFolder && locked) UnlockSmsStore();
    if (cardFolder && (changed || (locked && failed))) g_bUimSmsRead = 0;
    // The reload shows the whole folder again; a count left above 0 would send the next Delete All
    // down the search path.
    m_nFoundCount = 0;
    if (CReceiveMO* pop = Popup()) {
        pop->m_strMemState.Empty();
        if (g_UimSmsList.IsEmpty()) pop->m_nNewCount = 0;
    }
    progress.reset();
    if (const int folder = ActiveFolder()) {
        if (folder == 3) EnsureCardRead();
        LoadMessages(folder);
    }
    if (changed)
        MessageBox(LoadResString(IDS_CARD_CHANGED), nullptr, MB_OK | MB_ICONWARNING);
    else if (cardFolder && (failed || !locked))
        ReportCardFailures(this, failed, locked);
    else
        MessageBox(LoadResString(IDS_ITEMS_DELETED), nullptr, MB_OK);
}

// Reloads the received folder only when this box heads the open-window list and no other dialog of
// the program is found. Otherwise it just notes the request in m_bRefreshPending, so the list
// isn't changed underneath another dialog.
LRESULT CChildDlg::OnRefreshMsgBox(WPARAM, LPARAM) {
    if (ActiveFolder() != 2) return 0;
    if (g_OpenWindowList.IsEmpty()) return 0;
    if (g_OpenWindowList.GetHead() != this) {
        m_bRefreshPending = 1;
        return 0;
    }
    int others = 0;
    if (HWND main = ::FindWindowA(nullptr, kProgramTitle)) {
        for (HWND h = main; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
            char cls[64] = {}, title[64] = {};
            ::GetClassNameA(h, cls, sizeof cls);
            ::GetWindowTextA(h, title, sizeof title);
            if (h == main || h == m_hWnd) continue;
            // "#32770" is the Windows class of standard dialogs. The title needs only to begin
            // with the program title, so dialogs that add text after it count too.
            if (std::strcmp(cls, "#32770") == 0 &&
                std::strncmp(title, kProgramTitle, std::strlen(kProgramTitle)) == 0)
                ++others;
        }
    }
    if (others > 0) {
        m_bRefreshPending = 1;
        return 0;
    }
    m_bRefreshPending = 0;
    LoadMessages(2);
    return 0;
}

// Inside a parent, closing is left to the parent through WM_CLOSE_CHILD. Standalone, OnOK ends in
// EndDialog, which only hides a modeless dialog, so the window is not destroyed here.
void CChildDlg::OnBnClickedClose() {
    if (!g_Config.m_bMsgBoxStandalone) {
        if (CWnd* pParent = GetParent()) pParent->SendMessage(WM_CLOSE_CHILD, 0, 0);
        return;
    }
    g_Config.m_bMsgBoxExpanded = 1;
    CDialog::OnOK();
    CDialogEx::RemoveOpenWindow(this);
}

// Swallows WM_CLOSE, so Alt+F4 does not close the box; the base handler must not be called here.
void CChildDlg::OnClose() {}

HBRUSH CChildDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    // Relies on the folder tab ids being consecutive, from sent to card. The brush returned stays
    // owned by the dialog and must outlive the painting; OnDestroy frees it.
    if (id >= IDC_BOX_SENT_TAB && id <= IDC_BOX_CARD_TAB) {
        pDC->SetBkColor(kGray);
        return static_cast<HBRUSH>(m_brGray.GetSafeHandle());
    }
    return hbr;
}

void CChildDlg::OnPaint() {
    CPaintDC dc(this);
    CRect all(0, 0, 550, 328), strip(0, 0, 160, 22);
    DrawBitmap(&dc, IDB_BOX_SKIN, all, CPoint(0, 0), SRCCOPY);
    // Drawn second because it covers the top left corner of the skin.
    DrawBitmap(&dc, IDB_TITLE_STRIP, strip, CPoint(0, 0), SRCCOPY);
}

// Puts the box beside the main window each time it is shown: to the right if 550 pixels fit, else
// to the left. On a desktop 1920 wide, a main window from 1000 to 1400 would need 1950, so the box
// goes to x = 450.
void CChildDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    if (bShow) {
        CWnd* pMain = g_pMainLink ? g_pMainLink->MainWnd() : AfxGetMainWnd();
        if (pMain && pMain->m_hWnd && pMain != this) {
            CRect main, desk;
            pMain->GetWindowRect(&main);
            ::GetClientRect(::GetDesktopWindow(), &desk);
            int x = main.right;
            if (main.right + 550 > desk.right) x = main.left - 550;
            MoveWindow(x, main.top, 550, 314, TRUE);
        }
    }
    CDialogEx::OnShowWindow(bShow, nStatus);
}

// Reporting the client area as caption lets the user drag the box by any bare spot; child controls
// get their own hit tests and still work.
LRESULT CChildDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

void CChildDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    m_brGray.DeleteObject();
}
