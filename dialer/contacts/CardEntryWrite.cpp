/*
 * Keeps the dialog disabled and the new-message popup off for the length of one card write, then
 * restores both.
 */
#include "contacts/CardEntryWrite.h"

#include "engine/ResString.h"
#include "res/resource.h"
#include "ui/EZSnake.h"
#include "ui/MainDlgLink.h"

#include <memory>

namespace contacts {

BOOL WriteCardEntry(CWnd* pDlg, LPCSTR pszAction, const __PhoneBook& entry) {
    auto progress = std::make_unique<CEZSnakeWnd>(pDlg, LoadResString(IDS_WAIT_TITLE), FALSE);
    progress->SetText("%s  %s", pszAction, entry.strName.GetString());
    progress->CenterWindow(pDlg);
    pDlg->EnableWindow(FALSE);
    if (g_pMainLink) g_pMainLink->EnableNewMsgPopup(FALSE);
    BOOL bWritten = WritePhoneBookEntry(0, entry, TRUE) == 1;
    if (g_pMainLink) g_pMainLink->EnableNewMsgPopup(TRUE);
    // Windows are served during the wait, so the dialog may be gone by now.
    if (pDlg->GetSafeHwnd()) pDlg->EnableWindow(TRUE);
    progress.reset();
    return bWritten;
}

} // namespace contacts
