// Copy and move of the received box between the PC store and the card.
#include "messages/CardPositions.h"
#include "messages/ChildDlg.h"
#include "messages/MsgBoxRow.h"

#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_messages.h"
#include "ui/EZSnake.h"

#include <cstring>
#include <memory>

// Copies or moves the selected rows of the message list between the PC store and the card; both
// buttons run CopyOrMove, which takes the direction from the active folder. Each selected row is
// read into a MsgBoxRow, checked for a duplicate at the target and stored there, and a move
// removes it from the source only after that. The first duplicate or failure ends the run, and the
// outcome is reported after the loop. Towards the card, the shared list g_UimSmsList serves the
// duplicate test, and AppendToCache adds each stored message to it.
void CChildDlg::OnBnClickedCopyTo() {
    CopyOrMove(FALSE);
}

void CChildDlg::OnBnClickedMoveTo() {
    CopyOrMove(TRUE);
}

// The comparison is exact, so any other spelling gives 0. AppendToCache stores that 0 as it is,
// while a copy or move to the PC replaces it with the priority of the row handled before.
int MsgPriorityNumber(const CString& strWord) {
    if (strWord == "Normal") return 1;
    if (strWord == "Urgent") return 2;
    if (strWord == "Emergency") return 3;
    return 0;
}

// The column numbers are fixed here, so a change to the list's column order must be made here too.
// An empty storage cell reads as 0, the value CopyOrMove accepts for a card message.
MsgBoxRow ReadMsgBoxRow(CCommonList& list, int r) {
    MsgBoxRow d;
    d.date = list.GetItemText(r, 1);
    d.number = list.GetItemText(r, 3);
    d.text = list.GetItemText(r, 4);
    d.priority = list.GetItemText(r, 6);
    d.key = atoi(list.GetItemText(r, 7));
    d.storage = atoi(list.GetItemText(r, 9));
    d.msgId = list.GetItemText(r, 10);
    d.tid = list.GetItemText(r, 11);
    d.ack = list.GetItemText(r, 12);
    return d;
}

namespace {

// The list's date without its separators: the characters at 4, 6, 8, 10 and 12 are removed
// one after the other.
CString CardDate(CString strDate) {
    // Each index counts in the string already shortened by the steps before: "2002/08/05 10:20:30"
    // becomes "200208/05 10:20:30", then "20020805 10:20:30", and ends as "20020805102030". The
    // length test keeps a shorter date from a deletion past its end.
    for (int i : {4, 6, 8, 10, 12})
        if (i < strDate.GetLength()) strDate.Delete(i, 1);
    return strDate;
}

bool OnCard(const MsgBoxRow& d, const CString& strCardDate) {
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos) {
        const __SMS& sms = g_UimSmsList.GetNext(pos);
        // All three fields must match exactly, and the date must already have the form that
        // CardDate gives.
        if (d.text == sms.Content && d.number == sms.PhoneNum && strCardDate == sms.DatenTime)
            return true;
    }
    return false;
}

// The cache record of a message just stored on the card; it becomes position 0.
void AppendToCache(const MsgBoxRow& d, const CString& strCardDate) {
    __SMS sms;
    std::memset(&sms, 0, sizeof sms);
    sms.Type = SMS_TYPE_RECEIVED;
    const int id = atoi(d.msgId);
    sms.MsgID = id > 0 ? id : 0;
    CopyTextField(sms.DatenTime, sizeof sms.DatenTime, strCardDate.GetString(),
                  static_cast<std::size_t>(strCardDate.GetLength()));
    CopyTextField(sms.PhoneNum, sizeof sms.PhoneNum, d.number.GetString(),
                  static_cast<std::size_t>(d.number.GetLength()));
    sms.TID = atoi(d.tid);
    sms.Priority = MsgPriorityNumber(d.priority);
    CopyTextField(sms.Content, sizeof sms.Content, d.text.GetString(),
                  static_cast<std::size_t>(d.text.GetLength()));
    sms.MemType = 0;
    POSITION pos = g_UimSmsList.GetHeadPosition();
    // The existing numbers move up before the new record takes 0, so 0, 1, 2 become 1, 2, 3.
    // GetNext yields the record itself, so the increment changes the list.
    while (pos)
        ++g_UimSmsList.GetNext(pos).SNo;
    sms.SNo = 0;
    g_UimSmsList.AddHead(sms);
}

} // namespace

