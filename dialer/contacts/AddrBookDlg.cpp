// The address-book window: set-up, look, the views (All, one group, search results) and the
// commands other than the deletions and the contact files.
#include "contacts/AddrBookDlg.h"

#include "contacts/AddBuddyDlg.h"
#include "contacts/AddGroupDlg.h"
#include "contacts/ComposeLink.h"
#include "contacts/ContactRules.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/ManageGroupDlg.h"
#include "contacts/PhoneBookSync.h"
#include "engine/AtPhoneBook.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"
#include "res/resource_contacts.h"
#include "ui/EZSnake.h"
#include "ui/GlobalStrings.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

#include "plat/msgbox.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

// Nonzero while the card still has to be read. ReadCardPhoneBook clears it after a successful
// read, and a failed deletion of the whole card sets it again.
int g_bReadUimPhoneBook = 1;

// Runs the address book as a picker and returns the result of DoModal. The chosen recipients do
// not come back here but in g_Config.m_strRecipient, which OnBnClickedSend fills before the dialog
// ends.
INT_PTR PickRecipients(CWnd* pParent) {
    CAddrBookDlg dlg(pParent);
    dlg.m_bPickMode = 1;
    return dlg.DoModal();
}

namespace {
constexpr COLORREF kGrey = RGB(216, 216, 216);
constexpr UINT_PTR kLoadTimer = 1;
constexpr int kWidth = 400;
constexpr int kHeight = 314;

// Member counts by group name (views the caller keeps alive): an open-addressed table, as
// every contact of the book looks its group up once while the window opens.
class GroupCounts {
public:
    // The size is a power of two, as the masks below need, and at least twice nGroups: 8 groups
    // get 16 slots, 9 get 32. No more than nGroups names may be added, or the table could fill up
    // and a probe for an absent name would never meet an empty slot.
    explicit GroupCounts(std::size_t nGroups) {
        std::size_t n = 16;
        while (n < 2 * nGroups)
            n *= 2;
        slots_.assign(n, kEmpty);
        groups_.reserve(nGroups);
    }
    // A name met again keeps its first entry.
    void Add(std::string_view name) {
        // Probing starts at the name's home slot and steps on with wrap-around until it meets the
        // same name or a free slot.
        std::size_t i = Home(name);
        for (; slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
            if (groups_[slots_[i]].first == name) return;
        slots_[i] = static_cast<std::uint32_t>(groups_.size());
        groups_.emplace_back(name, 0);
    }
    // The count of the group of this name; null for no such group.
    int* Find(std::string_view name) {
        // An empty slot ends the search, which works because entries are never removed. The
        // returned pointer leads into groups_, so finish the Add calls before keeping one.
        for (std::size_t i = Home(name); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
            if (groups_[slots_[i]].first == name) return &groups_[slots_[i]].second;
        return nullptr;
    }

private:
    // All bits set, a value that no index into groups_ reaches in practice.
    static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
    std::size_t Home(std::string_view name) const {
        std::uint64_t h = 14695981039346656037ull; // FNV-1a
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        // The mask keeps only the low bits, so higher bits of the hash are folded into them first.
        return static_cast<std::size_t>(h ^ (h >> 29)) & (slots_.size() - 1);
    }
    std::vector<std::uint32_t> slots_; // indexes into groups_, by hash
    // Names are views, not copies: the text they point to must stay in place for as long as the
    // table is used.
    std::vector<std::pair<std::string_view, int>> groups_;
};
} // namespace

// The popup menus are tracked with this window as owner, so their choices arrive here as
// ON_COMMAND entries. Edit can be reached both from its button and from a menu and shares one
// handler.
BEGIN_MESSAGE_MAP(CAddrBookDlg, CDialogEx)
ON_BN_CLICKED(IDC_AB_CLOSE, OnClose)
ON_COMMAND(ID_ADDRBOOK_MINIMIZE, OnMinimize)
ON_BN_CLICKED(IDC_AB_SEARCH, OnBnClickedSearch)
ON_BN_CLICKED(IDC_AB_MORE, OnBnClickedMore)
ON_BN_CLICKED(IDC_AB_SYNC, OnBnClickedSync)
ON_BN_CLICKED(IDC_AB_EDIT, OnBnClickedEdit)
ON_COMMAND(ID_ADDRBOOK_EDIT, OnBnClickedEdit)
ON_BN_CLICKED(IDC_AB_DELETE_ALL, OnBnClickedDeleteAll)
ON_BN_CLICKED(IDC_AB_DELETE, OnBnClickedDelete)
ON_BN_CLICKED(IDC_AB_SEND, OnBnClickedSend)
ON_CBN_SELCHANGE(IDC_AB_GROUP_COMBO, OnSelchangeGroup)
ON_COMMAND(ID_ADDRBOOK_ADD_CONTACT, OnAddContact)
ON_COMMAND(ID_ADDRBOOK_ADD_GROUP, OnAddGroup)
ON_COMMAND(ID_ADDRBOOK_EXPORT, OnExportCsv)
ON_COMMAND(ID_ADDRBOOK_IMPORT, OnImportCsv)
ON_COMMAND(ID_ADDRBOOK_SEND, OnSendToSelection)
ON_COMMAND(ID_ADDRBOOK_CALL, OnCall)
ON_MESSAGE(WM_COMMONLIST_NOTIFY, OnCommonListNotify)
ON_MESSAGE(WM_CLOSE_CHILD, OnCloseChild)
ON_MESSAGE(WM_SHOW_MAINWND, OnShowMainWnd)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CAddrBookDlg::CAddrBookDlg(CWnd* pParent)
    : CDialogEx(IDD_ADDRBOOK, pParent), m_bPickMode(0), m_bLoadOnTimer(0), m_nSearchHits(0),
      m_bDeleteOk(0), m_bConfirmAsked(0), m_Work{}, m_pBackupFile(nullptr), m_pKeptName(nullptr) {
    // Opening the window clears the flag that OnMinimize sets.
    g_Config.m_bMinimized = 0;
}

CAddrBookDlg::~CAddrBookDlg() {
    // The dialog owns the backup file if one is still open at this point.
    if (m_pBackupFile) std::fclose(m_pBackupFile);
}

// The combo boxes are bound to their members here, on the first exchange inside the base
// OnInitDialog. UpdateData(TRUE) later brings the search kind and text back into the strings, the
// text limited to 30 characters.
void CAddrBookDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AB_GROUP_COMBO, m_comboGroups);
    DDX_Control(pDX, IDC_AB_SEARCH_KIND, m_comboKind);
    DDX_CBString(pDX, IDC_AB_SEARCH_KIND, m_strSearchKind);
    DDX_Text(pDX, IDC_AB_SEARCH_TEXT, m_strSearchText);
    DDV_MaxChars(pDX, m_strSearchText, 30);
}

