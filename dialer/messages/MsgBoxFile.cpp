// The message file "m.dat": writers of CMsgBoxTrans and the reader.
#include "MsgBoxFile.h"

#include "GlobalConfig.h"
#include "plat/files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

CList<MsgBoxItem, MsgBoxItem&> g_MsgBoxList;

namespace {

constexpr long kMaxNameLength = 1 << 20; // no name is longer; a bigger field is damage

void PutField(std::vector<char>& out, const char* text, std::size_t width) {
    const std::size_t n = std::min(std::strlen(text), width);
    out.insert(out.end(), text, text + n);
    out.insert(out.end(), width - n, '\0');
}

// The header: rewrite form ("2000", '#') or append form ("0", '0').
std::vector<char> Header(bool bRewrite) {
    std::vector<char> h(kMsgFileHeaderSize, '\0');
    std::memcpy(h.data(), kMsgFileMagic, 8);
    std::memcpy(h.data() + 8, "020805v1", 8);
    std::memcpy(h.data() + 20, "19", 2);
    const char* mode = bRewrite ? "2000" : "0";
    std::memcpy(h.data() + 24, mode, std::strlen(mode));
    char tail[8];
    std::snprintf(tail, sizeof tail, "###%s", "0");
    h[47] = bRewrite ? tail[0] : '0';
    return h;
}

MsgBoxItem MakeItem(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime, int nStatus,
                    const CString& strName, const CString& strContent) {
    MsgBoxItem item{};
    std::strncpy(item.szKey, pszKey ? pszKey : "", sizeof item.szKey - 1);
    std::strncpy(item.szKind, pszKind ? pszKind : "", sizeof item.szKind - 1);
    std::strncpy(item.szDateTime, pszDateTime ? pszDateTime : "", sizeof item.szDateTime - 1);
    item.nStatus = nStatus;
    item.strName = strName;
    // The content length has five digits.
    item.strContent = strContent.GetLength() > 99999 ? strContent.Left(99999) : strContent;
    std::snprintf(item.szNameLen, sizeof item.szNameLen, "%d", item.strName.GetLength());
    std::snprintf(item.szContentLen, sizeof item.szContentLen, "%d", item.strContent.GetLength());
    return item;
}

std::vector<char> Record(const MsgBoxItem& item) {
    std::vector<char> r;
    PutField(r, item.szKey, 40);
    PutField(r, item.szKind, 4);
    PutField(r, item.szDateTime, 20);
    char status[16] = {};
    const auto u = static_cast<std::uint32_t>(item.nStatus);
    for (int i = 0; i < 4; ++i)
        status[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    r.insert(r.end(), status, status + 16);
    char len[16];
    std::snprintf(len, sizeof len, "%d", item.strName.GetLength());
    PutField(r, len, 10);
    r.insert(r.end(), item.strName.Str().begin(), item.strName.Str().end());
    std::snprintf(len, sizeof len, "%d", item.strContent.GetLength());
    PutField(r, len, 5);
    r.insert(r.end(), item.strContent.Str().begin(), item.strContent.Str().end());
    return r;
}

bool Write(FILE* f, const std::vector<char>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

FILE* OpenHost(const CString& strPath, const char* mode) {
    return std::fopen(plat::ToHostPath(strPath.Str()).c_str(), mode);
}

// Opens the file for appending; a new (empty) file gets the append-form header first.
FILE* OpenForAppend() {
    FILE* f = OpenHost(MessageFilePath(), "ab+");
    if (!f) return nullptr;
    std::fseek(f, 0, SEEK_END);
    if (std::ftell(f) == 0 && !Write(f, Header(false))) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// A decimal length field: digits then zero padding; -1 when it is anything else.
long ParseLength(const char* field, std::size_t width) {
    long v = 0;
    std::size_t i = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i)
        v = v * 10 + (field[i] - '0');
    if (i == 0) return -1;
    for (; i < width; ++i)
        if (field[i] != '\0') return -1;
    return v;
}

} // namespace

CString MessageFilePath() {
    return g_Config.m_strAppDir + g_Config.m_strUserID + "m.dat";
}

void CMsgBoxTrans::WriteMessageFile() {
    FILE* f = OpenHost(MessageFilePath(), "wb");
    if (!f) return;
    Write(f, Header(true));
    POSITION pos = g_MsgBoxList.GetHeadPosition();
    while (pos)
        Write(f, Record(g_MsgBoxList.GetNext(pos)));
    std::fclose(f);
}

void CMsgBoxTrans::OpenMessageFile() {
    CloseFile();
    m_pFile = OpenForAppend();
}

void CMsgBoxTrans::AppendMessage(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime, int nStatus,
                                 LPCSTR pszName, LPCSTR pszContent) {
    if (!m_pFile) return;
    MsgBoxItem item = MakeItem(pszKey, pszKind, pszDateTime, nStatus, pszName, pszContent);
    Write(m_pFile, Record(item));
    g_MsgBoxList.AddTail(item);
    CloseFile();
}

void CMsgBoxTrans::AppendMessageRecord(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime,
                                       int nStatus, LPCSTR pszName, LPCSTR pszContent) {
    FILE* f = OpenForAppend();
    if (!f) return;
    CString name = pszName;
    if (name == "\n") name = "NON";
    MsgBoxItem item = MakeItem(pszKey, pszKind, pszDateTime, nStatus, name, pszContent);
    Write(f, Record(item));
    g_MsgBoxList.AddTail(item);
    std::fclose(f);
}

bool ParseMessageFile(std::string_view data, std::vector<MsgBoxItem>& items) {
    if (data.size() < static_cast<std::size_t>(kMsgFileHeaderSize) ||
        std::memcmp(data.data(), kMsgFileMagic, 8) != 0)
        return false;

    std::vector<MsgBoxItem> read;
    std::size_t at = kMsgFileHeaderSize;
    while (at < data.size()) {
        if (data.size() - at < static_cast<std::size_t>(kMsgFileRecordFixed)) return false;
        const char* p = data.data() + at;
        const long nameLen = ParseLength(p + 80, 10);
        if (nameLen < 0 || nameLen > kMaxNameLength) return false;
        std::size_t next = at + kMsgFileRecordFixed;
        if (data.size() - next < static_cast<std::size_t>(nameLen) + 5) return false;
        const std::string name(data.data() + next, static_cast<std::size_t>(nameLen));
        next += static_cast<std::size_t>(nameLen);
        const long contentLen = ParseLength(data.data() + next, 5);
        if (contentLen < 0) return false;
        next += 5;
        if (data.size() - next < static_cast<std::size_t>(contentLen)) return false;
        const std::string content(data.data() + next, static_cast<std::size_t>(contentLen));
        next += static_cast<std::size_t>(contentLen);

        MsgBoxItem item{};
        std::memcpy(item.szKey, p, 39);
        std::memcpy(item.szKind, p + 40, 3);
        std::memcpy(item.szDateTime, p + 44, 19);
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[64 + i])) << (8 * i);
        item.nStatus = static_cast<int>(u);
        std::memcpy(item.szNameLen, p + 80, 9);
        std::memcpy(item.szContentLen, data.data() + next - contentLen - 5, 4);
        item.strName = CString(name.data(), static_cast<int>(name.size()));
        item.strContent = CString(content.data(), static_cast<int>(content.size()));
        // The texts end at a zero byte as the program holds them: a record whose name or
        // content is empty there is skipped like one stored empty.
        if (!item.strName.IsEmpty() && !item.strContent.IsEmpty()) read.push_back(item);
        at = next;
    }
    items.insert(items.end(), read.begin(), read.end());
    return true;
}

BOOL ReadMessageFile(const CString& strPath) {
    FILE* f = OpenHost(strPath, "rb");
    if (!f) return FALSE;
    std::vector<char> data;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    std::vector<MsgBoxItem> items;
    if (!ParseMessageFile(std::string_view(data.data(), data.size()), items)) return FALSE;
    for (MsgBoxItem& item : items)
        g_MsgBoxList.AddTail(item);
    return TRUE;
}

BOOL DeleteMessageEntry(CMsgBoxTrans& trans, const char* pszKey) {
    POSITION pos = g_MsgBoxList.GetHeadPosition();
    while (pos) {
        POSITION here = pos;
        if (std::strncmp(g_MsgBoxList.GetNext(pos).szKey, pszKey, sizeof(MsgBoxItem::szKey)) == 0) {
            g_MsgBoxList.RemoveAt(here);
            trans.WriteMessageFile();
            return TRUE;
        }
    }
    return FALSE;
}
