// The favourite-phrases page of the message box: the phrase files, paging, category and
// search, picking and adding favourites; the slide, snapping beside the parent, and a few
// older helpers.
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "messages/MsgBoxFile.h"
#include "messages/PhraseFile.h"
#include "messages/unused/ChildDlgPages.h"
#include "res/resource_messages.h"
#include "ui/GlobalStrings.h"

#include "plat/files.h"
#include "plat/whole_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens through the host path made from strPath. The result is null when the open fails; otherwise
// the caller has to close it.
FILE* OpenPhraseFile(const CString& strPath, const char* mode) {
    return std::fopen(plat::ToHostPath(strPath.Str()).c_str(), mode);
}

// Appends one record to the favourites file. A torn last record, left by a write cut short,
// is cut off first so that the new one starts on a record's border; a failed write is cut
// back off. False when the record is not in the file.
bool AppendFavourite(const PhraseRecordBytes& rec) {
    const std::string path = plat::ToHostPath(FavouriteFilePath().Str());
    // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link. The mode 0600
    // counts only when this call creates the file; an existing file keeps its permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const off_t keep = ok ? st.st_size - st.st_size % kPhraseRecordSize : 0;
    // The steps are chained so that a failure stops the later ones. The seek is needed because the
    // file is not opened in append mode: without it the record would land at offset 0, over the
    // first favourite. fdatasync makes success mean that the data has been handed to the disk, not
    // just to the cache.
    ok = ok && (keep == st.st_size || ::ftruncate(fd, keep) == 0) &&
         ::lseek(fd, keep, SEEK_SET) == keep &&
         plat::WriteAllBytes(
             fd, std::string_view(reinterpret_cast<const char*>(rec.data()), rec.size())) &&
         ::fdatasync(fd) == 0;
    if (!ok) (void)::ftruncate(fd, keep);
    // close stands first so that it runs even when ok is already false; a failing close also turns
    // the result to false.
    return ::close(fd) == 0 && ok;
}

} // namespace

// Fills the six slots from the records of f (at its current position) that match the
// category and the search, the page's share of them; counts the matches.
static void FillSlots(CChildDlgPages& box, FILE* f, bool bCategory, bool bUnscramble,
                      unsigned char key) {
    // Loads the rest of the file into memory. A caller whose file has a header must have read past
    // it already, or the records would be cut at the wrong offsets.
    std::string records;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        records.append(buf, n);
    PhraseQuery query;
    query.bByCategory = bCategory;
    query.category = box.m_strCategory.Str();
    query.nSearchField = box.m_nSearchField;
    query.keyword = box.m_strPhraseKeyword.Str();
    query.nPage = box.m_nPage;
    query.bUnscramble = bUnscramble;
    query.key = key;
    const PhrasePage page = SelectPhrasePage(records, query);
    for (int i = 0; i < kPhrasesPerPage; ++i) {
        box.m_strSlotText[i] = page.text[static_cast<std::size_t>(i)].c_str();
        box.m_strSlotTitle[i] = page.title[static_cast<std::size_t>(i)].c_str();
    }
    // Adds to the count rather than setting it, so callers zero m_nMatchCount first;
    // UpdatePageLabels then turns it into a number of pages.
    box.m_nMatchCount += page.nMatches;
}

// Clears the strings, not the edit controls. PickPhrase reads these strings, so an old phrase
// cannot be picked after a read that found nothing.
static void EmptySlots(CChildDlgPages& box) {
    for (int i = 0; i < kPhrasesPerPage; ++i) {
        box.m_strSlotText[i].Empty();
        box.m_strSlotTitle[i].Empty();
    }
}

// Copies the slot strings to the controls; a control that has no window yet is passed over.
static void ShowSlots(CChildDlgPages& box) {
    for (int i = 0; i < kPhrasesPerPage; ++i) {
        if (box.m_editSlotText[i].m_hWnd) box.m_editSlotText[i].SetWindowText(box.m_strSlotText[i]);
        if (box.m_editSlotTitle[i].m_hWnd)
            box.m_editSlotTitle[i].SetWindowText(box.m_strSlotTitle[i]);
    }
}