// Each button is created from one row of the table. The tooltip control must exist already, as
// every button registers its tip with it.
void CAddrBookDlg::CreateButtons() {
    struct Def {
        CBitmapButton* btn;
        LPCSTR caption;
        CRect rc;
        // n, s, f and d are handed to LoadBitmaps in this order, and id is the control number that
        // the message map listens for.
        UINT id, n, s, f, d, tip;
    };
    // The Sync button has a different place and size with the English language file.
    CRect rcSync = g_Config.m_strLangFile == "LangEng.lng" ? CRect(10, 287, 80, 307)
                                                           : CRect(55, 295, 105, 315);
    const Def defs[] = {
        {&m_btnClose, "\xb4\xdd\xb1\xe2", CRect(378, 5, 391, 18), IDC_AB_CLOSE, 21211, 250, 21211,
         21211, 23},
        {&m_btnSearch, "", CRect(361, 30, 390, 50), IDC_AB_SEARCH, 235, 21227, 235, 235, 37},
        {&m_btnMore, "", CRect(90, 287, 140, 307), IDC_AB_MORE, 239, 21232, 239, 239, 45},
        {&m_btnSync, "", rcSync, IDC_AB_SYNC, 532, 533, 534, 532, 46},
        {&m_btnDeleteAll, "", CRect(230, 287, 280, 307), IDC_AB_DELETE_ALL, 21235, 21236, 21235,
         21235, 47},
        {&m_btnDelete, "", CRect(285, 287, 335, 307), IDC_AB_DELETE, 21237, 21238, 21237, 21237,
         48},
        {&m_btnEdit, "", CRect(340, 287, 390, 307), IDC_AB_EDIT, 21239, 21240, 21239, 292, 49},
        {&m_btnSend, "", CRect(150, 283, 220, 309), IDC_AB_SEND, 21209, 21217, 21209, 21209, 64},
    };
    for (const Def& d : defs) {
        d.btn->Create(d.caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, d.rc, this, d.id);
        d.btn->LoadBitmaps(d.n, d.s, d.f, d.d);
        m_toolTip.AddTool(d.btn, d.tip);
    }
}

