// The message file "m.dat": writers of CMsgBoxTrans and the reader.
#include "messages/MsgBoxFile.h"

#include "engine/GlobalConfig.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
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

FILE* OpenHost(const CString& strPath, const char* mode) {
    return std::fopen(plat::ToHostPath(strPath.Str()).c_str(), mode);
}

// Reads the whole open file from its start.
bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

long ParseLength(const char* field, std::size_t width);

// True when, somewhere after from, whole records run on to the very end of data: the tail
// from "from" on is then not a write cut short but a damaged record with whole records after
// it, which an append must not cut off.
bool WholeRecordsFollow(std::string_view data, std::size_t from) {
    auto chainToEnd = [&](std::size_t at) {
        while (at < data.size()) {
            if (data.size() - at < static_cast<std::size_t>(kMsgFileRecordFixed)) return false;
            const char* p = data.data() + at;
            for (int i = 68; i < 80; ++i) // the status's unused bytes
                if (p[i] != '\0') return false;
            const long nameLen = ParseLength(p + 80, 10);
            if (nameLen < 0 || nameLen > kMaxNameLength) return false;
            std::size_t next = at + kMsgFileRecordFixed;
            if (data.size() - next < static_cast<std::size_t>(nameLen) + 5) return false;
            next += static_cast<std::size_t>(nameLen);
            const long contentLen = ParseLength(data.data() + next, 5);
            next += 5;
            if (contentLen < 0 || data.size() - next < static_cast<std::size_t>(contentLen))
                return false;
            at = next + static_cast<std::size_t>(contentLen);
        }
        return true;
    };
    for (std::size_t at = from + 1; at + kMsgFileRecordFixed <= data.size(); ++at)
        if (chainToEnd(at)) return true;
    return false;
}

// Appends one record (none for an empty one) to the message file. A missing or headless
// file gets the append-form header first; a torn last record, left by a write cut short,
// is cut off first so that it does not hide the new one (a record that only looks torn, a
// length grown past whole records after it, is damage). A failed write is cut back off.
// FALSE with the last error set when the record is not in the file; a file that is not a
// message file, or is damaged before its end, is left alone.
BOOL AppendToFile(const std::vector<char>& record) {
    const std::string path = plat::ToHostPath(MessageFilePath().Str());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(plat::Win32FromErrno(errno, path));
        return FALSE;
    }
    std::string data;
    bool ok = ReadAll(fd, data);
    std::size_t keep = 0;
    std::string bytes;
    if (ok && data.size() >= static_cast<std::size_t>(kMsgFileHeaderSize)) {
        std::vector<MsgBoxItem> ignored;
        bool bTorn = false;
        if (!ParseMessageFile(data, ignored, &keep, &bTorn) || !bTorn ||
            WholeRecordsFollow(data, keep)) {
            ok = false; // whole records after damage are not cut off
            errno = EINVAL;
        }
    } else if (ok && data.compare(0, std::min<std::size_t>(data.size(), 8), kMsgFileMagic, 0,
                                  std::min<std::size_t>(data.size(), 8)) != 0) {
        ok = false; // a short file of something else
        errno = EINVAL;
    } else {
        const std::vector<char> h = Header(false);
        bytes.assign(h.begin(), h.end());
    }
    bytes.append(record.begin(), record.end());
    if (ok && keep != data.size()) ok = ::ftruncate(fd, static_cast<off_t>(keep)) == 0;
    if (ok && !bytes.empty()) {
        ok = ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) >= 0 &&
             plat::WriteAllBytes(fd, bytes) && ::fdatasync(fd) == 0;
        if (!ok) {
            const int err = errno;
            (void)::ftruncate(fd, static_cast<off_t>(keep));
            errno = err;
        }
    }
    const int err = errno;
    ::close(fd);
    if (!ok) SetLastError(plat::Win32FromErrno(err, path));
    return ok ? TRUE : FALSE;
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

BOOL CMsgBoxTrans::WriteMessageFile() {
    const std::vector<char> h = Header(true);
    std::string bytes(h.begin(), h.end());
    POSITION pos = g_MsgBoxList.GetHeadPosition();
    while (pos) {
        const std::vector<char> r = Record(g_MsgBoxList.GetNext(pos));
        bytes.append(r.begin(), r.end());
    }
    const std::string path = plat::ToHostPath(MessageFilePath().Str());
    if (plat::WriteWholeFile(path, bytes)) return TRUE;
    SetLastError(plat::Win32FromErrno(errno, path));
    return FALSE;
}

