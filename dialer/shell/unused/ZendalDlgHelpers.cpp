// The dial animation, the carrier's and the maker's web pages, a scramble whose result is
// dropped, an empty placeholder and the day's usage from a connection's running counts.
#include "shell/unused/ZendalDlgHelpers.h"

#include "engine/GlobalConfig.h"
#include "plat/kernel.h"
#include "shell/WebPage.h"

#include "contacts/BuddyModel.h"

#include <ctime>

namespace {

// A page address from a setting, or the default.
CString PageSetting(LPCSTR pszName, LPCSTR pszDefault) {
    CString strPage;
    if (!g_Config.m_Registry.ReadString(pszName, strPage) || strPage.IsEmpty())
        strPage = pszDefault;
    return strPage;
}

void OpenPage(HWND hWnd, LPCSTR pszSetting, LPCSTR pszDefault) {
    OpenWebPage(hWnd, PageSetting(pszSetting, pszDefault));
}

} // namespace

unsigned DialAnimationThread(void*) {
    CZendalDlg* pDlg = g_pMainDlg;
    if (!pDlg) return 0;
    while (g_bDialing) {
        pDlg->OnUi([pDlg] {
            if (pDlg->m_Snake.m_hWnd) pDlg->m_Snake.Advance();
        });
        Sleep(50);
    }
    pDlg->OnUi([pDlg] {
        if (pDlg->m_Snake.m_hWnd) pDlg->m_Snake.ShowWindow(SW_HIDE);
    });
    return 0;
}

void OpenCarrierPage(CZendalDlg& dlg) {
    if (!g_Config.m_bModemReady) return;
    if (dlg.m_bDataSession) {
        OpenPage(dlg.m_hWnd, "CarrierPage", kDefaultCarrierPage);
    } else {
        dlg.m_bOpenCarrierPage = 1;
        dlg.OnConnectButton();
    }
}

void OpenMakerPage(CZendalDlg& dlg) {
    if (!g_Config.m_bModemReady) return;
    if (dlg.m_bDataSession) {
        OpenPage(dlg.m_hWnd, "MakerPage", kDefaultMakerPage);
    } else {
        dlg.m_bOpenMakerPage = 1;
        dlg.OnConnectButton();
    }
}

void ScrambleUnusedRecord() {
    AddrBodyItem item{};
    ScrambleAddrBodyItem(&item);
}

void UnusedPlaceholder(CString, CString, CString, CString, CString, CString, CString, CString) {}

int UpdateInternetLogDelta(CZendalDlg& dlg, int nUseTime, int nRx, int nTx) {
    static int s_nUseTime = 0, s_nRx = 0, s_nTx = 0;
    // A count below the last one started over with a new connection: all of it is new.
    auto growth = [](int nNow, int nLast) { return nNow >= nLast ? nNow - nLast : nNow; };
    const bool bBytesChanged = nRx != s_nRx || nTx != s_nTx;
    const int nUseGrowth = growth(nUseTime, s_nUseTime);
    const int nRxGrowth = bBytesChanged ? growth(nRx, s_nRx) : 0;
    const int nTxGrowth = bBytesChanged ? growth(nTx, s_nTx) : 0;
    s_nUseTime = nUseTime;
    s_nRx = nRx;
    s_nTx = nTx;
    return dlg.m_DB.AddInternetLogGrowth(IlogDayKey(std::time(nullptr)), nUseTime, nRx, nTx,
                                         nUseGrowth, nRxGrowth, nTxGrowth);
}
