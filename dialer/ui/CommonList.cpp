// The common list views: contact and message lists, the header with locked columns, a
// plain list with that header, and the one-shot column sorter.
#include "ui/CommonList.h"

#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"
#include "ui/CommonListRules.h"

#include "plat/text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Icons of the list's image list; the image index is the position.
const UINT kListIcons[] = {284,  281,  280,  274, 275, 276, 277, 278, 279, 532, 531, 527,
                           6004, 6005, 6006, 557, 558, 555, 556, 559, 554, 283, 286};

// A width of 0 hides a column that still carries data for its row, such as a record key. A locked
// column is reported to the header, which then refuses to let the user resize it.
struct ColumnDef {
    UINT nTextID; // language module string, or 0 for the fixed text
    const char* pszText;
    int nWidth;
    bool bLocked;
};

// The order is that of the cells in AddContactItem and AddContactItems: type text, three visible
// texts, then the hidden key, image and sixth text. Changing one means changing all.
const ColumnDef kContactColumns[] = {
    {0, "C", 20, true},
    {IDS_COL_NAME, nullptr, 130, false},
    {IDS_COL_MOBILE, nullptr, 120, false},
    {IDS_COL_GROUP, nullptr, 110, false},
    {0, "", 0, true},
    {0, "", 0, true},
    {0, "", 0, true},
};

// Thirteen columns, in the order in which AddSmsItem and AddSmsItems fill them; the numbers from
// DBNO on are the message's SNo, Type, MemType, MsgID, TID and DeliveryAck.
const ColumnDef kMessageColumns[] = {
    {0, "C", 20, true},
    {IDS_COL_DATE_TIME, nullptr, 120, false},
    {IDS_COL_NAME, nullptr, 100, false},
    {IDS_COL_NUMBER, nullptr, 100, false},
    {IDS_COL_MESSAGE, nullptr, 125, false},
    {IDS_COL_RESULT, nullptr, 0, false},
    {0, "Priority", 60, true},
    {0, "DBNO", 0, true},
    {0, "SR", 0, true},
    {0, "MEMTYPE", 0, true},
    {0, "MSGID", 0, true},
    {0, "TID", 0, true},
    {0, "DeliveryAck", 0, true},
};

// CreateColumns overrides the width of this column, depending on the box kind.
constexpr int kMessageResultColumn = 5;

// Copies by length because a field filled to its full width has no terminator.
template <std::size_t N> CString FieldText(const char (&field)[N]) {
    return CString(field, static_cast<int>(FieldLen(field)));
}

} // namespace

// ---- CMyHeader ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMyHeader, CHeaderCtrl)
ON_WM_SETCURSOR()
ON_WM_LBUTTONDBLCLK()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CMyHeader::CMyHeader() : m_bSizable(TRUE) {}

CMyHeader::~CMyHeader() = default;

// Takes the column's index as the header counts it. A lock lasts until UnlockAllColumns; there is
// no unlocking of a single column.
void CMyHeader::LockColumn(int nColumn) {
    m_LockedColumns.Add(static_cast<UINT>(nColumn));
}

void CMyHeader::UnlockAllColumns() {
    m_LockedColumns.RemoveAll();
}

// Expects client coordinates. The widths are read anew on each call, since the user may have
// dragged the unlocked dividers in between.
BOOL CMyHeader::IsPointSizable(CPoint point) {
    std::vector<int> widths;
    int nCount = GetItemCount();
    for (int i = 0; i < nCount; ++i) {
        HDITEMA item{};
        item.mask = HDI_WIDTH;
        GetItem(i, &item);
        widths.push_back(item.cxy);
    }
    std::vector<unsigned> locked;
    for (INT_PTR i = 0; i < m_LockedColumns.GetSize(); ++i)
        locked.push_back(m_LockedColumns[i]);
    return !commonlist::OnLockedDivider(widths, locked, point.x, ::GetSystemMetrics(SM_CXCURSOR));
}

