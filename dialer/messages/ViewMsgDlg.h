// The message viewer: one PC message with close, delete, reply, forward and, for a failed
// sent message, edit and resend.
#pragma once
#include "plat/window_classes.h"
#include "ui/DialogEx.h"

class CViewMsgDlg : public CDialogEx {
public:
    explicit CViewMsgDlg(CWnd* pParent = nullptr);
    ~CViewMsgDlg() override;

    BOOL OnInitDialog() override;

    // Set by the owner before each run.
    CString m_strNumber;
    CString m_strContent; // line breaks as CR LF
    int m_bSendOk = 1;
    int m_bReceived = 0;
    CString m_strDateTime;
    CString m_strTid;
    CString m_strPriority; // "1", "2" or "3"
    CString m_strDeliveryAck;
    CString m_strSNo;
    CString m_strMsgId; // kept for the owner; not used by the viewer

    // Set by a resend the store kept: the row's new time, text (line breaks as LF) and result.
    BOOL m_bResent = FALSE;
    CString m_strResentDate;
    CString m_strResentContent;
    int m_nResendResult = 0;

    CBitmapButton m_btnClose, m_btnDelete, m_btnReply, m_btnResend, m_btnForward;
    CBrush m_brLabel, m_brWhite;

    // The text is editable (a failed sent message); only then is it held to 160 bytes.
    BOOL IsEditable() const { return !m_bReceived && !m_bSendOk; }

    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    afx_msg void OnCloseButton();
    afx_msg void OnBnClickedDelete();
    afx_msg void OnBnClickedReply();
    afx_msg void OnBnClickedForward();
    afx_msg void OnBnClickedResend();
    afx_msg void OnEnChangeText();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};