// Shows one page of a category from the phrase file. The category is stored before the read
// because FillSlots takes it from the member, as it does the page and the search. A header that
// comes up short leaves the slots empty, yet the controls and page labels are still refreshed.
void CChildDlgPages::ReadFavouriteFile(const CString& strCode) {
    m_strCategory = strCode;
    EmptySlots(*this);
    m_nMatchCount = 0;
    if (FILE* f = OpenPhraseFile(PhraseFilePath(), "r+b")) {
        PhraseHeader hdr{};
        if (std::fread(hdr.data(), 1, hdr.size(), f) == hdr.size()) {
            // Kept for ReadMyFavourites, which has no header of its own to read and takes the
            // scrambled flag from this copy.
            std::memcpy(m_PhraseHeader, hdr.data(), hdr.size());
            // Category "99" is unscrambled with kFavouriteKey whatever the header says. Another
            // code, such as "00", follows the header for both the flag and the key.
            const bool b99 = strCode == "99";
            FillSlots(*this, f, true, PhraseHeaderScrambled(hdr) || b99,
                      b99 ? kFavouriteKey : PhraseHeaderKey(hdr));
        }
        std::fclose(f);
        ShowSlots(*this);
        UpdatePageLabels();
    }
}

// Shows one page of the user's own favourites, without a category filter. The favourites file is a
// plain run of records from offset 0, as AppendFavourite writes it, so nothing is skipped before
// FillSlots.
void CChildDlgPages::ReadMyFavourites() {
    EmptySlots(*this);
    m_nMatchCount = 0;
    // Mode "r+b" does not create a missing file, so having no favourites yet ends in the message
    // below, before the page labels are touched.
    FILE* f = OpenPhraseFile(FavouriteFilePath(), "r+b");
    if (!f) {
        MessageBox("\xc1\xf1\xb0\xdc\xbe\xb2\xb1\xe2\xb7\xce \xc3\xdf\xb0\xa1\xc7\xd1 "
                   "\xb5\xa5\xc0\xcc\xc5\xcd\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\r\n\r\n"
                   "\xbf\xf8\xc7\xcf\xb4\xc2 \xb5\xa5\xc0\xcc\xc5\xcd\xb8\xa6 "
                   "\xbc\xb1\xc5\xc3\xc7\xcf\xbf\xa9 \xc1\xf1\xb0\xdc\xbe\xb2\xb1\xe2\xb7\xce "
                   "\xb5\xee\xb7\xcf\xc7\xcf\xbc\xbc\xbf\xe4.",
                   nullptr, MB_OK);
        return;
    }
    PhraseHeader hdr{};
    std::memcpy(hdr.data(), m_PhraseHeader, hdr.size());
    FillSlots(*this, f, false, PhraseHeaderScrambled(hdr), kFavouriteKey);
    std::fclose(f);
    ShowSlots(*this);
    UpdatePageLabels();
}

// Turns the matches counted by the last fill into the page labels and button states. It uses the
// count up by setting it to 0, so call it once after each fill; a second call would work from no
// matches.
void CChildDlgPages::UpdatePageLabels() {
    const int nTotal = PhrasePageCount(m_nMatchCount);
    m_strPageText.Format("%d", m_nPage);
    m_strPageTotal.Format("/ %d", nTotal);
    // The number of pages is known only after the read, so a page typed beyond the end is reported
    // here and the label returns to the page before it.
    if (m_nPage > nTotal) {
        MessageBox(LoadResString(IDS_PHRASE_NO_PAGE), nullptr, MB_OK);
        m_strPageText.Format("%d", m_nPrevPage);
    }
    m_bLastPage = m_nPage == nTotal;
    m_nMatchCount = 0;
    if (m_editPage.m_hWnd) m_editPage.SetWindowText(m_strPageText);
    if (m_editPageTotal.m_hWnd) m_editPageTotal.SetWindowText(m_strPageTotal);
    // On page 1 of 3 just the next button is enabled, on page 2 both are, and on page 3 just the
    // previous one.
    const BOOL bPrev = m_nPage > 1;
    const BOOL bNext = !m_bLastPage;
    if (m_btnPrevPage.m_hWnd) m_btnPrevPage.EnableWindow(bPrev);
    if (m_btnNextPage.m_hWnd) m_btnNextPage.EnableWindow(bNext);
}

// Rereads the page from the source in use, so that paging stays within the favourites or within
// the category.
static void ReadCurrent(CChildDlgPages& box) {
    if (box.m_bFavouriteMode)
        box.ReadMyFavourites();
    else
        box.ReadFavouriteFile(box.m_strCategory);
}