void CChildDlg::CopyOrMove(BOOL bMove) {
    if (m_List.GetItemCount() == 0) {
        MessageBox(bMove ? "No message data" : "No message", nullptr, MB_OK);
        return;
    }
    if (m_List.GetSelectedCount() == 0) {
        MessageBox(LoadResString(IDS_SELECT_FIRST), nullptr, MB_OK);
        return;
    }
    const int folder = ActiveFolder();
    if (folder == 1) {
        if (!bMove) MessageBox("It will not be able to use from the outbox", nullptr, MB_OK);
        return;
    }
    // Folder 2 sends to the card; a folder other than 1 and 2 is treated as holding card messages
    // that go to the PC.
    const bool toCard = folder == 2;
    EnablePopup(FALSE);
    // The duplicate test needs the card's messages.
    if (toCard && !EnsureCardRead()) {
        EnablePopup(TRUE);
        return;
    }
    EnableControls(FALSE);
    auto progress = std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_WAIT_TITLE), FALSE);
    progress->CenterWindow(this);
    progress->SetText("%s", bMove ? "Moving selected message(s)" : "Copying selected message(s)");
    // A copy to the PC changes nothing on the card and runs without the lock; locked is then TRUE
    // so that the failure branch is skipped.
    const bool needsLock = bMove || toCard;
    const BOOL locked = needsLock ? (LockSmsStore(1) ? TRUE : FALSE) : TRUE;
    if (!locked) {
        progress.reset();
        EnableControls(TRUE);
        EnablePopup(TRUE);
        MessageBox("The UIM message store could not be locked.\n\nNothing was copied or moved.",
                   nullptr, MB_OK | MB_ICONWARNING);
        return;
    }
    CCardPositions table;
    // The table is built before the loop deletes any row, because the positions it gives later are
    // used to delete messages from the card.
    if (bMove && !toCard && atoi(m_List.GetItemText(0, 9)) == 0) table.Build(m_List);

    // Counted before the loop, since a move deletes or deselects rows as it goes.
    const int selected = static_cast<int>(m_List.GetSelectedCount());
    int done = 0, result = -1, lastRow = -1, lastStorage = -1, prevPriority = 1, notDeleted = 0;
    bool changed = false; // the card no longer holds a row's message where the row says
    MsgBoxRow last;
    CString lastCardDate;
    // Copy walks the selection downwards; Move takes the last selected row each time.
    int next = bMove ? -1 : m_List.GetNextItem(-1, LVNI_SELECTED);
    // Working from the bottom, the deletion of a row shifts only rows below it, and none of those
    // is selected. A new scan after each deletion therefore finds the next row at its right index.
    auto lastSelected = [this]() {
        for (int r = m_List.GetItemCount() - 1; r >= 0; --r)
            if (m_List.GetItemState(r, LVIS_SELECTED) & LVIS_SELECTED) return r;
        return -1;
    };
    if (bMove) next = lastSelected();
    while (next >= 0) {
        const int r = next;
        const MsgBoxRow d = ReadMsgBoxRow(m_List, r);
        const auto advance = [&]() {
            next = bMove ? lastSelected() : m_List.GetNextItem(r, LVNI_SELECTED);
        };
        if ((toCard && d.storage != 1) || (!toCard && d.storage != 0)) {
            // If the row stayed selected, lastSelected would return it again and the loop would
            // not end.
            if (bMove) m_List.SetItemState(r, 0, LVIS_SELECTED);
            advance();
            continue;
        }
        last = d;
        lastRow = r;
        lastStorage = d.storage;
        if (toCard) {
            lastCardDate = CardDate(d.date);
            if (OnCard(d, lastCardDate)) {
                result = 3;
                break;
            }
            result = AddMtMessage(d.msgId, lastCardDate, d.number, d.tid, d.priority, d.text);
            // 4 means stored. Another result ends the run, with done still counting the rows
            // stored before it.
            if (result != 4) break;
            g_bUimSmsRead = 0;
            ++done;
            // Later rows of the same run are tested against this list too: of two selected rows
            // with equal date, number and text, the second ends with result 3.
            AppendToCache(d, lastCardDate);
            if (bMove) {
                // Reached only once the card has taken the message, so a failed write leaves it in
                // the PC store.
                if (g_pMainStoreDB) g_pMainStoreDB->DeleteSMS(0, d.key);
                m_List.DeleteItem(r);
                lastRow = -1;
            }
        } else {
            const int same =
                g_pMainStoreDB ? g_pMainStoreDB->CountSameSMS(2, d.date, d.number, d.text) : -1;
            // Without a store the count is -1 and the result 0; a count above 0 gives 3. Only 0
            // goes on, which also means that g_pMainStoreDB is set for SaveSMS below.
            if (same != 0) {
                result = same > 0 ? 3 : 0;
                break;
            }
            int prio = MsgPriorityNumber(d.priority);
            // An unknown word takes the priority of the row handled before, or 1 at the start:
            // "Urgent" followed by an empty cell stores 2 for both.
            if (prio == 0) prio = prevPriority;
            prevPriority = prio;
            // A move stores only a message that the card still holds where the row says.
            const int i = bMove ? table.PositionOf(r, d.key) : -1;
            if (bMove) {
                // This comes before SaveSMS, so a row that no longer matches the card leaves no
                // copy in the PC store.
                const CardRowResult checked = table.Check(m_List, r, i);
                if (checked == CardRowResult::Changed) {
                    changed = true;
                    break;
                }
                if (checked != CardRowResult::Done) {
                    result = 0;
                    break;
                }
            }
            if (g_pMainStoreDB->SaveSMS(SMS_TYPE_RECEIVED, d.date, d.number, d.text, 0,
                                        atoi(d.msgId), atoi(d.tid), prio, atoi(d.ack),
                                        SMS_REV_COPIED) != DB_OK) {
                result = 0; // nothing stored: the message stays where it is
                break;
            }
            ++done;
            result = 4;
            if (bMove) {
                // The card's message is deleted only after the PC store has it. When that fails,
                // the message still counts in done, and notDeleted leads to a second warning at
                // the end.
                if (DeleteMtMessage(i) == 1) {
                    table.Remove(i);
                } else {
                    ++notDeleted;
                    g_bUimSmsRead = 0; // whether it is gone is not known
                }
                m_List.DeleteItem(r);
                lastRow = -1;
            }
        }
        advance();
    }
    // The loop is left without a return, so the lock taken above is released here before a message
    // box waits for the user.
    if (needsLock) UnlockSmsStore();
    progress.reset();
    if (changed) g_bUimSmsRead = 0;
    // lastStorage is 0 only when at least one row was handled. After the reload the old row index
    // no longer applies, so lastRow is dropped.
    if (bMove && !toCard && lastStorage == 0) {
        EnsureCardRead();
        LoadMessages(3);
        lastRow = -1;
    }
    for (int r = 0; r < m_List.GetItemCount(); ++r)
        m_List.SetItemState(r, 0, LVIS_SELECTED);

    // Report on the last row handled.
    CString text;
    bool reselect = false;
    // When each selected row was skipped for its storage, lastStorage is still -1 and no report
    // appears.
    if (lastStorage == (toCard ? 1 : 0)) {
        if (toCard) {
            switch (result) {
            case 4:
                text.Format(bMove ? "%d message(s) have moved to UIM"
                                  : "%d message(s) have copied to UIM",
                            done);
                break;
            case 2:
                // With 5 rows selected and the card full at the fourth, this reports 5 selected
                // and 3 moved or copied.
                text.Format(bMove ? "%d message(s) selected, %d message(s) moved to UIM\n\nThere "
                                    "is no space where message(s) can be stored."
                                  : "%d message(s) selected, %d message(s) copied to UIM\n\nThere "
                                    "is no space where message(s) can be stored",
                            selected, done);
                reselect = true;
                break;
            case 3:
                text.Format(bMove ? "The same message exists in UIM\n\nTime:%s\nMessage:%s\n"
                                  : "This message already exist in UIM\n\nTime:%s\nMessage:%s\n",
                            lastCardDate.GetString(), last.text.GetString());
                reselect = true;
                break;
            case 0:
            case 1:
                text = bMove ? "Move failed." : "Copy failed.";
                reselect = true;
                break;
            default:
                break;
            }
        } else {
            switch (result) {
            case 4:
                text.Format(bMove ? "%d message(s) have moved to PC"
                                  : "%d messages have copied to PC",
                            done);
                reselect = true;
                break;
            case 3:
                text.Format(bMove ? "The same message(s) exists in PC\n\nTime:%s\nMessage:%s\n"
                                  : "This message already exist in PC\n\nTime:%s\nMessage:%s\n",
                            last.date.GetString(), last.text.GetString());
                reselect = true;
                break;
            case 0:
                text = bMove ? "Move failed." : "Copy failed.";
                reselect = true;
                break;
            default:
                break;
            }
        }
    }
    // This replaces the text chosen above: if one row moved and the next had changed, result is
    // still 4 from the first.
    if (changed) {
        text = LoadResString(IDS_CARD_CHANGED);
        reselect = false;
    }
    if (reselect && lastRow >= 0 && lastRow < m_List.GetItemCount())
        m_List.SetItemState(lastRow, LVIS_SELECTED, LVIS_SELECTED);
    if (!text.IsEmpty()) MessageBox(text, nullptr, MB_OK);
    if (notDeleted > 0) {
        CString s;
        s.Format("%d message(s) could not be deleted from the UIM.", notDeleted);
        MessageBox(s, nullptr, MB_OK | MB_ICONWARNING);
    }
    EnableControls(TRUE);
    EnablePopup(TRUE);
}
