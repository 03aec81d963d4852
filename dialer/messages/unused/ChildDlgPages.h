// The message box's pages and members that no command, control or message reaches: the
// favourite phrases (files, paging, category and search, picking and adding), the symbol
// grid, the slide and the snapping beside the parent, and a few older helpers.
#pragma once
#include "messages/ChildDlg.h"

class CChildDlgPages : public CChildDlg {
public:
    using CChildDlg::CChildDlg;

    // ---- favourite phrases (no control of the page is ever created; the slot texts are
    // kept in strings and copied into the edits when they exist)
    CBitmapButton m_btnPhrase[3];
    CComboBox m_comboCategory; // control 5000
    CEdit m_editSlotText[6], m_editSlotTitle[6], m_editPage, m_editPageTotal;
    CComboBox m_comboPhraseField;
    CEdit m_editPhraseKeyword;
    CString m_strSlotText[6], m_strSlotTitle[6], m_strPageText, m_strPageTotal;
    int m_nPage = 1, m_nPrevPage = 1, m_nMatchCount = 0;
    CString m_strCategory = "00";
    int m_nSearchField = 0; // 0 none, 1 title, 2 text
    int m_bLastPage = 0, m_bFavouriteMode = 0;
    CString m_strPicked, m_strPickedTitle, m_strPhraseFieldText, m_strPhraseKeyword;
    CString m_strCategoryCode[20], m_strCategoryName[20];
    unsigned char m_PhraseHeader[252] = {};

    void ReadFavouriteFile(const CString& strCode);
    void ReadMyFavourites();
    void UpdatePageLabels();
    void OnPhrasePrevPage();
    void OnPhraseNextPage();
    void OnPhrasePageTyped(int nPage);
    void OnFavouriteCategory(const CString& strChosen);
    void OnPhraseSearch(const CString& strField, const CString& strKeyword);
    void PickPhrase(int nSlot);
    void AddMyFavourite();

    // ---- symbol grid (unused/ChildDlgSymbols.cpp), never created as windows
    CBitmapButton m_btnSymbol[40];
    CBitmapButton m_btnPrevPage, m_btnNextPage;
    int m_nSymbolPage = 0;
    CString m_strSymbol;
    void ShowSymbolGrid(int nCmdShow);
    void PrevSymbolPage();
    void NextSymbolPage();
    void OnSymbolClicked();

    // ---- slide, snapping and older helpers
    enum SnapState { SnapFree, SnapBelow, SnapRight };
    int m_nSnapState = SnapFree;
    CMsgBoxTrans m_MsgBoxTrans;
    CString m_strDeleteKey;   // key of the "m.dat" entry DeleteMsgBoxEntry removes
    CString m_strCheckedKeys; // filled by CollectCheckedRows
    int m_bPerContact = 0;    // set by the older sent tab
    int m_bSearchAll = 0;     // set by the older search
    void StartSlide();
    afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
    BOOL DeleteMsgBoxEntry();
    void CollectCheckedRows();
    void DeleteAllOfFolder(int nFolder);
    // Adds sms as a row of the older message layout: date, name (the number when there is
    // none), text, send status of a sent message, row key, state "s".
    BOOL AddOlderRow(const __SMS& sms);
    // Older sent tab: makes the sent tab the active one and sets the per-contact flag; the
    // list stays empty.
    void OnBnClickedOutboxPerContact();
    // Older search: clears the select-all box and sets the "all" flag, then searches.
    void OnBnClickedFindAll();
    // Older copy of the selected card messages to the PC inbox, from the last selected row
    // up; stops at the first row that is a PC message or already in the PC inbox
    // (unused/ChildDlgOlderCopy.cpp).
    void OnBnClickedCopyToPcOld();

protected:
    void FillSymbolPage();
};
