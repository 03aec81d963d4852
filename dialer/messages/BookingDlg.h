// The scheduled-send picker: a date and a time of day; it sends and stores nothing.
#pragma once
#include "plat/window_classes.h"

class CBookingDlg : public CDialog {
public:
    explicit CBookingDlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;

    CTime m_timeDate{0};
    CTime m_timeTime{0};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