// The point arrives in screen coordinates, so a converted copy is tested while the base class gets
// the original. The outcome stays in m_bSizable for OnSetCursor, which Windows calls after the hit
// test.
LRESULT CMyHeader::OnNcHitTest(CPoint point) {
    CPoint client = point;
    ScreenToClient(&client);
    m_bSizable = IsPointSizable(client);
    // The leftmost 15 pixels count as sizable whatever is locked, so the header keeps its normal
    // hit test there.
    if (client.x < 15) m_bSizable = TRUE;
    // HTNOWHERE: no divider drag and no item click on a locked divider.
    return m_bSizable ? CHeaderCtrl::OnNcHitTest(point) : HTNOWHERE;
}

BOOL CMyHeader::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (m_bSizable) return CHeaderCtrl::OnSetCursor(pWnd, nHitTest, message);
    return TRUE; // no sizing cursor over a locked divider
}

// A double click on a divider would fit the column to its contents, which would open a hidden
// locked column. The point is tested afresh, being in client coordinates already.
void CMyHeader::OnLButtonDblClk(UINT nFlags, CPoint point) {
    if (IsPointSizable(point)) CHeaderCtrl::OnLButtonDblClk(nFlags, point);
}

// ---- CCommonList -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCommonList, CListCtrl)
ON_WM_CREATE()
ON_NOTIFY_REFLECT(NM_DBLCLK, OnDblClick)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_NOTIFY_REFLECT(NM_RCLICK, OnRightClick)
ON_NOTIFY(HDN_ITEMCLICKA, 0, OnHeaderItemClick)
ON_NOTIFY(HDN_ITEMCLICKW, 0, OnHeaderItemClick)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CCommonList::CCommonList()
    : m_nListKind(0), m_nHitItem(-1), m_nSortColumn(-1), m_bSortAscending(true), m_nBoxKind(0) {}

CCommonList::~CCommonList() {
    // The window goes while the header object and the image list still exist.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// m_nListKind and m_nBoxKind must be set before the window is created, because the columns are
// chosen here once. The header is subclassed after the base call, which is when it exists as child
// 0, and old locks are dropped before CreateColumns adds its own.
int CCommonList::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CListCtrl::OnCreate(lpCreateStruct) == -1) return -1;
    if (CWnd* pHeader = GetDlgItem(0)) m_Header.SubclassWindow(pHeader->m_hWnd);
    m_Header.UnlockAllColumns();

    // The images are loaded only once; a window created again from the same object uses the list
    // it already has.
    if (!m_ImageList.m_hImageList) {
        m_ImageList.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2);
        for (UINT nIcon : kListIcons) {
            HICON hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIcon));
            if (hIcon && m_ImageList.Add(hIcon) >= 0) continue;
            // A missing icon keeps its place empty, so the later images keep their indexes.
            HBITMAP hBlank = ::CreateBitmap(16, 16, 1, 32, nullptr);
            ImageList_Add(m_ImageList.m_hImageList, hBlank, nullptr);
            ::DeleteObject(hBlank);
        }
    }
    SetImageList(&m_ImageList, LVSIL_SMALL);

    CreateColumns();
    return 0;
}

void CCommonList::CreateColumns() {
    const ColumnDef* pCols = m_nListKind ? kContactColumns : kMessageColumns;
    int nCols = m_nListKind ? static_cast<int>(std::size(kContactColumns))
                            : static_cast<int>(std::size(kMessageColumns));
    for (int i = 0; i < nCols; ++i) {
        CString strHeading =
            pCols[i].nTextID ? LoadResString(pCols[i].nTextID) : CString(pCols[i].pszText);
        int nWidth = pCols[i].nWidth;
        // The result column shows only in box kind 1; elsewhere it stays in place with width 0, so
        // the later columns keep their indexes.
        if (!m_nListKind && i == kMessageResultColumn) nWidth = m_nBoxKind == 1 ? 50 : 0;
        InsertColumn(i, strHeading, LVCFMT_LEFT, nWidth);
    }
    for (int i = 0; i < nCols; ++i)
        if (pCols[i].bLocked) m_Header.LockColumn(i);
}

// Column 0 takes pszText0 and columns 1 to 6 the three texts, the key, the image and pszText6. In
// a sorted list InsertItem may place the row elsewhere than at the end, so the texts go to the row
// it returns.
BOOL CCommonList::AddContactItem(LPCSTR pszKey, LPCSTR pszText0, LPCSTR pszText1, LPCSTR pszText2,
                                 LPCSTR pszText3, LPCSTR pszImage, LPCSTR pszText6) {
    int nRow = InsertItem(GetItemCount(), pszText0, commonlist::ContactImage(pszImage));
    if (nRow < 0) return FALSE;
    const char* texts[] = {pszText1, pszText2, pszText3, pszKey, pszImage, pszText6};
    return SetRowTexts(nRow, 1, texts, 6);
}