void CChildDlgPages::OnPhrasePrevPage() {
    if (m_nPage <= 1) return;
    // The old page is saved before the step: from page 3, m_nPrevPage becomes 3 and m_nPage 2.
    m_nPrevPage = m_nPage--;
    ReadCurrent(*this);
}

void CChildDlgPages::OnPhraseNextPage() {
    // No upper limit is tested here; UpdatePageLabels disables the button on the last page and
    // reports a page past the end.
    m_nPrevPage = m_nPage++;
    ReadCurrent(*this);
}

void CChildDlgPages::OnPhrasePageTyped(int nPage) {
    if (nPage < 1) return;
    m_nPrevPage = m_nPage;
    m_nPage = nPage;
    ReadCurrent(*this);
}

// Switches to another category or to the favourites. The search and page are reset first because
// the read takes them from the members; otherwise an old keyword would go on filtering the new
// category.
void CChildDlgPages::OnFavouriteCategory(const CString& strChosen) {
    m_nSearchField = 0;
    m_strPhraseKeyword.Empty();
    m_bFavouriteMode = 0;
    m_nPrevPage = m_nPage;
    m_nPage = 1;
    // Fallback for a choice that matches none of the names tested below.
    CString strCode = m_strCategoryCode[3];
    if (strChosen == g_strLang57369[0]) {
        strCode = "00";
    } else if (strChosen == g_strLang57369[5]) {
        m_bFavouriteMode = 1;
        ReadMyFavourites();
        // This button is off while the favourites are shown and is enabled again when a category
        // is chosen.
        if (m_btnPhrase[2].m_hWnd) m_btnPhrase[2].EnableWindow(FALSE);
        return;
    } else {
        for (int i = 0; i < 3; ++i)
            if (strChosen == m_strCategoryName[i]) {
                strCode = m_strCategoryCode[i];
                break;
            }
    }
    if (m_btnPhrase[2].m_hWnd) m_btnPhrase[2].EnableWindow(TRUE);
    ReadFavouriteFile(strCode);
}

void CChildDlgPages::OnPhraseSearch(const CString& strField, const CString& strKeyword) {
    m_strPhraseFieldText = strField;
    m_strPhraseKeyword = strKeyword;
    // Field 1 or 2 comes from comparing the chosen label with the language strings, so strField
    // must be the exact text; another text gives 0.
    m_nSearchField = strField == g_strLang57382[0] ? 1 : strField == g_strLang57382[1] ? 2 : 0;
    m_nPrevPage = m_nPage;
    m_nPage = 1;
    ReadFavouriteFile(m_strCategory);
}

// Keeps the chosen phrase and tells the parent. The message is posted, so the parent handles it
// after this returns; both members must be set before the post.
void CChildDlgPages::PickPhrase(int nSlot) {
    if (nSlot < 0 || nSlot >= kPhrasesPerPage) return;
    m_strPicked = m_strSlotText[nSlot];
    m_strPickedTitle = m_strSlotTitle[nSlot];
    if (CWnd* pParent = GetParent()) pParent->PostMessage(WM_COMMAND, 1048, 0);
}

// Works on the phrase that PickPhrase stored last. An empty slot picks an empty text, which is
// refused here before anything is written.
void CChildDlgPages::AddMyFavourite() {
    if (m_strPicked.IsEmpty()) {
        MessageBox(LoadResString(IDS_FAVOURITE_NONE), nullptr, MB_OK);
        return;
    }
    const bool bOk = AppendFavourite(EncodeFavourite(m_strPickedTitle, m_strPicked));
    MessageBox(LoadResString(bOk ? IDS_FAVOURITE_ADDED : IDS_FAVOURITE_FAILED), nullptr, MB_OK);
}

// ---- slide and snapping

void CChildDlgPages::StartSlide() {
    // The step counter restarts and the expanded flag flips before the timer begins, so g_Config
    // already holds the new state during the slide. The timer period is 10 ms.
    m_nSlideStep = 1;
    g_Config.m_bMsgBoxExpanded = !g_Config.m_bMsgBoxExpanded;
    SetTimer(kSlideTimer, 10);
}

