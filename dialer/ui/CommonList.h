// The report lists of the contact and message windows (CCommonList), the header whose
// locked columns cannot be resized with the mouse (CMyHeader), a plain list with that
// header (CMyListCtrl), and a one-shot sorter of any list by one column (CSortClass).
#pragma once

#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h" // g_pMainStoreDB: group members are counted there (none: every group is empty)
#include "engine/WindowMessages.h"

#include "plat/window_classes.h"

#include <memory>
#include <vector>

class CMyHeader : public CHeaderCtrl {
public:
    CMyHeader();
    ~CMyHeader() override;

    void LockColumn(int nColumn);
    void UnlockAllColumns();
    // FALSE when the client point lies on the divider band of a locked column.
    BOOL IsPointSizable(CPoint point);

    int m_bSizable;
    CUIntArray m_LockedColumns;

protected:
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    DECLARE_MESSAGE_MAP()
};

class CCommonList : public CListCtrl {
public:
    CCommonList();
    ~CCommonList() override;

    BOOL AddContactItem(LPCSTR pszKey, LPCSTR pszText0, LPCSTR pszText1, LPCSTR pszText2,
                        LPCSTR pszText3, LPCSTR pszImage, LPCSTR pszText6);
    // One row of a contact list, in AddContactItem's terms.
    struct ContactRow {
        CString strKey, strText0, strText1, strText2, strText3, strImage, strText6;
    };
    // Adds the rows as that many AddContactItem calls in this order would: same texts,
    // pictures and places. Into an empty list (or behind every listed row) the rows go
    // straight to their final places, each one filled before it joins the view, so no row
    // searches the list for its place.
    void AddContactItems(const std::vector<ContactRow>& rows);
    // The same rows given as their cells: kContactCells texts a row, in the order of
    // ContactRow's strText0, strText1, strText2, strText3, strKey, strImage, strText6.
    static constexpr int kContactCells = 7;
    void AddContactCells(const std::vector<const char*>& cells);
    BOOL AddMessageItem(LPCSTR pszKey, LPCSTR pszText0, LPCSTR pszText1, LPCSTR pszText2,
                        LPCSTR pszText3, LPCSTR pszState);
    void AddSmsItem(const __SMS& sms);
    // Adds the messages as that many AddSmsItem calls in this order would; behind the
    // listed rows they go in one message, each row filled before it joins the view.
    void AddSmsItems(const CList<__SMS, const __SMS&>& messages);
    // Sorts rows nLow..nHigh (-1: the last row) by the text of one column, byte-wise and
    // case-sensitive. FALSE for a column the header lacks or fewer than two rows.
    BOOL SortItems(int nColumn, BOOL bAscending, int nLow = 0, int nHigh = -1);
    void ToggleHitCheck();
    int CountSelected();

    CMyHeader m_Header;
    int m_nListKind;   // 0 message list, else contact list (set before creation)
    int m_nHitItem;    // row of the last click, double click or right click, -1 none
    int m_nSortColumn; // column of the last header-click sort, -1 none
    bool m_bSortAscending;
    CImageList m_ImageList;
    int m_nBoxKind; // message box kind (set before creation): 1 shows column 5

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDblClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRightClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    void CreateColumns();
    // Sets nCount cells of a row from column nFirstColumn on (a null text leaves its cell).
    BOOL SetRowTexts(int nRow, int nFirstColumn, const char* const* ppszTexts, int nCount);
    // Stores the row under the point of a click notification in m_nHitItem.
    void HitTestClick(NMHDR* pNMHDR);
    void EnableParentItem(int nID, BOOL bEnable);
    void PostToParent(UINT message, WPARAM wParam, LPARAM lParam);
};

class CMyListCtrl : public CListCtrl {
public:
    CMyListCtrl();
    ~CMyListCtrl() override;

    CMyHeader m_Header;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    DECLARE_MESSAGE_MAP()

private:
    void SubclassHeader();
};

// Sorts a list once by one column: swaps each row's item data for a key record, sorts
// with LVM_SORTITEMS and gives every row its own item data back when it goes.
class CSortClass {
public:
    CSortClass(CListCtrl* pList, int nColumn, bool bNumeric);
    virtual ~CSortClass();
    CSortClass(const CSortClass&) = delete;
    CSortClass& operator=(const CSortClass&) = delete;

    void Sort(bool bAscending);

    class CSortItem {
    public:
        CSortItem(const CString& strText, DWORD_PTR dwData);
        virtual ~CSortItem();
        CString m_strText;
        DWORD_PTR m_dwData;
    };

    int m_nColumn;
    CListCtrl* m_pList;
    bool m_bNumeric;

private:
    struct CSortNumber {
        double m_dValue;
        DWORD_PTR m_dwData;
    };
    static int CALLBACK CompareTextAscending(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    static int CALLBACK CompareTextDescending(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    static int CALLBACK CompareNumberAscending(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    static int CALLBACK CompareNumberDescending(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

    // The key records, owned here; a row's item data points at one while the sorter lives.
    std::vector<std::unique_ptr<CSortItem>> m_Texts;
    std::vector<std::unique_ptr<CSortNumber>> m_Numbers;
};