void CMsgBoxTrans::OpenMessageFile() {
    CloseFile();
    if (AppendToFile({})) m_pFile = OpenHost(MessageFilePath(), "ab+");
}

BOOL CMsgBoxTrans::AppendMessage(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime, int nStatus,
                                 LPCSTR pszName, LPCSTR pszContent) {
    if (!m_pFile) return FALSE;
    CloseFile();
    MsgBoxItem item = MakeItem(pszKey, pszKind, pszDateTime, nStatus, pszName, pszContent);
    if (!AppendToFile(Record(item))) return FALSE;
    g_MsgBoxList.AddTail(item);
    return TRUE;
}

BOOL CMsgBoxTrans::AppendMessageRecord(LPCSTR pszKey, LPCSTR pszKind, LPCSTR pszDateTime,
                                       int nStatus, LPCSTR pszName, LPCSTR pszContent) {
    CString name = pszName;
    if (name == "\n") name = "NON";
    MsgBoxItem item = MakeItem(pszKey, pszKind, pszDateTime, nStatus, name, pszContent);
    if (!AppendToFile(Record(item))) return FALSE;
    g_MsgBoxList.AddTail(item);
    return TRUE;
}

bool ParseMessageFile(std::string_view data, std::vector<MsgBoxItem>& items, std::size_t* pEnd,
                      bool* pbTorn) {
    if (data.size() < static_cast<std::size_t>(kMsgFileHeaderSize) ||
        std::memcmp(data.data(), kMsgFileMagic, 8) != 0)
        return false;

    // A record that does not fit or whose lengths are not lengths ends the reading: it is
    // the torn tail of a write cut short, or damage.
    std::size_t at = kMsgFileHeaderSize;
    bool bCutShort = false; // the last record ran past the end of the file
    while (at < data.size()) {
        bCutShort = true;
        if (data.size() - at < static_cast<std::size_t>(kMsgFileRecordFixed)) break;
        const char* p = data.data() + at;
        const long nameLen = ParseLength(p + 80, 10);
        bCutShort = false;
        if (nameLen < 0 || nameLen > kMaxNameLength) break;
        std::size_t next = at + kMsgFileRecordFixed;
        bCutShort = true;
        if (data.size() - next < static_cast<std::size_t>(nameLen) + 5) break;
        const std::string name(data.data() + next, static_cast<std::size_t>(nameLen));
        next += static_cast<std::size_t>(nameLen);
        const long contentLen = ParseLength(data.data() + next, 5);
        bCutShort = false;
        if (contentLen < 0) break;
        next += 5;
        bCutShort = true;
        if (data.size() - next < static_cast<std::size_t>(contentLen)) break;
        bCutShort = false;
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
        if (!item.strName.IsEmpty() && !item.strContent.IsEmpty()) items.push_back(item);
        at = next;
    }
    if (pEnd) *pEnd = at;
    if (pbTorn) *pbTorn = bCutShort || data.find_first_not_of('\0', at) == std::string_view::npos;
    return true;
}

BOOL ReadMessageFile(const std::string& hostPath, std::vector<MsgBoxItem>& items) {
    FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return FALSE;
    std::string data;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    return !bad && ParseMessageFile(data, items) ? TRUE : FALSE;
}

BOOL ReadMessageFile(const CString& strPath) {
    std::vector<MsgBoxItem> items;
    if (!ReadMessageFile(plat::ToHostPath(strPath.Str()), items)) return FALSE;
    for (MsgBoxItem& item : items)
        g_MsgBoxList.AddTail(item);
    return TRUE;
}

BOOL DeleteMessageEntry(CMsgBoxTrans& trans, const char* pszKey) {
    POSITION pos = g_MsgBoxList.GetHeadPosition();
    while (pos) {
        POSITION here = pos;
        if (std::strncmp(g_MsgBoxList.GetNext(pos).szKey, pszKey, sizeof(MsgBoxItem::szKey)) == 0) {
            MsgBoxItem item = g_MsgBoxList.GetAt(here);
            POSITION after = pos;
            g_MsgBoxList.RemoveAt(here);
            if (trans.WriteMessageFile()) return TRUE;
            // The file still holds it: so does the list.
            if (after)
                g_MsgBoxList.InsertBefore(after, item);
            else
                g_MsgBoxList.AddTail(item);
            return FALSE;
        }
    }
    return FALSE;
}