namespace {

// A sorted list puts a new row after every row whose type text does not come after it
// (letter case aside): rows added one by one end up stably sorted by that text.
bool TypeBefore(bool bDescending, const char* a, const char* b) {
    // Equal texts give false in both directions, which lets a later row settle behind its equals.
    // Ascending, "a" comes before "B" because case is ignored.
    int c = strcasecmp(a, b);
    return bDescending ? c > 0 : c < 0;
}

} // namespace

// The cells lie flat, kContactCells to a row, in column order; an incomplete row at the end is
// dropped by the division. Rows already in order are appended straight from the caller's pointers,
// others go through AddContactItems. The pointers need to last only for the call.
void CCommonList::AddContactCells(const std::vector<const char*>& cells) {
    const std::size_t nRows = cells.size() / kContactCells;
    const DWORD dwSort = GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING);
    const bool bDescending = (dwSort & LVS_SORTDESCENDING) != 0;
    auto type = [&](std::size_t r) { return cells[r * kContactCells]; };
    // A sorted list can take the rows as they are only if it is empty and no row belongs before
    // its predecessor: ascending, A, B, B passes and B, A does not.
    bool bAsGiven = !dwSort || GetItemCount() == 0;
    for (std::size_t r = 1; bAsGiven && dwSort && r < nRows; ++r)
        bAsGiven = !TypeBefore(bDescending, type(r), type(r - 1));
    if (!bAsGiven) { // rows to place among the listed ones or to sort first
        std::vector<ContactRow> rows(nRows);
        for (std::size_t r = 0; r < nRows; ++r) {
            const char* const* c = &cells[r * kContactCells];
            // ContactRow starts with the key, which is cell 4 here, so the cells are picked one by
            // one and not copied in sequence.
            rows[r] = {c[4], c[0], c[1], c[2], c[3], c[5], c[6]};
        }
        AddContactItems(rows);
        return;
    }
    // In their order behind the listed ones, in one message.
    std::vector<int> images(nRows);
    for (std::size_t r = 0; r < nRows; ++r)
        images[r] = commonlist::ContactImage(cells[r * kContactCells + 5]);
    LVAPPENDROWS append{static_cast<int>(nRows), kContactCells, images.data(), cells.data()};
    SendMessage(LVM_APPENDROWS, 0, reinterpret_cast<LPARAM>(&append));
}

// Works in one of two ways: rows that would land among the listed ones are inserted singly, while
// all others are sorted if the list is and appended in one message.
void CCommonList::AddContactItems(const std::vector<ContactRow>& rows) {
    const DWORD dwSort = GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING);
    const bool bDescending = (dwSort & LVS_SORTDESCENDING) != 0;
    auto before = [bDescending](const char* a, const char* b) {
        return TypeBefore(bDescending, a, b);
    };
    int nCount = GetItemCount();
    if (dwSort && nCount != 0) {
        // Rows that all come after the listed ones go in together; otherwise each new row
        // finds its own place among them.
        CString strLast = GetItemText(0, 0);
        // The text that sorts last is searched for across all rows, because a header click may
        // have put the list in the order of another column and the bottom row proves nothing.
        for (int i = 1; i < nCount; ++i) {
            CString strText = GetItemText(i, 0);
            if (before(strLast, strText)) strLast = strText;
        }
        // One row that belongs earlier sends them all the slow way. With "M" as the last listed
        // text, ascending, new rows "M" and "Z" are appended together, but a "K" among them makes
        // each row find its own place.
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const ContactRow& r) { return before(r.strText0, strLast); })) {
            for (const ContactRow& r : rows)
                AddContactItem(r.strKey, r.strText0, r.strText1, r.strText2, r.strText3, r.strImage,
                               r.strText6);
            return;
        }
    }
    // Sorting pointers spares copying the rows; their strings stay in the caller's vector, which
    // the texts below point into.
    std::vector<const ContactRow*> order;
    order.reserve(rows.size());
    for (const ContactRow& r : rows)
        order.push_back(&r);
    auto rowBefore = [&](const ContactRow* a, const ContactRow* b) {
        return before(a->strText0, b->strText0);
    };
    // The sort must be stable so that rows of equal type keep the order they were given in, as
    // single insertion would leave them.
    if (dwSort && !std::is_sorted(order.begin(), order.end(), rowBefore))
        std::stable_sort(order.begin(), order.end(), rowBefore);
    // The rows go behind the listed ones in one message, each with its picture and cells.
    constexpr int kCells = kContactCells;
    std::vector<int> images;
    std::vector<const char*> texts;
    images.reserve(order.size());
    texts.reserve(order.size() * kCells);
    for (const ContactRow* r : order) {
        images.push_back(commonlist::ContactImage(r->strImage));
        texts.insert(texts.end(),
                     {r->strText0.GetString(), r->strText1.GetString(), r->strText2.GetString(),
                      r->strText3.GetString(), r->strKey.GetString(), r->strImage.GetString(),
                      r->strText6.GetString()});
    }
    LVAPPENDROWS append{static_cast<int>(order.size()), kCells, images.data(), texts.data()};
    SendMessage(LVM_APPENDROWS, 0, reinterpret_cast<LPARAM>(&append));
}

