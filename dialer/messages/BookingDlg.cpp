// The scheduled-send picker.
#include "messages/BookingDlg.h"

#include "res/resource_messages.h"

// Starts both pickers at the current moment and, on OK, copies the choices into m_timeDate and
// m_timeTime before closing, so the caller can read them after the dialog ends.
CBookingDlg::CBookingDlg(CWnd* pParent) : CDialog(IDD_BOOKING, pParent) {}

void CBookingDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_DateTimeCtrl(pDX, IDC_BOOKING_DATE, m_timeDate);
    DDX_DateTimeCtrl(pDX, IDC_BOOKING_TIME, m_timeTime);
}

BOOL CBookingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_timeDate = CTime::GetCurrentTime();
    m_timeTime = m_timeDate;
    UpdateData(FALSE);
    return TRUE;
}

void CBookingDlg::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}
