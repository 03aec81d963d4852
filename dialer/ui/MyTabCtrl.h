// The settings dialog's tab control: it owns the four page dialogs and shows the page of
// the tab the user clicks.
#pragma once

#include "plat/window_classes.h"

#include <functional>

class CMyTabCtrl : public CTabCtrl {
public:
    // Makes the page object for index 0..3 (no window yet). Without one, the pages are
    // plain dialogs on the page templates.
    using PageFactory = std::function<CDialog*(int page)>;

    // Creates the four page objects.
    explicit CMyTabCtrl(const PageFactory& factory = nullptr);
    ~CMyTabCtrl() override;

    // Creates the pages as child dialogs of the tab control and places them under the
    // tabs; page 0 is shown. Called once the owner has inserted the four tabs.
    void CreatePages();

    // Template of each page, in tab order.
    static UINT PageTemplate(int page);

    CDialog* m_pPages[4] = {};
    int m_nCurPage = 0;
    int m_nPageCount = 4;

protected:
    void PlacePages();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