BOOL CAddrBookDlg::OnInitDialog() {
    // The base call comes first because it binds the combo boxes; before that, FillSearchKinds
    // would find no window and return without filling anything.
    CDialogEx::OnInitDialog();
    SetWindowText("QLM_8620_ADDRESSBOOK");
    m_brushBack.CreateSolidBrush(kGrey);
    SetWindowPos(nullptr, 200, 200, kWidth, kHeight, SWP_NOZORDER);
    // Must precede CreateButtons, which adds tools to this control.
    m_toolTip.Create(this);
    m_toolTip.Activate(TRUE);
    FillSearchKinds(3);
    CreateButtons();
    for (int nId : {IDC_AB_GREY_LABEL})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);

    m_list.m_nListKind = 1;
    // LVS_SHOWSELALWAYS keeps the selection visible when the focus moves to a button such as
    // Delete or Send.
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS |
                      LVS_SORTASCENDING,
                  CRect(10, 55, 390, 280), this, IDC_AB_LIST);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

    // With the timer the window can appear first and fill afterwards; without it the whole load
    // runs before the dialog is shown.
    if (m_bLoadOnTimer)
        SetTimer(kLoadTimer, 100, nullptr);
    else
        LoadWithWindowDisabled();
    return TRUE;
}

// The window takes no input during the load, so no button can start a command on a half-filled
// list.
void CAddrBookDlg::LoadWithWindowDisabled() {
    EnableWindow(FALSE);
    LoadContacts();
    EnableWindow(TRUE);
}

void CAddrBookDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kLoadTimer) return;
    // The timer repeats until killed. It is stopped before the load, so that a long load cannot be
    // started again by the next tick.
    KillTimer(kLoadTimer);
    if (m_bLoadOnTimer) LoadWithWindowDisabled();
}

BOOL CAddrBookDlg::PreTranslateMessage(MSG* pMsg) {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(pMsg);
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        if (pMsg->wParam == VK_RETURN) {
            CWnd* pFocus = GetFocus();
            CWnd* pEdit = GetDlgItem(IDC_AB_SEARCH_TEXT);
            // Handles are compared instead of CWnd pointers, as two CWnd objects can stand for the
            // same window. Enter searches only from the search box and is swallowed everywhere
            // else.
            if (pFocus && pEdit && pFocus->m_hWnd == pEdit->m_hWnd) OnBnClickedSearch();
        }
        return TRUE; // Enter and Esc never close the window
    }
    return CDialogEx::PreTranslateMessage(pMsg);
}

// nKinds is 3 in the All view and 2 in a group view, where searching by group name is not offered.
// OnBnClickedSearch finds the kind by comparing with the same texts, so their order in the array
// fixes what each kind means.
void CAddrBookDlg::FillSearchKinds(int nKinds) {
    CComboBox* pKind = &m_comboKind;
    if (!pKind->GetSafeHwnd()) return;
    pKind->ResetContent();
    for (int i = 0; i < nKinds; ++i)
        pKind->AddString(g_strLang57366[i]);
    pKind->SetCurSel(0);
}

// Asks the store on each call and gives 0 without a store. LoadContacts counts for itself instead,
// while the search uses this for the few groups it finds.
int CAddrBookDlg::CountMembers(const CString& strGroup) {
    return g_pMainStoreDB ? g_pMainStoreDB->CountGroupMembers(strGroup) : 0;
}

// strImage is left empty on purpose: DeleteRow recognises a group by that empty cell.
// m_strGroupText and m_strCountFormat must have been loaded before.
void CAddrBookDlg::SetGroupRow(CCommonList::ContactRow& r, const __GroupInfo& group, int nMembers) {
    r.strKey = DecimalText(group.GNo);
    r.strText0 = m_strGroupText;
    r.strText1 = group.GroupName;
    r.strText2.Format(m_strCountFormat, nMembers);
    r.strText3 = group.GroupMemo;
    r.strText6 = "1";
}

// LoadContacts builds the same row cell by cell for speed, so a change to the columns has to be
// made in both places. m_strPcText must be loaded first.
void CAddrBookDlg::AddPcRow(RowList& rows, const _NPhoneBook& contact) {
    CCommonList::ContactRow& r = rows.emplace_back();
    r.strKey = DecimalText(contact.ANo);
    r.strText0 = m_strPcText;
    r.strText1 = contact.Name;
    r.strText2 = contact.PhoneNum;
    r.strText3 = contact.GroupName;
    r.strImage = DecimalText(contact.CharImage);
    r.strText6 = "1";
}

