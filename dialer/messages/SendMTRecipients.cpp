// Recipient resolution of the compose window: names of groups, PC contacts and card
// phone-book entries, and typed numbers, into the list of numbers to send to.
#include "messages/SendMT.h"

#include "engine/AtPhoneBook.h"
#include "engine/StoreRecords.h"
#include "messages/SmsRules.h"
#include "plat/text.h"
#include "ui/MainDlgLink.h"

namespace {

// Case must not matter, because ResolveRecipients turns the typed names into capitals while the
// stored names keep their spelling. The multibyte comparison keeps the second byte of a Hangul
// character from being taken for a letter.
bool SameName(const char* a, const char* b) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a),
                    reinterpret_cast<const unsigned char*>(b)) == 0;
}

// Works on a copy, so the stored record keeps its dashes: "12-34" gives "1234".
CString WithoutDashes(CString s) {
    s.Remove('-');
    return s;
}

// Asked anew at each use, since the state can change while a question box is open. Without a main
// window link the answer is no.
bool Unplugged() {
    return g_pMainLink && g_pMainLink->m_bUnplugged;
}

} // namespace

// An empty text gives 1, as no character fails. A leading '+' gives 0, which is why the callers
// test for it separately.
int CSendMT::IsAllDigits(const CString& strText) {
    for (char c : strText.Str())
        if (c < '0' || c > '9') return 0;
    return 1;
}

int CSendMT::FindGroup(const CString& strName) {
    StoreListLock lock(kContactIndexKept);
    POSITION pos = g_GroupInfoList.GetHeadPosition();
    while (pos) {
        const __GroupInfo& g = g_GroupInfoList.GetNext(pos);
        if (SameName(g.GroupName, strName.GetString())) return 1;
    }
    return 0;
}

// The first contact with the name wins. strNumber is left as it was when none matches.
int CSendMT::FindPcNumber(const CString& strName, CString& strNumber) {
    StoreListLock lock(kContactIndexKept);
    POSITION pos = g_NPhoneBookList.GetHeadPosition();
    while (pos) {
        const _NPhoneBook& e = g_NPhoneBookList.GetNext(pos);
        if (SameName(e.Name, strName.GetString())) {
            strNumber = WithoutDashes(e.PhoneNum);
            return 1;
        }
    }
    return 0;
}

int CSendMT::FindUimNumber(const CString& strName, CString& strNumber) {
    POSITION pos = g_UimPhoneBookList.GetHeadPosition();
    while (pos) {
        const __PhoneBook& e = g_UimPhoneBookList.GetNext(pos);
        if (SameName(e.strName.GetString(), strName.GetString())) {
            strNumber = WithoutDashes(e.strNumber);
            return 1;
        }
    }
    return 0;
}

// Adds every contact of the group, each followed by ';', so two members give "111;222;". A group
// without contacts adds nothing.
void CSendMT::AppendGroupNumbers(const CString& strGroup, CString& strList) {
    StoreListLock lock(kContactIndexKept);
    POSITION pos = g_NPhoneBookList.GetHeadPosition();
    while (pos) {
        const _NPhoneBook& e = g_NPhoneBookList.GetNext(pos);
        if (SameName(e.GroupName, strGroup.GetString())) {
            strList += WithoutDashes(e.PhoneNum);
            strList += ";";
        }
    }
}

// "A;B" returns "A" and leaves "B". A list starting with ';' would return an empty token, so
// ResolveRecipients trims leading separators before each call.
CString CSendMT::TakeToken(CString& strList) {
    const int i = strList.Find(';');
    if (i < 0) {
        CString all = strList;
        strList.Empty();
        return all;
    }
    CString token = strList.Left(i);
    strList = strList.Mid(i + 1);
    return token;
}

// Looks up each entry in all three sources and then decides: a group comes first, then the PC
// book, then the card, and last the entry itself as a typed number. The user is asked only where
// the card disagrees with a group or a PC contact.
CString CSendMT::ResolveRecipients(CString strText) {
    CString result;
    strText.MakeUpper();
    CString rest = strText;
    rest.TrimLeft(';');
    CString entry = TakeToken(rest);
    // An empty token can only mean that the list is used up, because leading separators are
    // trimmed before each one is taken.
    while (!entry.IsEmpty()) {
        entry.MakeUpper();
        CString pc, card;
        const int g = FindGroup(entry);
        const int p = FindPcNumber(entry, pc);
        const int u = FindUimNumber(entry, card);
        // A PC contact with the same name as the group is passed over without a question; only a
        // card entry raises one.
        if (g) {
            if (u) {
                CString ask;
                ask.Format("GROUP NAME : %s\n\nUIM : %s [%s]\n\nAddress book conflicted! Would "
                           "you like to use Group address book ?\n\nYes : Group address book      "
                           "No : UIM address book  ",
                           entry.GetString(), entry.GetString(), card.GetString());
                // The box has OK and Cancel buttons: OK stands for the "Yes" in the text and
                // Cancel for the "No".
                if (MessageBox(ask, nullptr, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
                    AppendGroupNumbers(entry, result);
                } else {
                    // Choosing the card while unplugged gives up the whole list, including the
                    // recipients already resolved, and the caller receives an empty string.
                    if (Unplugged()) return CString();
                    result += card + ";";
                }
            } else {
                AppendGroupNumbers(entry, result);
            }
        } else if (p && u && pc != card) {
            // Reached only when the numbers differ after their dashes are removed, so "12-34" and
            // "1234" raise no question.
            CString ask;
            ask.Format(" PC : %s [%s]\n\nUIM : %s [%s]\n\nAddress book conflicted! Would you "
                       "like to use PC address book ?\n\nYes : PC address book      No : UIM "
                       "address book  ",
                       entry.GetString(), pc.GetString(), entry.GetString(), card.GetString());
            if (MessageBox(ask, nullptr, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
                result += pc + ";";
            } else {
                if (Unplugged()) return CString();
                result += card + ";";
            }
        } else if (p && u) {
            // Both books agree, so the number is added once. If the entry is itself a number, that
            // number is added as well.
            result += pc + ";";
            CString typed = WithoutDashes(entry);
            if (IsAllDigits(typed) || typed.Left(1) == "+") result += typed + ";";
        } else if (p) {
            result += pc + ";";
        } else if (u) {
            result += card + ";";
        } else {
            // A typed "+12-34" becomes "+1234". A name found nowhere adds nothing and is dropped
            // without a message.
            CString typed = WithoutDashes(entry);
            if (IsAllDigits(typed) || typed.Left(1) == "+") result += typed + ";";
        }
        rest.TrimLeft(';');
        entry = TakeToken(rest);
    }
    return result;
}

// Counts the bytes as given, without the StripCR step that OnTextChanged applies first.
int CSendMT::CountParts(const CString& strText) {
    m_nPartMode = 1;
    return SmsPartCount(strText.GetLength());
}
