// The group manager: membership lists, moves, and storing a rename and the membership.
#include "contacts/ManageGroupDlg.h"
#include "contacts/tests/contacts_fixture.h"
#include "kev/list_view_rows.h"
#include "res/resource.h"
#include "res/resource_contacts.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTreeView>

using namespace contactstest;

namespace {

class ManageGroupTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        AddGroup("Kids", "children");
        AddGroup("Work", "office");
        a = AddContact("Ann", "0101", "Kids");
        b = AddContact("Bob", "0102", "Kids;Work");
        c = AddContact("Cid", "0103", "");
        d = AddContact("Dan", "0104", "Work");
        AddContact("kidsy", "0105");
    }
    void Open(const char* name, const char* memo) {
        dlg.m_strGroupName = name;
        dlg.m_strGroupMemo = memo;
        ASSERT_TRUE(dlg.Create(IDD_MANAGEGROUP, &host));
    }
    void TearDown() override {
        if (dlg.GetSafeHwnd()) dlg.DestroyWindow();
        ContactsTest::TearDown();
    }
    std::vector<std::string> Names(CListCtrl& list) {
        std::vector<std::string> v;
        for (int i = 0; i < list.GetItemCount(); ++i)
            v.push_back(list.GetItemText(i, 0).Str());
        return v;
    }
    std::string GroupOf(const char* name) {
        return Query(std::string("select GroupName from AddressBookTable where Name='") + name +
                     "'")[0][0];
    }
    CManageGroupDlg dlg{nullptr};
    int a = 0, b = 0, c = 0, d = 0;
};

TEST_F(ManageGroupTest, ListsMembersBySemicolonNames) {
    Open("Kids", "children");
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Names(dlg.m_listOthers), (std::vector<std::string>{"Cid", "Dan", "kidsy"}));
    EXPECT_EQ(dlg.m_listMembers.GetItemText(0, 2), std::to_string(a).c_str());
}

TEST_F(ManageGroupTest, MovesGoToTheTopInReverseOrder) {
    Open("Kids", "children");
    SelectRows(dlg.m_listOthers, {0, 1, 2});
    dlg.OnBnClickedAdd();
    EXPECT_EQ(Names(dlg.m_listMembers),
              (std::vector<std::string>{"kidsy", "Dan", "Cid", "Ann", "Bob"}));
    EXPECT_EQ(dlg.m_listMembers.GetSelectedCount(), 3u);
    EXPECT_TRUE(Names(dlg.m_listOthers).empty());
    dlg.OnBnClickedAdd(); // nothing selected on the right
    EXPECT_EQ(LastBox(), std::string(LoadResString(IDS_SELECT_FIRST)));
    dlg.OnBnClickedRemoveAll();
    EXPECT_EQ(Names(dlg.m_listMembers).size(), 0u);
    EXPECT_EQ(Names(dlg.m_listOthers).size(), 5u);
}

// A double click moves the clicked side's selection across; "add all" takes everyone in;
// the close button ends the dialog without storing.
TEST_F(ManageGroupTest, DoubleClicksAndAddAllMoveAcrossAndCloseStoresNothing) {
    Open("Kids", "children");
    auto dblclk = [&](CListCtrl& list, int id) {
        NMHDR hdr{list.m_hWnd, static_cast<UINT_PTR>(id), static_cast<UINT>(NM_DBLCLK)};
        dlg.SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&hdr));
    };
    SelectRows(dlg.m_listOthers, {1}); // Dan
    dblclk(dlg.m_listOthers, IDC_MG_OTHERS);
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Dan", "Ann", "Bob"}));
    SelectRows(dlg.m_listMembers, {1}); // Ann
    dblclk(dlg.m_listMembers, IDC_MG_MEMBERS);
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Dan", "Bob"}));
    SelectRows(dlg.m_listMembers, {});
    dblclk(dlg.m_listMembers, IDC_MG_MEMBERS); // nothing selected: nothing moves, no box
    EXPECT_EQ(Names(dlg.m_listMembers).size(), 2u);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MG_ADD_ALL, BN_CLICKED), 0);
    EXPECT_TRUE(Names(dlg.m_listOthers).empty());
    EXPECT_EQ(Names(dlg.m_listMembers).size(), 5u);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MG_CANCEL, BN_CLICKED), 0);
    EXPECT_EQ(GroupOf("Cid"), "");
    EXPECT_EQ(GroupOf("Dan"), "Work");
}