// The key is the entry's index on the card. The "0" in strText6 sends edits and deletions to the
// card, and the fixed picture number keeps DeleteRow from taking the row for a group. The group
// column stays empty.
void CAddrBookDlg::AddCardRow(RowList& rows, const __PhoneBook& entry) {
    CCommonList::ContactRow& r = rows.emplace_back();
    r.strKey = DecimalText(entry.nIndex);
    r.strText0 = "UIM";
    r.strText1 = contacts::TrimWhite(entry.strName);
    r.strText2 = contacts::TrimWhite(entry.strNumber);
    r.strImage = "10";
    r.strText6 = "0";
}

void CAddrBookDlg::EnableNewMsgPopup(BOOL bEnable) {
    if (g_pMainLink) g_pMainLink->EnableNewMsgPopup(bEnable);
}

void CAddrBookDlg::ReadCardPhoneBook(CEZSnakeWnd& progress) {
    if (!g_bReadUimPhoneBook) return;
    CString strText;
    strText.Format(LoadResString(IDS_READ_ALL_PHONEBOOK), "UIM");
    progress.SetText("%s", strText.GetString());
    // The new-message popup is held back while the card is being read.
    EnableNewMsgPopup(FALSE);
    int nRead = ReadPhoneBook(0);
    EnableNewMsgPopup(TRUE);
    // The flag clears only once the card was read: a refused lock or a silent modem leaves
    // the read due for the next load.
    if (nRead == 1) {
        g_bReadUimPhoneBook = 0;
    } else {
        // The progress window is hidden first so that it does not stand beside or over the
        // warning.
        progress.Hide();
        AfxMessageBox(contacts::kCardNotRead, MB_OK | MB_ICONWARNING);
    }
}

