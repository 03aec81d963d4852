// Part length and count, byte cuts, message ids and cause texts of outgoing messages.
#include "messages/SmsRules.h"

#include "engine/GlobalConfig.h"

#include <ctime>

// These helpers serve the compose window and the viewer around a send. The text first loses its
// CRs, then is counted and cut by bytes, and afterwards the result code becomes a text for the
// user.
int g_nSmsPartLength = 160;

CString g_strSmsCause[5] = {"General problem", "Success", "Unkown Destination Address",
                            "Origination denied", "Sms is not supported"};

CString SmsCauseText(int nCode) {
    if (nCode >= 0 && nCode < 5) return g_strSmsCause[nCode];
    if (nCode == -2) return "Cancelled";
    CString s;
    s.Format("Unknown cause (%d)", nCode);
    return s;
}

CString StripCR(const CString& strText) {
    CString s = strText;
    s.Remove('\r');
    return s;
}

int SmsPartCount(int nBytes, int nPartLength) {
    if (nPartLength <= 0) return 1;
    if (nBytes <= 0) return 1;
    // Subtracting one first keeps an exact multiple from gaining an empty part: with 160, 160
    // bytes give 159 / 160 + 1 = 1 and 161 bytes give 160 / 160 + 1 = 2.
    return (nBytes - 1) / nPartLength + 1;
}

CString SmsPart(const CString& strText, int i, int nPartLength) {
    const std::string& s = strText.Str();
    const std::size_t from = static_cast<std::size_t>(i) * static_cast<std::size_t>(nPartLength);
    // An index past the last part gives an empty text; without this test substr would throw for an
    // offset beyond the end.
    if (i < 0 || nPartLength <= 0 || from >= s.size()) return CString();
    return CString(s.substr(from, static_cast<std::size_t>(nPartLength)).c_str());
}

CString CutBytes(const CString& strText, int nMax) {
    const std::string& s = strText.Str();
    if (nMax < 0 || static_cast<std::size_t>(nMax) >= s.size()) return strText;
    return CString(s.substr(0, static_cast<std::size_t>(nMax)).c_str());
}

int TakeMessageId() {
    const int id = g_Config.m_wMsgID;
    g_Config.m_wMsgID = static_cast<WORD>(g_Config.m_wMsgID + 1);
    return id;
}

CString NowStamp() {
    return CTime::GetCurrentTime().Format("%Y-%m-%d %H:%M:%S");
}

const char* PriorityWord(int nPriority) {
    switch (nPriority) {
    case 2:
        return "Urgent";
    case 3:
        return "Emergency";
    default:
        return "Normal";
    }
}