// Picks the icon, then adds the row. In a message list "S" and "R" decide first; next a state that
// reads as a nonzero number is the image index itself, so "12" gives image 12; a state like "0" or
// "" leaves the choice to the kind text in pszText0. Null texts are replaced only for these
// comparisons.
BOOL CCommonList::AddMessageItem(LPCSTR pszKey, LPCSTR pszText0, LPCSTR pszText1, LPCSTR pszText2,
                                 LPCSTR pszText3, LPCSTR pszState) {
    CString strState = pszState ? pszState : "";
    CString strText0 = pszText0 ? pszText0 : "";
    int nImage;
    if (!m_nListKind && strState == "S")
        nImage = 10;
    else if (!m_nListKind && strState == "R")
        nImage = 8;
    else if (int n = std::atoi(strState); n != 0)
        nImage = n;
    else if (strText0 == LoadResString(IDS_KIND_GROUP))
        nImage = 8;
    else if (strText0 == LoadResString(IDS_KIND_PC))
        nImage = 9;
    else
        nImage = 0;
    int nRow = InsertItem(GetItemCount(), pszText0, nImage);
    if (nRow < 0) return FALSE;
    const char* texts[] = {pszText1, pszText2, pszText3, pszKey, pszState};
    return SetRowTexts(nRow, 1, texts, 5);
}

// Inserts a single message and lets a sorted list choose its row; AddSmsItems is the batch
// counterpart and must fill the same columns.
void CCommonList::AddSmsItem(const __SMS& sms) {
    commonlist::StateCell cell = commonlist::SmsState(sms);
    int nRow = InsertItem(GetItemCount(), cell.letter, cell.image);
    if (nRow < 0) return;
    // The strings must stay alive until SetRowTexts returns, because texts holds only pointers
    // into them.
    const CString cells[] = {
        FieldText(sms.DatenTime),
        FieldText(sms.Name),
        FieldText(sms.PhoneNum),
        FieldText(sms.Content),
        sms.Type == 1 ? LoadResString(sms.Status == 1 ? IDS_SMS_SENT : IDS_SMS_FAILED) : CString(),
        commonlist::PriorityText(sms.Priority),
        DecimalText(sms.SNo),
        DecimalText(sms.Type),
        DecimalText(sms.MemType),
        DecimalText(sms.MsgID),
        DecimalText(sms.TID),
        DecimalText(sms.DeliveryAck)};
    const char* texts[12];
    for (int i = 0; i < 12; ++i)
        texts[i] = cells[i].GetString();
    if (sms.Type != 1) texts[4] = nullptr; // the result column is a sent message's only
    SetRowTexts(nRow, 1, texts, 12);
}