// Rebuilds the All view from scratch: groups, then PC contacts, then the card. It also resets the
// group combo box, so a caller that wants to keep a chosen group goes through OnSelchangeGroup.
void CAddrBookDlg::LoadContacts() {
    // The texts are loaded before any row is made, because the rows are built from these members.
    m_strGroupText = LoadResString(IDS_KIND_GROUP);
    m_strPcText = LoadResString(IDS_KIND_PC);
    m_strCountFormat = LoadResString(IDS_COUNT_FORMAT);
    m_list.DeleteAllItems();
    // The list no longer shows search results, and Delete All relies on this count to tell the two
    // apart.
    m_nSearchHits = 0;

    CEZSnakeWnd progress(this, LoadResString(IDS_WAIT_TITLE), FALSE);
    CString strText;
    strText.Format(LoadResString(IDS_READ_ALL_PHONEBOOK), "PC");
    progress.SetText("%s", strText.GetString());
    progress.CenterWindow(this);

    CComboBox* pGroups = m_comboGroups.GetSafeHwnd() ? &m_comboGroups : nullptr;
    if (pGroups) {
        pGroups->ResetContent();
        pGroups->AddString("All");
        // "All" stays selected at index 0; the handlers take an index above 0 to mean a chosen
        // group.
        pGroups->SetCurSel(0);
    }
    // Groups and contacts are read once each; a group's member count is taken from the
    // contacts just read (the rows whose group is exactly its name), not asked of the store
    // group by group.
    CList<__GroupInfo, const __GroupInfo&> groups;
    if (g_pMainStoreDB && g_pMainStoreDB->SelectGroupInfo() == DB_OK) {
        // The groups are copied under the lock, so the later steps can walk them without holding
        // it.
        StoreListLock lock;
        for (POSITION pos = g_GroupInfoList.GetHeadPosition(); pos;)
            groups.AddTail(g_GroupInfoList.GetNext(pos));
    }
    // From here on groups must not change, as the table's names point into its elements.
    GroupCounts members(static_cast<std::size_t>(groups.GetCount())); // views into groups
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        const __GroupInfo& g = groups.GetNext(pos);
        members.Add(std::string_view(g.GroupName, FieldLen(g.GroupName)));
    }
    // The rows are made in the list's order of their type texts, so that the list takes
    // them as they come. The contacts are walked once: the PC rows are made and the members
    // counted; the group rows are made once the counts are known. The rows' cells are kept
    // side by side in one buffer, each cell by its offset until the buffer is complete.
    std::string cellText;
    std::vector<std::size_t> pcCells, groupCells;
    // Each cell ends with a zero byte, so that a pointer to its start can serve as a C string.
    // "PC" followed by "Ann" gives the offsets 0 and 3.
    const auto addCell = [&](std::vector<std::size_t>& to, const char* p, std::size_t n) {
        to.push_back(cellText.size());
        cellText.append(p, n);
        cellText.push_back('\0');
    };
    const auto addText = [&](std::vector<std::size_t>& to, const CString& str) {
        addCell(to, str.GetString(), static_cast<std::size_t>(str.GetLength()));
    };
    const auto addField = [&](std::vector<std::size_t>& to, const auto& field) {
        addCell(to, field, FieldLen(field));
    };
    const auto addNumber = [&](std::vector<std::size_t>& to, int n) {
        // Room enough for any 32-bit number: the longest, -2147483648, takes 11 characters.
        char buf[16];
        addCell(to, buf,
                static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
    };
    if (g_pMainStoreDB) {
        const int nResult = g_pMainStoreDB->SelectAddressBook();
        StoreListLock lock;
        if (nResult == DB_OK) {
            const auto nContacts = static_cast<std::size_t>(g_NPhoneBookList.GetCount());
            // Reserving only saves reallocations; longer texts still fit, since the buffer grows
            // as needed.
            pcCells.reserve(nContacts * CCommonList::kContactCells);
            cellText.reserve(nContacts * 48);
        }
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            const std::string_view group(c.GroupName, FieldLen(c.GroupName));
            // Members are counted even when the query failed, from whatever the list holds; the
            // next line then skips making rows. A contact whose group name matches no group is
            // listed but not counted.
            if (int* pCount = members.Find(group)) ++*pCount;
            if (nResult != DB_OK) continue;
            // As AddPcRow makes the row.
            addText(pcCells, m_strPcText);
            addField(pcCells, c.Name);
            addField(pcCells, c.PhoneNum);
            addCell(pcCells, group.data(), group.size());
            // These last three cells become columns 4, 5 and 6: key, picture number and storage.
            // DeleteRow and OnBnClickedEdit read them back by those numbers.
            addNumber(pcCells, c.ANo);
            addNumber(pcCells, c.CharImage);
            addCell(pcCells, "1", 1);
        }
    }
    for (POSITION pos = groups.GetHeadPosition(); pos;) {
        // As SetGroupRow makes the row.
        const __GroupInfo& g = groups.GetNext(pos);
        // Groups with the same name share one table entry, so each of them shows the same count.
        const int* pCount = members.Find(std::string_view(g.GroupName, FieldLen(g.GroupName)));
        CString strCount;
        strCount.Format(m_strCountFormat, pCount ? *pCount : 0);
        addText(groupCells, m_strGroupText);
        addField(groupCells, g.GroupName);
        addText(groupCells, strCount);
        addField(groupCells, g.GroupMemo);
        addNumber(groupCells, g.GNo);
        // The empty picture cell marks the row as a group for DeleteRow.
        addCell(groupCells, "", 0);
        addCell(groupCells, "1", 1);
    }
    // The comparison ignores case, and groups come first on a tie. With the texts "PC" and
    // "Group", "PC" sorts later, so the group rows lead.
    const bool bPcFirst = strcasecmp(m_strPcText, m_strGroupText) < 0;
    // Pointers are taken only now that cellText has stopped growing: any further append could move
    // the buffer and leave them dangling.
    std::vector<const char*> cells;
    cells.reserve(pcCells.size() + groupCells.size());
    for (const auto* part :
         bPcFirst ? std::array{&pcCells, &groupCells} : std::array{&groupCells, &pcCells})
        for (std::size_t offset : *part)
            cells.push_back(cellText.data() + offset);
    if (pGroups)
        for (POSITION pos = groups.GetHeadPosition(); pos;)
            pGroups->AddString(groups.GetNext(pos).GroupName);
    // The PC's rows are listed while the card is read; the card's rows come after them.
    m_list.AddContactCells(cells);
    // Without a ready modem the card is neither read nor listed, and the Sync button is hidden.
    // With one, the rows come from the list in memory, even if the read has just failed.
    if (g_Config.m_bModemReady) {
        ReadCardPhoneBook(progress);
        RowList cardRows;
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;)
            AddCardRow(cardRows, g_UimPhoneBookList.GetNext(pos));
        m_list.AddContactItems(cardRows);
        m_btnSync.ShowWindow(SW_SHOW);
    } else {
        m_btnSync.ShowWindow(SW_HIDE);
    }
}

