// The card phone-book synchronisation dialog: PC contacts on the left, card entries on the
// right; copies or moves the selected rows either way and deletes from either side.
#pragma once

#include "contacts/TwoListDlg.h"
#include "engine/StoreRecords.h"
#include "ui/CommonList.h"

#include "plat/window_classes.h"

struct __PhoneBook;

class PhoneBookSync : public CTwoListDlg {
public:
    explicit PhoneBookSync(CWnd* pParent = nullptr);
    ~PhoneBookSync() override;

    int LoadLists(int nStorage, BOOL bCardList);
    BOOL CheckDuplicate(int nTarget, CString strName, CString strNumber);
    int CopyEntry(int nSource, CString strKey, int nTarget);
    int CopyEntryToPc(int nIndex);
    int CopyEntryToUim(int nANo);
    // 1 when the entry left its store (and the in-memory list), 0 when the store refused.
    int DeleteEntry(int nStorage, int nKey);
    void EnableControls(BOOL bEnable);

    afx_msg void OnBnClickedClose();
    afx_msg void OnBnClickedToRight();
    afx_msg void OnBnClickedToLeft();
    afx_msg void OnBnClickedDelete();
    afx_msg void OnBnClickedCopy();
    afx_msg void OnBnClickedMove();
    afx_msg void OnIdOk();

    // ---- not reached by any command (defined in unused/PhoneBookSyncOld.cpp); the two
    // store combo boxes are never filled or bound.
    // Combo 2044 (over m_listPc) or 2045 (over m_listUim): the list refilled from the
    // store whose index is selected (0 card, 1 PC).
    afx_msg void OnSelChangeComboPc();
    afx_msg void OnSelChangeComboUim();
    // Every row of one list selected and copied (or moved) to the other store.
    afx_msg void OnSelectAllToRight();
    afx_msg void OnSelectAllToLeft();
    afx_msg void OnMinimize();
    // One card entry's texts into the user-info texts, then the controls updated.
    void FillUserInfo(const __PhoneBook& entry);
    CString m_strInfoName, m_strInfoNumber, m_strInfoOffice, m_strInfoHome, m_strInfoEmail;

    CMyListCtrl m_listPc;  // 2113
    CMyListCtrl m_listUim; // 1020
    int m_nLastList;       // 1 PC list, 0 card list
    int m_bChanged;
    int m_nSortColumn;
    int m_bSortAscending;

    // Drag and drop between the two list views (CTwoListDlg): no message reaches its
    // handlers (the message map leaves them out); a drop only moves or copies rows between
    // the views and touches neither store.

    // The free card index of the walk over g_UimPhoneBookList (never 0); *pInsertBefore the
    // position to insert before (NULL: append).
    static int FreeCardIndex(POSITION* pInsertBefore);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnDblClkPc(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClkUim(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnItemChangedPc(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnItemChangedUim(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void SetupList(CMyListCtrl& list, UINT nIcon, CImageList& images);
    void RunBatch(BOOL bToCard);
    void Refill();
    void EnableNewMsgPopup(BOOL bEnable);

    // A drop: with Move set every selected row of from moves to the top of to, else the
    // first selected row is copied there; the new rows are selected.
    void DropRows(CListCtrl& from, CListCtrl& to) override;

    CBrush m_brushBack;
    CImageList m_imagesPc, m_imagesUim;
    CBitmapButton m_btnClose, m_btnToLeft, m_btnToRight, m_btnDelete;
};

// Hides the open progress window before a message box; 1 when there was one.
int HideProgressWindow();
