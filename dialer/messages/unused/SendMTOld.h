// The compose window's older routines that no command reaches: the recipient drop list,
// the one-command send to several recipients, the older counter, the message key and the
// scheduling test.
#pragma once
#include "messages/SendMT.h"

class CSendMTOld : public CSendMT {
public:
    using CSendMT::CSendMT;

    // The drop list of recipients (g_Config.m_strRecipient) and the check list beside it.
    void FillRecipientCombo();
    // The check list (control 1050): check boxes, the columns "" (18) and "RECEIVE LIST"
    // (118), hidden.
    void SetUpRecipientList();
    // A click on the check list: a row's check box is toggled; a click beside the rows
    // takes the ticked recipients and hides the list.
    void OnRecipientListClick(int nRow);
    void ToggleRecipientList();
    void CollectCheckedRecipients(BOOL bHideList);
    // Sends the text to at most ten recipients in one command and stores each part for
    // each of them.
    void OnSendOld();
    void UpdateCounterOld();
    // "<a>_<b>_<time><count>" in base 36, padded with 'a' or cut to 40 characters.
    CString MakeMessageKey(const CString& strA, const CString& strB);
    static CString PadKey(const CString& strKey, int nLength);
    // Asks for a moment in the booking picker and shows it when it is not past.
    void TestBooking();

    CComboBox m_comboRecipients;
    CListCtrl m_listRecipients;
    int m_bListShown = 0;
};
