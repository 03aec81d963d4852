// A tree view whose items can be selected several at once (Ctrl and Shift clicks, Ctrl and
// Shift arrows, a rubber band over empty space), with a context menu over the contacts and
// groups it shows and a builder that fills it from the older contact lists. Nothing in the
// program creates one.
#pragma once

#include "shell/unused/TreeLinks.h"

#include "plat/window_classes.h"

#include <vector>

class CSendMT;
class CChildDlg;

// A contact or group record of the older contact lists, as far as the tree reads it.
struct TreeBuddy {
    CString szNo;   // record number
    CString szKind; // "U" contact, "G" group
    CString szName;
    CString szImage; // icon index of a contact, empty for the default icon
    CString szMobile;
    CString szFlag;    // "0" contact, "1" group
    CString szCreated; // "%Y-%m-%d %H:%M:%S"
    CString szGroups;  // group numbers, each followed by ";"
};

// A group record placed in the tree.
struct TreePos {
    char szNo[4];
    HTREEITEM item;
};

extern CList<TreePos, TreePos&> g_TreePosList;
extern CList<TreePos, TreePos&> g_TreePosList2;

using CTreeItemList = CTypedPtrList<CPtrList, _TREEITEM*>;

class CMultiTree : public CTreeCtrl {
    DECLARE_DYNAMIC(CMultiTree)
public:
    CMultiTree();
    ~CMultiTree() override;

    UINT GetItemStateEx(HTREEITEM hItem, UINT nMask) const;
    BOOL SetItemStateEx(HTREEITEM hItem, UINT nState, UINT nStateMask);
    HTREEITEM GetFirstSelectedItem() const;
    HTREEITEM GetNextSelectedItem(HTREEITEM hItem) const;
    UINT GetSelectedCount() const;
    BOOL FocusItem(HTREEITEM hItem);
    int SelectAll(BOOL bSelect);
    int SelectAllExcept(BOOL bSelect, HTREEITEM hExcept);
    void SelectRange(HTREEITEM hFirst, HTREEITEM hLast, BOOL bClearOthers);
    BOOL SelectChildren(HTREEITEM hParent, BOOL bSelect, BOOL bRecurse);
    BOOL SetMultiSelect(BOOL bMulti);
    void CollectSelection(CTreeItemList& list);
    LRESULT SendTreeNotify(NMHDR* pHdr);
    void RefreshMessageBox();

    void BuildBuddyTree();
    void BuildBuddyTree(LPCSTR pszIgnored) {
        (void)pszIgnored;
        BuildBuddyTree();
    }
    void AddGroupMembers(CString& strGroupNo, CString& strGroupName, HTREEITEM hParent);

    int m_bMulti = 1;
    HTREEITEM m_hAnchor = nullptr;
    int m_bBandTextOnly = 0;
    HTREEITEM m_hRootItem = nullptr;
    HTREEITEM m_hLastItem = nullptr;
    CImageList m_ImageList;
    CSendMT* m_pCompose = nullptr;
    CChildDlg* m_pMsgBox = nullptr;
    TreeLinks m_links; // what the tree opens
    int m_bRecentOnly = 0;
    int m_bRootInserted = 0;
    DWORD_PTR m_dwClickedData = 0;
    POSITION m_posQueue = nullptr;

protected:
    // MK_CONTROL and MK_SHIFT as the keyboard holds them now.
    virtual UINT KeyModifiers() const;

    void OnButtonDown(BOOL bLeft, UINT nFlags, CPoint point);
    void PreSelect(HTREEITEM hItem, BOOL bLeft, UINT nFlags);
    void TrackClick(HTREEITEM hItem, BOOL bLeft, UINT nFlags, CPoint point);
    void BandSelect(BOOL bLeft, UINT nFlags, CPoint point);
    void UpdateBandSelection(const CRect& band, UINT nFlags, CTreeItemList& kept);
    BOOL SetSelected(HTREEITEM hItem, BOOL bSelect);
    BOOL IsSelected(HTREEITEM hItem) const;
    void InvalidateSelected();
    void AddSubGroups(const CString& strGroupNo, HTREEITEM hParent);
    void AddQueuedSubGroups();
    HTREEITEM InsertBuddyItem(LPCSTR text, int image, int selectedImage, LPARAM data,
                              HTREEITEM hParent);

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnSetFocus(CWnd* pOld);
    afx_msg void OnKillFocus(CWnd* pNew);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnItemExpanding(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnRClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClk(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnComposeMessage();
    afx_msg void OnEditItem();
    afx_msg void OnOpenMessageBox();
    afx_msg void OnUnusedCommand();
    DECLARE_MESSAGE_MAP()

public:
    // Exposed for the context menu and its commands.
    void ContextMenuAt(CPoint ptScreen);
};

// Which popup of menu 211 the context menu shows for a clicked item: -1 for none.
// bHasChildren: the item is a group node; nSelCount: distinct selected texts; nRecordKind:
// 'G' when a record with the item's number is a group, 'U' (or any other) for another
// kind, 0 when there is no such record.
int TreeContextPopup(BOOL bHasChildren, int nSelCount, char nRecordKind);

// Splits the recipient text of a right-clicked item for the editors. A contact
// "name (number);" gives bContact with the name (its trailing blank kept) and the bare
// number; anything else is a group name without its ";".
struct TreeEditTarget {
    BOOL bContact;
    CString strName;
    CString strNumber;
};
TreeEditTarget SplitTreeRecipient(CString strRecipient);

// The recent-contact filter of the builder: group records pass; contact records pass when
// today's date number minus the record's date number is at most the day limit (both as
// decimal numbers of their "YYYYMMDD" digits).
BOOL TreeRecordIsRecent(const TreeBuddy& rec, const CString& strToday, const CString& strDays);