// Adjusts the proposed position in place, so the window moves straight to the snapped spot.
// Snapping below the parent is tried before snapping to its right, and each needs an overlap along
// the shared edge.
void CChildDlgPages::OnWindowPosChanging(WINDOWPOS* lpwndpos) {
    CWnd* pParent = GetParent();
    if (!pParent || !lpwndpos) return;
    CRect rcParent;
    pParent->GetWindowRect(&rcParent);
    const int x = lpwndpos->x, y = lpwndpos->y;
    const int right = x + lpwndpos->cx, bottom = y + lpwndpos->cy;
    const bool bOverlapX = x < rcParent.right && right > rcParent.left;
    const bool bOverlapY = y < rcParent.bottom && bottom > rcParent.top;
    // With a parent of left 100, right 500 and bottom 400, a window proposed at x 110, y 430 is 30
    // from the bottom edge and 10 from the left one, so it lands at 100, 400. If the left edges
    // are more than 15 apart, the right edges are tried.
    if (bOverlapX && std::abs(y - rcParent.bottom) <= 50) {
        lpwndpos->y = rcParent.bottom;
        if (std::abs(x - rcParent.left) <= 15)
            lpwndpos->x = rcParent.left;
        else if (std::abs(right - rcParent.right) <= 15)
            lpwndpos->x = rcParent.right - lpwndpos->cx;
        m_nSnapState = SnapBelow;
    } else if (bOverlapY && std::abs(x - rcParent.right) <= 10) {
        lpwndpos->x = rcParent.right;
        if (std::abs(y - rcParent.top) <= 50)
            lpwndpos->y = rcParent.top;
        else if (std::abs(bottom - rcParent.bottom) <= 50)
            lpwndpos->y = rcParent.bottom - lpwndpos->cy;
        m_nSnapState = SnapRight;
    } else if (!pParent->IsIconic()) {
        m_nSnapState = SnapFree;
    }
}

// ---- older helpers

BOOL CChildDlgPages::DeleteMsgBoxEntry() {
    return DeleteMessageEntry(m_MsgBoxTrans, m_strDeleteKey.Str().c_str());
}

// Rebuilds the list of ticked keys from column 5, each cut to 40 characters and followed by a
// semicolon: two ticked rows give "k1;k2;".
void CChildDlgPages::CollectCheckedRows() {
    m_strCheckedKeys.Empty();
    for (int i = 0; i < m_List.GetItemCount(); ++i)
        if (m_List.GetCheck(i)) m_strCheckedKeys += m_List.GetItemText(i, 5).Left(40) + ";";
}

void CChildDlgPages::DeleteAllOfFolder(int nFolder) {
    // Accepts folders 1 and 2 and needs an open store. The rows are reloaded when DeleteSMS
    // returns 0; on another result the list stays as it was.
    if ((nFolder != 1 && nFolder != 2) || !g_pMainStoreDB) return;
    if (g_pMainStoreDB->DeleteSMS(nFolder, 0) == 0) LoadMessages(nFolder);
}

// A text field of a record, which need not end in a zero byte.
static CString FieldText(const char* pszField, std::size_t nSize) {
    // strnlen stops at the field's size, so a field filled to its last byte is taken whole without
    // reading into the next one.
    return CString(pszField, static_cast<int>(strnlen(pszField, nSize)));
}

BOOL CChildDlgPages::AddOlderRow(const __SMS& sms) {
    CString name = FieldText(sms.Name, sizeof sms.Name);
    // An entry without a name shows its phone number instead.
    if (name.IsEmpty()) name = FieldText(sms.PhoneNum, sizeof sms.PhoneNum);
    CString status;
    if (sms.Type == SMS_TYPE_SENT) status = LoadResString(sms.Status == 1 ? 57389 : 57390);
    CString key;
    key.Format("%d", sms.SNo);
    return m_List.AddMessageItem(key, FieldText(sms.DatenTime, sizeof sms.DatenTime), name,
                                 FieldText(sms.Content, sizeof sms.Content), status, "s");
}

void CChildDlgPages::OnBnClickedOutboxPerContact() {
    m_chkSelectAll.SetCheck(BST_UNCHECKED);
    ClearRowChecks();
    SelectFolderTab(1);
    m_bPerContact = 1;
    m_nFoundCount = 0;
    m_List.DeleteAllItems();
}

void CChildDlgPages::OnBnClickedFindAll() {
    m_chkSelectAll.SetCheck(BST_UNCHECKED);
    // Has to be set before the call below, so that the search runs with it.
    m_bSearchAll = 1;
    OnBnClickedFind();
}