// Serves as the combo box handler and also as the refresh after a deletion or an edit, as it keeps
// the chosen group. It ends any search and clears the search box.
void CAddrBookDlg::OnSelchangeGroup() {
    m_nSearchHits = 0;
    SetDlgItemText(IDC_AB_SEARCH_TEXT, "");
    CComboBox* pGroups = m_comboGroups.GetSafeHwnd() ? &m_comboGroups : nullptr;
    int nSel = pGroups ? pGroups->GetCurSel() : 0;
    if (nSel > 0) {
        CString strGroup;
        pGroups->GetLBText(nSel, strGroup);
        // A group view holds PC contacts only, so the group search kind is dropped.
        FillSearchKinds(2);
        m_list.DeleteAllItems();
        m_strPcText = LoadResString(IDS_KIND_PC);
        RowList rows;
        // The store is read again, so changes made in a dialog show up. If the read fails, the
        // list stays empty.
        if (g_pMainStoreDB && g_pMainStoreDB->SelectAddressBook() == DB_OK) {
            StoreListLock lock;
            for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
                const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
                // The group name must match exactly, case included.
                if (strGroup == c.GroupName) AddPcRow(rows, c);
            }
        }
        m_list.AddContactItems(rows);
    } else {
        FillSearchKinds(3);
        LoadContacts();
    }
}

void CAddrBookDlg::OnBnClickedSearch() {
    UpdateData(TRUE);
    // Leading spaces are dropped, so a text of nothing but spaces counts as empty.
    m_strSearchText.TrimLeft(' ');
    if (m_strSearchText.IsEmpty()) {
        AfxMessageBox("Enter keyword for search");
        if (CWnd* p = GetDlgItem(IDC_AB_SEARCH_TEXT)) {
            p->SetWindowText("");
            p->SetFocus();
        }
        return;
    }
    CString strWord = m_strSearchText;
    // The keyword and each field are both put in upper case, which makes the search ignore case:
    // "an" finds "Joanna".
    strWord.MakeUpper();
    CComboBox* pGroups = m_comboGroups.GetSafeHwnd() ? &m_comboGroups : nullptr;
    int nGroupSel = pGroups ? pGroups->GetCurSel() : 0;
    CString strGroup;
    if (nGroupSel > 0) pGroups->GetLBText(nGroupSel, strGroup);

    // 1 searches names, 2 numbers and 3 group names. If the text matches no kind, 0 remains,
    // nothing is searched and the result is empty.
    int nKind = 0;
    for (int i = 0; i < 3; ++i)
        if (m_strSearchKind == g_strLang57366[i]) {
            nKind = i + 1;
            break;
        }
    m_strGroupText = LoadResString(IDS_KIND_GROUP);
    m_strPcText = LoadResString(IDS_KIND_PC);
    m_strCountFormat = LoadResString(IDS_COUNT_FORMAT);
    m_list.DeleteAllItems();

    RowList rows;
    // A hit may lie anywhere in the field, not just at its start.
    auto contains = [&strWord](const char* psz) {
        CString s = psz;
        s.MakeUpper();
        return s.Find(strWord) >= 0;
    };
    if (nKind == 3) {
        // The matching groups are copied under the lock and turned into rows after it is released,
        // because CountMembers goes to the store for each of them.
        CList<__GroupInfo, const __GroupInfo&> hits;
        {
            StoreListLock lock;
            for (POSITION pos = g_GroupInfoList.GetHeadPosition(); pos;) {
                const __GroupInfo& g = g_GroupInfoList.GetNext(pos);
                if (contains(g.GroupName)) hits.AddTail(g);
            }
        }
        for (POSITION pos = hits.GetHeadPosition(); pos;) {
            const __GroupInfo& g = hits.GetNext(pos);
            SetGroupRow(rows.emplace_back(), g, CountMembers(g.GroupName));
        }
    } else if (nKind == 1 || nKind == 2) {
        {
            StoreListLock lock;
            for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
                const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
                if (!contains(nKind == 1 ? c.Name : c.PhoneNum)) continue;
                // With a group chosen, PC contacts from other groups are left out.
                if (nGroupSel > 0 && strGroup != c.GroupName) continue;
                AddPcRow(rows, c);
            }
        }
        for (POSITION pos = g_UimPhoneBookList.GetHeadPosition(); pos;) {
            const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
            if (contains(nKind == 1 ? e.strName : e.strNumber)) AddCardRow(rows, e);
        }
    }
    m_list.AddContactItems(rows);
    // A count above 0 makes Delete All in the All view remove just these rows. LoadContacts and
    // OnSelchangeGroup set it back to 0.
    m_nSearchHits = m_list.GetItemCount();
    if (m_nSearchHits == 0) AfxMessageBox("0 Results");
}

// Returns -1 when nothing is selected; callers either check the selection count first or test for
// a negative row.
int CAddrBookDlg::FirstSelectedRow() {
    POSITION pos = m_list.GetFirstSelectedItemPosition();
    return pos ? m_list.GetNextSelectedItem(pos) : -1;
}