// A sorted list has to place each message, so those go in one by one; otherwise the rows are
// appended in the order of the list, without a window message for each.
void CCommonList::AddSmsItems(const CList<__SMS, const __SMS&>& messages) {
    if (GetStyle() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        for (POSITION pos = messages.GetHeadPosition(); pos;)
            AddSmsItem(messages.GetNext(pos));
        return;
    }
    constexpr int kCells = 13;
    // The rows go in batches of kBatch, each in one message; the buffers serve batch after
    // batch.
    constexpr std::size_t kBatch = 512;
    // Loaded once for the whole run; the cells of sent messages point to these two strings.
    const CString strSent = LoadResString(IDS_SMS_SENT), strFailed = LoadResString(IDS_SMS_FAILED);
    std::vector<int> images;
    std::vector<const char*> texts;
    images.reserve(kBatch);
    texts.reserve(kBatch * kCells);
    // Cells made here (the numbers, and a field without its terminator) are kept in one
    // buffer, and the cells point into it once the batch is complete.
    std::string made;
    // Offsets are kept instead of pointers because the buffer may move when it grows past its
    // reserve.
    std::vector<std::pair<std::size_t, std::size_t>> madeCells; // cell, offset in made
    made.reserve(kBatch * 48);
    // Notes which cell the text belongs to before pushing a null in its place; send puts the real
    // pointer there. The added zero ends the text.
    const auto addMade = [&](const char* p, std::size_t n) {
        madeCells.emplace_back(texts.size(), made.size());
        made.append(p, n);
        made.push_back('\0');
        texts.push_back(nullptr);
    };
    // A length below the field's size means its terminator lies inside, so the cell can point
    // straight into the message. A field filled to the last byte gets a terminated copy.
    const auto addField = [&](const auto& field) {
        const std::size_t n = FieldLen(field);
        if (n < sizeof field)
            texts.push_back(field);
        else
            addMade(field, n);
    };
    // Sixteen characters are ample for a 32-bit number, at most 11 with its sign. The digits come
    // without a terminator, which addMade supplies.
    const auto addNumber = [&](int n) {
        char buf[16];
        const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
        addMade(buf, static_cast<std::size_t>(end - buf));
    };
    // Resolves the offsets first, now that the buffer no longer grows, then sends. The message is
    // handled before SendMessage returns, so the buffers can be cleared at once; clearing keeps
    // their capacity for the next batch.
    const auto send = [&] {
        for (const auto& [cellIndex, offset] : madeCells)
            texts[cellIndex] = made.data() + offset;
        LVAPPENDROWS append{static_cast<int>(images.size()), kCells, images.data(), texts.data()};
        SendMessage(LVM_APPENDROWS, 0, reinterpret_cast<LPARAM>(&append));
        images.clear();
        texts.clear();
        made.clear();
        madeCells.clear();
    };
    // Each pass must push exactly kCells cells, null ones included, or every later cell of the
    // batch would slip into a wrong column.
    for (POSITION pos = messages.GetHeadPosition(); pos;) {
        const __SMS& sms = messages.GetNext(pos);
        const commonlist::StateCell cell = commonlist::SmsState(sms);
        images.push_back(cell.image);
        texts.push_back(cell.letter);
        addField(sms.DatenTime);
        addField(sms.Name);
        addField(sms.PhoneNum);
        addField(sms.Content);
        // The result column is a sent message's only.
        texts.push_back(sms.Type != 1     ? nullptr
                        : sms.Status == 1 ? strSent.GetString()
                                          : strFailed.GetString());
        texts.push_back(commonlist::PriorityText(sms.Priority));
        for (int n : {sms.SNo, sms.Type, sms.MemType, sms.MsgID, sms.TID, sms.DeliveryAck})
            addNumber(n);
        if (images.size() == kBatch) send();
    }
    // Sends the remainder: 1000 messages make one batch of 512 and one of 488, and an empty list
    // sends nothing.
    if (!images.empty()) send();
}

BOOL CCommonList::SetRowTexts(int nRow, int nFirstColumn, const char* const* ppszTexts,
                              int nCount) {
    // One message for the whole row, as that many SetItemText calls would do.
    LVROWTEXTS row{nFirstColumn, nCount, ppszTexts};
    return SendMessage(LVM_SETROWTEXTS, static_cast<WPARAM>(nRow),
                       reinterpret_cast<LPARAM>(&row)) != 0;
}

