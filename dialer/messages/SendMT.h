// The compose window: recipients, text with its byte counter, priority, delivery
// acknowledgement and pager mode; sends the message part by part to every recipient, or
// stores it for later while a data connection is up.
#pragma once
#include "plat/window_classes.h"
#include "ui/DialogEx.h"

// Runs the address book as a recipient picker with pParent as its parent; on IDOK the
// picked recipients are in g_Config.m_strRecipient. Installed by the program (the address
// book lives in the contacts library); without it the picker button does nothing.
using AddressPickerFn = INT_PTR (*)(CWnd* pParent);
extern AddressPickerFn g_pfnAddressPicker;

class CSendMT : public CDialogEx {
public:
    explicit CSendMT(CWnd* pParent = nullptr);
    ~CSendMT() override;

    // Creates the window modeless from its template; the caller shows it.
    virtual BOOL Create(CWnd* pParent);
    // The base's creation from a template id, kept reachable beside the one above.
    BOOL Create(UINT nIDTemplate, CWnd* pParent) override {
        return CDialogEx::Create(nIDTemplate, pParent);
    }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override; // Enter does nothing

    // ---- members the opener sets before the window opens
    CString m_strInitialText;       // into the text edit
    CString m_strInitialRecipients; // into the recipients edit
    int m_bDuringDataSession = 0;   // 1: Send stores the message for after the data session
    int m_bHideParent = 0;          // 1: the parent is hidden while the window is open

    // ---- recipient resolution: the recipients text into "n1;n2;...;"
    CString ResolveRecipients(CString strText);
    static int FindGroup(const CString& strName);
    static int FindPcNumber(const CString& strName, CString& strNumber);
    static int FindUimNumber(const CString& strName, CString& strNumber);
    static void AppendGroupNumbers(const CString& strGroup, CString& strList);
    static int IsAllDigits(const CString& strText);
    // Takes the text before the first ';' off the list (all of it when there is none).
    static CString TakeToken(CString& strList);
    // Part count of a text; sets m_nPartMode to 1.
    int CountParts(const CString& strText);
    // Stores every part for every recipient as a queued row (no modem command).
    void SaveForAfterDialup();

    // ---- state read by tests and callers
    CString m_strResolved; // resolved recipient list of the last send or store
    CString m_strCounter;  // text of the counter
    int m_nCharCount = 0;  // bytes of the text as last counted
    int m_nPartMode = 0;   // 1: parts of g_nSmsPartLength bytes; 2: parts of 200 bytes
    CString m_strCallback; // the callback number, shown only
    CString m_strListText; // recipients of the recipient drop list (no command shows it)

    // ---- handlers
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnDestroy();
    afx_msg void OnMinimize();
    afx_msg void OnClose();
    afx_msg void OnRewrite();
    afx_msg void OnSend();
    afx_msg void OnAddressBook();
    afx_msg void OnTextChanged();
    afx_msg void OnPagerMsg();
    afx_msg void OnNothing();

    CEdit m_editText;
    CEdit m_editRecipients;
    CBitmapButton m_btnSpecial, m_btnEmoticon, m_btnRewrite, m_btnSend, m_btnAddrBook, m_btnClose;
    CToolTipCtrl m_toolTip;
    CBrush m_brushEdit, m_brushBack, m_brushCounter;
    CFont m_font;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void ReadNewCardMessages(int& nNew, int& nFull);
    void CloseAfterSend();
    void CreateBitmapButton(CBitmapButton& btn, UINT nID, LPCSTR pszText, const RECT& rc, UINT b1,
                            UINT b2, UINT b3, UINT b4, UINT nTip);
    void EnablePopup(BOOL bEnable);
    DECLARE_MESSAGE_MAP()
};