void CAddrBookDlg::OnBnClickedSend() {
    if (m_list.GetSelectedCount() == 0) {
        AfxMessageBox(LoadResString(IDS_SELECT_FIRST));
        return;
    }
    if (m_list.GetSelectedCount() == 1) {
        int nRow = FirstSelectedRow();
        if (m_list.GetItemText(nRow, 0) == "Group") {
            CString strGroup = m_list.GetItemText(nRow, 1);
            if (CountMembers(strGroup) == 0) {
                CString strMsg;
                strMsg.Format("%s Group has no member", strGroup.GetString());
                AfxMessageBox(strMsg);
                return;
            }
        }
    }
    CString strList;
    for (POSITION pos = m_list.GetFirstSelectedItemPosition(); pos;) {
        int nRow = m_list.GetNextSelectedItem(pos);
        // The name is preferred, and column 2 stands in when the name is blank. Rows are joined
        // with semicolons, as in "Ann;5551234" for a second row that has only a number.
        CString strPart = contacts::TrimWhite(m_list.GetItemText(nRow, 1));
        if (strPart.IsEmpty()) strPart = m_list.GetItemText(nRow, 2);
        if (!strList.IsEmpty()) strList += ";";
        strList += strPart;
    }
    // This shared setting carries the recipients both to the compose dialog and to the caller of
    // PickRecipients, so it must be set before SendToRecipients.
    g_Config.m_strRecipient = strList;
    SendToRecipients();
}

// As a picker, the dialog closes with OK and leaves the recipients to its caller; otherwise it
// opens the compose dialog itself.
void CAddrBookDlg::SendToRecipients() {
    if (m_bPickMode) {
        m_bPickMode = 0;
        OnOK();
        CDialogEx::RemoveOpenWindow(this);
        return;
    }
    RunComposeDialog(this, g_Config.m_strRecipient);
}

void CAddrBookDlg::OnSendToSelection() {
    SendToRecipients();
}

void CAddrBookDlg::OnCall() {
    // The modem carries data only: no call is placed, and the main window is not told of one.
}

LRESULT CAddrBookDlg::OnCommonListNotify(WPARAM, LPARAM lParam) {
    CMenu menu;
    if (!menu.LoadMenu(IDR_ADDRBOOK_MENU)) return 0;
    // lParam picks the submenu, and an index without one gives null, which ends the handler
    // quietly.
    CMenu* pPopup = menu.GetSubMenu(static_cast<int>(lParam));
    if (!pPopup) return 0;
    if (!g_Config.m_bModemReady) pPopup->EnableMenuItem(ID_ADDRBOOK_SEND, MF_BYCOMMAND | MF_GRAYED);
    // Call is greyed at all times, in step with OnCall, which does nothing.
    pPopup->EnableMenuItem(ID_ADDRBOOK_CALL, MF_BYCOMMAND | MF_GRAYED);
    CPoint pt;
    ::GetCursorPos(&pt);
    // The call returns only once the menu is closed, so the local CMenu lives long enough. The
    // chosen command reaches this window as WM_COMMAND.
    pPopup->TrackPopupMenu(TPM_RIGHTBUTTON, pt.x, pt.y, this);
    return 0;
}

void CAddrBookDlg::OnBnClickedMore() {
    CMenu menu;
    if (!menu.LoadMenu(IDR_ADDRBOOK_MENU)) return;
    CMenu* pPopup = menu.GetSubMenu(5);
    if (!pPopup) return;
    CPoint pt;
    ::GetCursorPos(&pt);
    pPopup->TrackPopupMenu(TPM_RIGHTBUTTON, pt.x, pt.y, this);
}

void CAddrBookDlg::OnBnClickedSync() {
    PhoneBookSync dlg(nullptr);
    // The list is reloaded only when the dialog ends with 1; any other result leaves the view
    // untouched.
    if (RunContactDialog(dlg) == 1) LoadContacts();
}