// Sorts rows nLow to nHigh by one column's text; an nHigh of -1 stands for the last row, so 0 and
// -1 cover the whole list. An unknown column, a range outside the list or one of fewer than two
// rows returns FALSE and moves nothing.
BOOL CCommonList::SortItems(int nColumn, BOOL bAscending, int nLow, int nHigh) {
    CHeaderCtrl* pHeader = GetHeaderCtrl();
    int nColumns = pHeader ? pHeader->GetItemCount() : 0;
    if (nColumn < 0 || nColumn >= nColumns) return FALSE;
    int nCount = GetItemCount();
    if (nHigh == -1) nHigh = nCount - 1;
    if (nLow < 0 || nHigh >= nCount || nLow >= nHigh) return FALSE;

    // The quicksort runs on the range's keys; the rows then take their places in one move of
    // the view, each with its texts, picture, item data and state.
    int n = nHigh - nLow + 1;
    std::vector<std::string> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[static_cast<std::size_t>(i)] = GetItemText(nLow + i, nColumn).GetString();
    // Starts as 0, 1, 2 and repeats each swap of the sort, so in the end order[i] is the old
    // place, counted from nLow, of the row that belongs at i. Keys C, A, B ascending give 1, 2, 0.
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    commonlist::SortRows(keys, bAscending != FALSE, 0, n - 1, [&](int a, int b) {
        std::swap(order[static_cast<std::size_t>(a)], order[static_cast<std::size_t>(b)]);
    });
    return SendMessage(LVM_APPLYORDER, static_cast<WPARAM>(nLow),
                       reinterpret_cast<LPARAM>(&order)) != 0;
}

// Acts on the row of the last click, which may have been removed since, hence the range check. The
// parent's control 1037 is then enabled in a contact list only while fewer than two rows are
// checked.
void CCommonList::ToggleHitCheck() {
    if (m_nHitItem < 0 || m_nHitItem >= GetItemCount()) return;
    SetCheck(m_nHitItem, !GetCheck(m_nHitItem));
    int nChecked = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetCheck(i)) ++nChecked;
    if (m_nListKind) EnableParentItem(1037, nChecked < 2);
}

int CCommonList::CountSelected() {
    return static_cast<int>(GetSelectedCount());
}

// Stores the clicked row in m_nHitItem for the handlers and ToggleHitCheck; -1 means the click met
// no row.
void CCommonList::HitTestClick(NMHDR* pNMHDR) {
    // The list view reports the point of the click in its client coordinates.
    const auto* pItem = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    m_nHitItem = HitTest(pItem->ptAction);
}

// Does nothing when the parent has no such control, so the list can sit in windows without it.
void CCommonList::EnableParentItem(int nID, BOOL bEnable) {
    CWnd* pParent = GetParent();
    CWnd* pItem = pParent ? pParent->GetDlgItem(nID) : nullptr;
    if (pItem) pItem->EnableWindow(bEnable);
}

// Posts and does not wait: the parent acts after the click handler has returned, so whatever it
// will read, such as g_Config.m_strRecipient, must be set before the call.
void CCommonList::PostToParent(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hParent = ::GetParent(m_hWnd);
    if (hParent) ::PostMessageA(hParent, message, wParam, lParam);
}

// Counts selected rows for control 1037, where ToggleHitCheck counts checked ones; whichever ran
// last decides its state.
void CCommonList::OnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    g_Config.m_bFromTree = FALSE;
    HitTestClick(pNMHDR);
    if (m_nListKind) EnableParentItem(1037, GetSelectedCount() < 2);
    *pResult = 0;
}

void CCommonList::OnDblClick(NMHDR* pNMHDR, LRESULT* pResult) {
    g_Config.m_bFromTree = FALSE;
    HitTestClick(pNMHDR);
    // Double clicks on empty space are ignored; on a row the parent gets command 1037 from a
    // contact list and 1300 from a message list.
    if (m_nHitItem != -1) PostToParent(WM_COMMAND, m_nListKind ? 1037 : 1300, 0);
    *pResult = 0;
}