TEST_F(ManageGroupTest, OkStoresMembershipOnly) {
    Open("Kids", "children");
    SelectRows(dlg.m_listOthers, {0}); // Cid joins
    dlg.OnBnClickedAdd();
    SelectRows(dlg.m_listMembers, {1}); // Ann leaves (Cid is now on top)
    dlg.OnBnClickedRemove();
    dlg.OnOK();
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(GroupOf("Cid"), "Kids");
    EXPECT_EQ(GroupOf("Ann"), "");
    EXPECT_EQ(GroupOf("Bob"), "Kids"); // a member of two groups keeps only this one
    EXPECT_EQ(GroupOf("Dan"), "Work");
}

TEST_F(ManageGroupTest, RenameRunsBothUpdatesTogether) {
    Open("Kids", "children");
    dlg.SetDlgItemText(IDC_MG_NAME, "Family");
    dlg.OnOK();
    EXPECT_EQ(Boxes()[0], "Rename the group to Family?");
    EXPECT_EQ(Query("select GroupName, GroupMemo from GroupInfoTable where GNo=1")[0],
              (std::vector<std::string>{"Family", "children"}));
    EXPECT_EQ(GroupOf("Ann"), "Family");
}

TEST_F(ManageGroupTest, RenameThatFailsHalfWayChangesNothing) {
    Open("Kids", "children");
    FailOn("AddressBookTable", "update");
    dlg.SetDlgItemText(IDC_MG_NAME, "Family");
    dlg.OnOK();
    EXPECT_EQ(LastBox(), "The group could not be saved.");
    EXPECT_NE(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(Query("select GroupName from GroupInfoTable where GNo=1")[0][0], "Kids");
    EXPECT_EQ(GroupOf("Ann"), "Kids");
}

TEST_F(ManageGroupTest, RenameWithAMoveThatFailsChangesNothing) {
    Open("Kids", "children");
    SelectRows(dlg.m_listOthers, {0}); // Cid joins
    dlg.OnBnClickedAdd();
    Sql("create trigger fail_cid before update on AddressBookTable when old.Name = 'Cid' "
        "begin select raise(abort, 'refused'); end");
    dlg.SetDlgItemText(IDC_MG_NAME, "Family");
    dlg.OnOK();
    EXPECT_EQ(LastBox(), "The group could not be saved.");
    EXPECT_NE(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(Query("select GroupName from GroupInfoTable where GNo=1")[0][0], "Kids");
    EXPECT_EQ(GroupOf("Ann"), "Kids");
    EXPECT_EQ(GroupOf("Cid"), "");
    // The list the windows show holds the stored names.
    EXPECT_EQ(Query("select count(*) from AddressBookTable where GroupName='Family'")[0][0], "0");
    StoreListLock lock;
    for (POSITION p = g_NPhoneBookList.GetHeadPosition(); p;)
        EXPECT_STRNE(g_NPhoneBookList.GetNext(p).GroupName, "Family");
}

TEST_F(ManageGroupTest, RefusedRenames) {
    Open("Kids", "children");
    struct Case {
        const char* name;
        const char* memo;
        int answer;
        std::string message;
        const char* nameAfter;
    } cases[] = {
        {" ", "m", IDOK, LoadResString(IDS_ENTER_GROUP_NAME).Str(), ""},
        {"Kids", " ", IDOK, LoadResString(IDS_ENTER_GROUP_DESCRIPTION).Str(), "Kids"},
        {"work", "m", IDOK, LoadResString(IDS_GROUP_RENAME_EXISTS).Str(), "work"},
        {"Family", "m", IDCANCEL, LoadResString(IDS_GROUP_KEEPS_NAME).Str(), "Kids"},
        {"KIDSY", "m", IDOK,
         "The same user name exists\n\nName : kidsy\n\nNumber : 0105\n\nInput another name.",
         "Kids"},
    };
    for (const Case& cs : cases) {
        dlg.SetDlgItemText(IDC_MG_NAME, cs.name);
        dlg.SetDlgItemText(IDC_MG_MEMO, cs.memo);
        boxes.Answer(cs.answer);
        dlg.OnOK();
        EXPECT_EQ(LastBox(), cs.message) << cs.name;
        CString now;
        dlg.GetDlgItemText(IDC_MG_NAME, now);
        EXPECT_EQ(now, cs.nameAfter) << cs.name;
        EXPECT_NE(dlg.m_nModalResult, IDOK);
    }
    EXPECT_EQ(Query("select GroupName, GroupMemo from GroupInfoTable where GNo=1")[0],
              (std::vector<std::string>{"Kids", "children"}));
}

TEST_F(ManageGroupTest, DescriptionOnlyAndCaseOnlyChanges) {
    Open("Kids", "children");
    dlg.SetDlgItemText(IDC_MG_MEMO, "little ones");
    dlg.OnOK();
    EXPECT_TRUE(Boxes().empty()); // no rename question
    EXPECT_EQ(Query("select GroupMemo from GroupInfoTable where GNo=1")[0][0], "little ones");
    EXPECT_EQ(GroupOf("Ann"), "Kids");
}

// Drags with the mouse as a person does: press on a row of one list, move, release.
class ManageGroupDragTest : public ManageGroupTest {
protected:
    void Show() {
        Open("Kids", "children");
        dlg.ShowWindow(SW_SHOW);
        plat::PumpPendingMessages();
    }
    static QTreeView* Tree(CListCtrl& list) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return kev::ListViewTree(list.m_hWnd);
    }
    // Screen point of the middle of row i.
    static QPoint RowPoint(CListCtrl& list, int i) {
        QTreeView* t = Tree(list);
        return t->viewport()->mapToGlobal(kev::ShownRowRect(t, i).center());
    }
    static QPoint Middle(CWnd& wnd) {
        CRect rc;
        wnd.GetWindowRect(&rc);
        return QPoint(rc.CenterPoint().x, rc.CenterPoint().y);
    }
    // A mouse event where the window system would deliver it: the widget holding the mouse
    // grab, else the rows of the list the press starts in.
    void Mouse(CListCtrl& list, QEvent::Type t, QPoint global, Qt::MouseButtons held) {
        QWidget* target =
            QWidget::mouseGrabber() ? QWidget::mouseGrabber() : Tree(list)->viewport();
        const Qt::MouseButton b = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(t, QPointF(target->mapFromGlobal(global)), QPointF(global), b, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
        plat::PumpPendingMessages();
    }
    // Presses on row of list and moves beyond the drag distance: the drag is on.
    void StartDrag(CListCtrl& list, int row) {
        const QPoint p = RowPoint(list, row);
        Mouse(list, QEvent::MouseButtonPress, p, Qt::LeftButton);
        Mouse(list, QEvent::MouseMove, p + QPoint(0, 12), Qt::LeftButton);
    }
    void DropAt(CListCtrl& list, QPoint global) {
        Mouse(list, QEvent::MouseMove, global, Qt::LeftButton);
        Mouse(list, QEvent::MouseButtonRelease, global, Qt::NoButton);
    }
};

TEST_F(ManageGroupDragTest, DropOnTheMembersStoresTheRowsOnOk) {
    Show();
    SelectRows(dlg.m_listOthers, {0, 1}); // Cid, Dan
    StartDrag(dlg.m_listOthers, 1);
    ASSERT_TRUE(dlg.IsDragging());
    EXPECT_EQ(CWnd::GetCapture(), &dlg);
    POINT at{}, hot{};
    ASSERT_TRUE(ImageList_GetDragImage(&at, &hot));
    // The picture spans both selected rows, hanging where the press was.
    int cx = 0, cy = 0;
    ImageList_GetIconSize(ImageList_GetDragImage(nullptr, nullptr), &cx, &cy);
    CRect rc0, rc1;
    dlg.m_listOthers.GetItemRect(0, &rc0, LVIR_BOUNDS);
    dlg.m_listOthers.GetItemRect(1, &rc1, LVIR_BOUNDS);
    EXPECT_EQ(cy, rc1.bottom - rc0.top);
    POINT listOrigin{0, 0};
    ::ClientToScreen(dlg.m_listOthers.m_hWnd, &listOrigin);
    EXPECT_EQ(hot.y, RowPoint(dlg.m_listOthers, 1).y() - listOrigin.y - rc0.top);

    const QPoint over = Middle(dlg.m_listMembers);
    Mouse(dlg.m_listOthers, QEvent::MouseMove, over, Qt::LeftButton);
    ASSERT_TRUE(ImageList_GetDragImage(&at, nullptr));
    EXPECT_EQ(at.x, over.x()); // the picture follows the mouse
    EXPECT_EQ(at.y, over.y());
    const std::string shot = Screenshot(dlg.m_hWnd, "managegroup_drag");
    QImage img(QString::fromStdString(shot));
    CRect rcDlg;
    dlg.GetWindowRect(&rcDlg);
    // The black band of the drag picture shows over the members list.
    // (right of the first column, which shows the rows' names)
    const QPoint band(over.x() - hot.x - rcDlg.left + dlg.m_listOthers.GetColumnWidth(0) + 5,
                      over.y() - hot.y - rcDlg.top + 2);
    EXPECT_LT(qGray(img.pixel(band)), 100); // a dark see-through band over the white list

    Mouse(dlg.m_listOthers, QEvent::MouseButtonRelease, over, Qt::NoButton);
    EXPECT_FALSE(dlg.IsDragging());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Dan", "Cid", "Ann", "Bob"}));
    EXPECT_EQ(Names(dlg.m_listOthers), (std::vector<std::string>{"kidsy"}));
    dlg.OnOK();
    EXPECT_EQ(dlg.m_nModalResult, IDOK);
    EXPECT_EQ(GroupOf("Cid"), "Kids");
    EXPECT_EQ(GroupOf("Dan"), "Kids");
    EXPECT_EQ(GroupOf("kidsy"), "");
}

TEST_F(ManageGroupDragTest, DropElsewhereMovesNothing) {
    Show();
    const auto members = Names(dlg.m_listMembers);
    const auto others = Names(dlg.m_listOthers);
    // Back on the list it came from, then on the dialog's own background.
    for (QPoint (*where)(CManageGroupDlg&) :
         {+[](CManageGroupDlg& d) { return Middle(d.m_listOthers); },
          +[](CManageGroupDlg& d) {
              CRect rc;
              d.GetWindowRect(&rc);
              return QPoint(rc.left + 200, rc.top + 280);
          }}) {
        SelectRows(dlg.m_listOthers, {0});
        StartDrag(dlg.m_listOthers, 0);
        ASSERT_TRUE(dlg.IsDragging());
        DropAt(dlg.m_listOthers, where(dlg));
        EXPECT_FALSE(dlg.IsDragging());
        EXPECT_EQ(Names(dlg.m_listMembers), members);
        EXPECT_EQ(Names(dlg.m_listOthers), others);
    }
    // From the members to the others it moves back.
    SelectRows(dlg.m_listMembers, {1});
    StartDrag(dlg.m_listMembers, 1);
    DropAt(dlg.m_listMembers, Middle(dlg.m_listOthers));
    EXPECT_EQ(Names(dlg.m_listMembers), (std::vector<std::string>{"Ann"}));
    EXPECT_EQ(Names(dlg.m_listOthers).front(), "Bob");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ManageGroupDragTest, AnUnfinishedDragEndsWithTheDialog) {
    {
        CManageGroupDlg other(nullptr);
        other.m_strGroupName = "Work";
        other.m_strGroupMemo = "office";
        ASSERT_TRUE(other.Create(IDD_MANAGEGROUP, &host));
        other.ShowWindow(SW_SHOW);
        plat::PumpPendingMessages();
        SelectRows(other.m_listOthers, {0});
        StartDrag(other.m_listOthers, 0);
        ASSERT_TRUE(other.IsDragging());
        other.DestroyWindow();
    }
    EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ManageGroupTest, ReadOnlyFromTheTreeStoresNothing) {
    g_Config.m_bFromTree = 1;
    Open("Kids", "children");
    EXPECT_FALSE(dlg.GetDlgItem(IDC_MG_NAME)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(IDOK)->GetStyle() & WS_VISIBLE);
    SelectRows(dlg.m_listOthers, {0});
    dlg.OnBnClickedAdd();
    dlg.OnOK();
    EXPECT_EQ(GroupOf("Cid"), "");
    g_Config.m_bFromTree = 0;
}

} // namespace