void CAddrBookDlg::OnBnClickedEdit() {
    g_Config.m_bFromTree = 0;
    BOOL bEmpty;
    {
        // The lock covers only the check and is released before a message box or dialog opens.
        StoreListLock lock;
        bEmpty =
            g_NPhoneBookList.IsEmpty() && g_UimPhoneBookList.IsEmpty() && g_GroupInfoList.IsEmpty();
    }
    if (bEmpty || m_list.GetItemCount() == 0) {
        AfxMessageBox("No Data");
        return;
    }
    // The row acted on is the selected one (a keyboard selection included).
    int nRow = FirstSelectedRow();
    if (nRow < 0) {
        AfxMessageBox(LoadResString(IDS_SELECT_FIRST));
        return;
    }
    CString strKind = m_list.GetItemText(nRow, 0);
    // The row's type text decides which dialog opens. It has to be the same resource text that
    // LoadContacts put in column 0, otherwise a contact would open as a group.
    if (strKind == LoadResString(IDS_KIND_PC) || strKind == "UIM") {
        CEditBuddyDlg dlg(nullptr);
        dlg.m_strName = m_list.GetItemText(nRow, 1);
        dlg.m_strNumber = m_list.GetItemText(nRow, 2);
        dlg.m_strGroup = m_list.GetItemText(nRow, 3);
        dlg.m_strKey = m_list.GetItemText(nRow, 4);
        dlg.m_nStorage = std::atoi(m_list.GetItemText(nRow, 6));
        // A contact edit refreshes the current view and keeps the chosen group. The group branch
        // below calls LoadContacts instead, which also refills the combo box, as a group's name
        // may have changed.
        if (RunContactDialog(dlg) == IDOK) OnSelchangeGroup();
    } else {
        CManageGroupDlg dlg(nullptr);
        dlg.m_strGroupName = m_list.GetItemText(nRow, 1);
        dlg.m_strGroupMemo = m_list.GetItemText(nRow, 3);
        dlg.m_strGroupNo = m_list.GetItemText(nRow, 4);
        if (RunContactDialog(dlg) == IDOK) LoadContacts();
    }
}

void CAddrBookDlg::OnAddContact() {
    CAddBuddyDlg dlg(nullptr);
    RunContactDialog(dlg);
    // The view is refreshed whatever the dialog returned.
    OnSelchangeGroup();
}

void CAddrBookDlg::OnAddGroup() {
    CAddGroupDlg dlg(nullptr);
    if (RunContactDialog(dlg) == IDCANCEL) LoadContacts();
}

void CAddrBookDlg::OnClose() {
    OnCancel();
    CDialogEx::RemoveOpenWindow(this);
}

void CAddrBookDlg::OnMinimize() {
    g_Config.m_bMinimized = 1;
    // The parent is fetched before OnClose, since this window may no longer be able to name it
    // afterwards. The message is posted, so the parent handles it after this handler is through.
    CWnd* pParent = GetParent();
    OnClose();
    if (pParent) pParent->PostMessage(WM_COMMAND, 7777, 0);
}

LRESULT CAddrBookDlg::OnCloseChild(WPARAM, LPARAM) {
    return 0;
}

LRESULT CAddrBookDlg::OnShowMainWnd(WPARAM, LPARAM) {
    return 0;
}

void CAddrBookDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rcBack(0, 0, kWidth, kHeight);
    // The background covers the whole window, so it is drawn first and the title strip goes on top
    // of it.
    DrawBitmap(&dc, 451, rcBack, CPoint(0, 0), SRCCOPY);
    CRect rcTitle(0, 0, 160, 22);
    DrawBitmap(&dc, 258, rcTitle, CPoint(0, 0), SRCCOPY);
}

void CAddrBookDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialogEx::OnShowWindow(bShow, nStatus);
    if (!bShow) return;
    CWnd* pParent = GetParent();
    if (!pParent) return;
    CRect rcParent, rcDesk;
    pParent->GetWindowRect(&rcParent);
    ::GetClientRect(::GetDesktopWindow(), &rcDesk);
    // The window docks to the parent's right edge, or to its left when it would stick out. With a
    // parent from 900 to 1300 on a desktop 1600 wide, 1300 + 400 is too far, so x becomes 900 -
    // 400 = 500.
    int x = rcParent.right;
    if (x + kWidth > rcDesk.right) x = rcParent.left - kWidth;
    MoveWindow(x, rcParent.top, kWidth, kHeight);
}

LRESULT CAddrBookDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    // Reporting the client area as the title bar lets the user drag the window by any free spot.
    // Mouse presses there therefore arrive as non-client messages.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

HBRUSH CAddrBookDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_AB_GREY_LABEL) {
        pDC->SetBkColor(kGrey);
        // The dialog keeps ownership of the brush, which must stay valid for as long as the label
        // can be painted; OnDestroy releases it.
        return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
    }
    return hbr;
}

void CAddrBookDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    m_brushBack.DeleteObject();
}

void CAddrBookDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    CDialogEx::OnLButtonDown(nFlags, point);
}