// A message list reduces the selection to the clicked row and has the parent open it. A contact
// list writes the recipient text into g_Config and tells the parent by number what it holds: 1 a
// contact, 2 a group with members, 7 a group without any, 4 several rows.
void CCommonList::OnRightClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    g_Config.m_bFromTree = FALSE;
    HitTestClick(pNMHDR);
    if (m_nHitItem == -1) return;

    if (!m_nListKind) {
        // A message list opens the message under the cursor alone.
        if (GetSelectedCount() >= 2)
            for (int i = GetNextItem(-1, LVNI_SELECTED); i != -1; i = GetNextItem(i, LVNI_SELECTED))
                if (i != m_nHitItem) SetItemState(i, 0, LVIS_SELECTED);
        PostToParent(WM_COMMAND, 1300, 0);
        return;
    }

    UINT nSelected = GetSelectedCount();
    if (nSelected == 1) {
        // Column 0 tells contacts from groups: the PC kind text or "UIM" marks a contact, and
        // every other text is taken for a group.
        CString strKind = GetItemText(m_nHitItem, 0);
        CString strName = GetItemText(m_nHitItem, 1);
        if (strKind == LoadResString(IDS_KIND_PC) || strKind == "UIM") {
            // A contact: its name, or its number when it has no name.
            g_Config.m_strRecipient =
                commonlist::SingleRecipient(strName.GetString(),
                                            GetItemText(m_nHitItem, 2).GetString())
                    .c_str();
            PostToParent(WM_COMMONLIST_NOTIFY, 0, 1);
        } else {
            // A group: the name goes as it is.
            const int nCount = g_pMainStoreDB ? g_pMainStoreDB->CountGroupMembers(strName) : 0;
            g_Config.m_strRecipient = strName;
            // A group also counts as having no members when the store is not there to ask.
            PostToParent(WM_COMMONLIST_NOTIFY, 0, nCount >= 1 ? 2 : 7);
        }
        EnableParentItem(1037, TRUE);
    } else if (nSelected >= 2) {
        std::vector<std::pair<std::string, std::string>> rows;
        // Several rows are joined from their name and number columns alone; their kind is not
        // looked at.
        for (int i = GetNextItem(-1, LVNI_SELECTED); i != -1; i = GetNextItem(i, LVNI_SELECTED))
            rows.emplace_back(GetItemText(i, 1).GetString(), GetItemText(i, 2).GetString());
        g_Config.m_strRecipient = commonlist::JoinRecipients(rows).c_str();
        PostToParent(WM_COMMONLIST_NOTIFY, 0, 4);
    }
}

// A second click on the same column turns the order round, and a click on another starts
// ascending: columns 2, 2, 3 sort ascending, descending, ascending.
void CCommonList::OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const auto* pHeader = reinterpret_cast<const NMHEADERA*>(pNMHDR);
    if (pHeader->iButton != 0) return; // left button only
    m_bSortAscending = pHeader->iItem == m_nSortColumn ? !m_bSortAscending : true;
    m_nSortColumn = pHeader->iItem;
    SortItems(m_nSortColumn, m_bSortAscending, 0, -1);
}

// ---- CMyListCtrl -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMyListCtrl, CListCtrl)
ON_WM_CREATE()
END_MESSAGE_MAP()

CMyListCtrl::CMyListCtrl() = default;

// The window is destroyed here, while the subclassed header member is still alive; members go only
// after this body.
CMyListCtrl::~CMyListCtrl() {
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Called from both PreSubclassWindow and OnCreate, so it returns if the header is already
// attached; subclassing it twice would fail.
void CMyListCtrl::SubclassHeader() {
    if (m_Header.m_hWnd) return;
    if (CWnd* pHeader = GetDlgItem(0)) m_Header.SubclassWindow(pHeader->m_hWnd);
}

void CMyListCtrl::PreSubclassWindow() {
    // Bound to a control of a template: the header exists already.
    SubclassHeader();
    CListCtrl::PreSubclassWindow();
}

// For a list created by code the header appears only during the base call, so this is where it can
// be attached.
int CMyListCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CListCtrl::OnCreate(lpCreateStruct) == -1) return -1;
    SubclassHeader();
    return 0;
}

// ---- CSortClass --------------------------------------------------------------------------

CSortClass::CSortItem::CSortItem(const CString& strText, DWORD_PTR dwData)
    : m_strText(strText), m_dwData(dwData) {}

CSortClass::CSortItem::~CSortItem() = default;

