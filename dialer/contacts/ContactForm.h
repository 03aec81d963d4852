// The form shared by the add-contact dialog and the contact editor: eleven text fields with
// their limits, the sex radios with the character images that go with them, the group
// combo box, the number filter, the first validation steps of a save, and the skin.
#pragma once

#include "engine/AtPhoneBook.h"
#include "engine/StoreRecords.h"
#include "ui/DialogEx.h"

#include "plat/window_classes.h"

#include <vector>

class CContactForm : public CDialogEx {
public:
    CContactForm(UINT nIDTemplate, CWnd* pParent, int nEmailId, CRect rcImageCombo);
    ~CContactForm() override;

    CString m_strName;
    CString m_strNumber;
    CString m_strBirthday;
    CString m_strEmail;
    CString m_strHomeAddr;
    CString m_strHomePhone;
    CString m_strOffice;
    CString m_strOfficeAddr;
    CString m_strOfficePhone;
    CString m_strFax;
    CString m_strMemo;

    CButton m_radioSex0;    // 1043
    CButton m_radioSex1;    // 1040
    CComboBox m_comboGroup; // 1024
    // The character-image combo box (id 400): the names of the three images of one sex.
    CComboBox* m_pImageCombo;
    CImageList m_imageList;

    // Empties combo 1024, adds "Not Select" and every group name, selects the group equal
    // to strSelect (item 0 when none).
    void FillGroupCombo(const CString& strSelect);
    void FillImageComboSex1();
    void FillImageComboSex0();
    afx_msg void OnBnClickedSex1();
    afx_msg void OnBnClickedSex0();
    afx_msg void OnEnChangeNumber();
    // The close buttons: OnCancel, then the dialog leaves the list of open windows.
    afx_msg void OnBnClickedClose();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Base set-up, brushes, placement and tooltip (the buttons are the dialog's own).
    void InitSkin();
    CBitmapButton* AddButton(CBitmapButton& button, LPCSTR pszCaption, const CRect& rc, UINT nId,
                             UINT nNormal, UINT nSel, UINT nFocus, UINT nDisabled);
    // The first validation steps: trim blanks (the number too when bTrimNumber), empty name or
    // number, comma in the name. FALSE after telling the user.
    BOOL ValidateNameAndNumber(BOOL bTrimNumber);
    // Name and number of one contact of a store.
    struct StoreEntry {
        CString strName;
        CString strNumber;
    };
    // The contacts of the PC address book (nStorage 1) or of the card (0), in list order.
    static std::vector<StoreEntry> StoreEntries(int nStorage);
    // "The same number exists ..." naming the entry found.
    static CString SameNumberText(const StoreEntry& found);
    // "The same user(group) name exists ..." for the first group named m_strName (bAnyCase:
    // without regard to case); "" when none.
    CString SameGroupText(BOOL bAnyCase);
    // The form's texts into a contact record: name, number and the nine details.
    void FormToRecord(_NPhoneBook& rec) const;
    // The form as a card entry: storage 0, name, numbers and e-mail.
    void FormToCardEntry(__PhoneBook& entry) const;
    // Empties the nine detail texts (all but name and number).
    void EmptyDetails();
    // Background of a label on the grey skin.
    HBRUSH GreyCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // Name of the image at position nPos of the image combo ("" when none).
    CString SelectedImageName();
    int SelectedImagePos();

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    int m_nEmailId;
    CRect m_rcImageCombo;
    CBrush m_brushGrey;
    CBrush m_brushWhite;
    CToolTipCtrl m_toolTip;
    int m_bFilling = 0; // 1 while the form's own code writes into the number edit

private:
    void FillImageCombo(int nFirst);
};