// Swaps each row's item data for a pointer to a record with the sort key and the original data,
// because the comparison callbacks see nothing but item data. Until the destructor puts the data
// back, nobody else may read the rows' item data as their own.
CSortClass::CSortClass(CListCtrl* pList, int nColumn, bool bNumeric)
    : m_nColumn(nColumn), m_pList(pList), m_bNumeric(bNumeric) {
    if (!m_pList) return;
    int nCount = m_pList->GetItemCount();
    for (int i = 0; i < nCount; ++i) {
        DWORD_PTR dwData = m_pList->GetItemData(i);
        CString strText = m_pList->GetItemText(i, m_nColumn);
        LPARAM key;
        if (m_bNumeric) {
            // Text that does not start with a number counts as 0, and trailing text is ignored:
            // "12 kB" sorts as 12. Each record is allocated separately so that its address, kept
            // in the row, survives the vector's growth.
            m_Numbers.push_back(
                std::make_unique<CSortNumber>(CSortNumber{std::atof(strText), dwData}));
            key = reinterpret_cast<LPARAM>(m_Numbers.back().get());
        } else {
            m_Texts.push_back(std::make_unique<CSortItem>(strText, dwData));
            key = reinterpret_cast<LPARAM>(m_Texts.back().get());
        }
        m_pList->SetItemData(i, static_cast<DWORD_PTR>(key));
    }
}

// With the window gone there are no rows to restore. Otherwise the rows are matched by their data
// and not by position, since sorting has moved them and rows may have been added or removed.
CSortClass::~CSortClass() {
    if (!m_pList || !m_pList->GetSafeHwnd()) return;
    // Every row whose item data is one of the records gets its own data back.
    std::unordered_set<LPARAM> keys;
    for (auto& p : m_Texts)
        keys.insert(reinterpret_cast<LPARAM>(p.get()));
    for (auto& p : m_Numbers)
        keys.insert(reinterpret_cast<LPARAM>(p.get()));
    int nCount = m_pList->GetItemCount();
    for (int i = 0; i < nCount; ++i) {
        auto key = static_cast<LPARAM>(m_pList->GetItemData(i));
        // A row added after the constructor ran carries its own data, which is no record address
        // and must not be followed as a pointer.
        if (!keys.count(key)) continue;
        DWORD_PTR dwData = m_bNumeric ? reinterpret_cast<CSortNumber*>(key)->m_dwData
                                      : reinterpret_cast<CSortItem*>(key)->m_dwData;
        m_pList->SetItemData(i, dwData);
    }
}

// May be called repeatedly, in either direction, since the records stay attached to the rows until
// the object goes.
void CSortClass::Sort(bool bAscending) {
    if (!m_pList) return;
    PFNLVCOMPARE pfn = m_bNumeric ? (bAscending ? CompareNumberAscending : CompareNumberDescending)
                                  : (bAscending ? CompareTextAscending : CompareTextDescending);
    // The comparisons get the code page as their sort parameter.
    m_pList->SortItems(pfn, plat::AnsiCodePage());
}

int CALLBACK CSortClass::CompareTextAscending(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
    const auto* a = reinterpret_cast<const CSortItem*>(lParam1);
    const auto* b = reinterpret_cast<const CSortItem*>(lParam2);
    return commonlist::CompareText(a->m_strText.GetString(), b->m_strText.GetString(), true,
                                   static_cast<unsigned>(lParamSort));
}

// Descending order is the ascending comparison with the rows exchanged, so equal texts still
// compare as equal.
int CALLBACK CSortClass::CompareTextDescending(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
    return CompareTextAscending(lParam2, lParam1, lParamSort);
}

// Compares instead of subtracting, because a difference such as 0.7 - 0.2 would be cut to 0 in the
// int result and make unequal values look equal.
int CALLBACK CSortClass::CompareNumberAscending(LPARAM lParam1, LPARAM lParam2, LPARAM) {
    double a = reinterpret_cast<const CSortNumber*>(lParam1)->m_dValue;
    double b = reinterpret_cast<const CSortNumber*>(lParam2)->m_dValue;
    return a < b ? -1 : a > b ? 1 : 0;
}

int CALLBACK CSortClass::CompareNumberDescending(LPARAM lParam1, LPARAM lParam2,
                                                 LPARAM lParamSort) {
    return CompareNumberAscending(lParam2, lParam1, lParamSort);
}
