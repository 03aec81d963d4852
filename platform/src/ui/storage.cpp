// A compound file of streams written whole onto a byte array: the header, the allocation
// table (with its own index sectors past 109 table sectors), the directory with its
// red-black tree of names, the short-stream table and the short stream. The sectors are laid
// out tables first, then the large streams, then the short stream, so that the data of a
// storage's only stream end the file in whole sectors.
#include "plat/ui/storage.h"
#include "plat/text.h"
#include "platform/src/ui/com_object.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Lets a caller create an OLE storage on its own byte array and fill it with named streams.
// StgCreateDocfileOnILockBytes makes a DocFile, whose CreateStream hands out DocStream objects
// that read and write byte vectors held by the DocFile. Nothing is patched in place: Save has
// BuildFile lay out all the streams afresh and replaces the array's contents. That happens on
// creation, when a stream is created, on Commit, and when a stream or the storage is destroyed;
// until then written bytes are only in memory. A stream holds a reference on its storage, and the
// storage one on the byte array.
const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kIdsPerSector = kSectorSize / 4;
// The header's list starts at byte 76, and 109 ids of 4 bytes fill it exactly to byte 512.
constexpr std::uint32_t kHeaderFatIds = 109;
constexpr std::uint32_t kDirEntrySize = 128;
// These four are marks in table entries, not sector numbers. kNoStream below has the same bits as
// kFreeSect but stands in directory links.
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// The name field of a directory entry is 64 bytes: 31 UTF-16 units and a terminating null.
constexpr int kMaxNameChars = 31;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;
// Streams stay well below the format's 4 GB limit of a version-3 file.
constexpr std::uint64_t kMaxStreamSize = 0x7FFFFFFF;
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A stream's place in the vector also fixes its directory entry, which is that index plus 1.
struct StreamData {
    QString name;
    Bytes data;
};

// Stores the low byte first whatever the host's byte order. The caller must keep the whole value
// inside b, which is not grown here.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rounds up: 513 bytes in 512-byte sectors give 2, and 0 bytes give 0. The sum is done in 64 bits
// so that it does not wrap before the division.
std::uint32_t Sectors(std::uint64_t bytes, std::uint32_t size) {
    return static_cast<std::uint32_t>((bytes + size - 1) / size);
}

// Directory order: shorter names first, then by upper-case characters.
bool NameBefore(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    const QString ua = a.toUpper(), ub = b.toUpper();
    for (qsizetype i = 0; i < ua.size(); ++i)
        if (ua[i] != ub[i]) return ua[i].unicode() < ub[i].unicode();
    // Equal names must give false, since std::sort needs a strict order.
    return false;
}

bool ValidName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxNameChars) return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c.unicode() < 0x20) return false;
    return true;
}

// The links are directory entry numbers, not indexes into the streams. The defaults also serve the
// root entry, which has no siblings.
struct TreeNode {
    std::uint32_t left = kNoStream, right = kNoStream;
    std::uint8_t colour = kBlack;
};

// A balanced tree over the streams in name order: every node black, except the deepest row
// when it is not full, which is red; so every path holds the same number of black nodes.
std::uint32_t BuildTree(const std::vector<StreamData>& streams, std::vector<TreeNode>& nodes) {
    const std::size_t n = streams.size();
    if (n == 0) return kNoStream;
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    // Only the indexes are sorted; the streams stay put because open DocStream objects refer to
    // them by index.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return NameBefore(streams[a].name, streams[b].name);
    });
    // The number of the last row, counting the root's as 0: 5 streams give 2, as 2 and 4 are
    // within 5 but 8 is not.
    int deepest = 0;
    while ((std::size_t{2} << deepest) <= n)
        ++deepest;
    const bool full = ((std::size_t{2} << deepest) - 1) == n;
    std::function<std::uint32_t(std::size_t, std::size_t, int)> build =
        [&](std::size_t lo, std::size_t hi, int depth) -> std::uint32_t {
        if (lo >= hi) return kNoStream;
        const std::size_t mid = lo + (hi - lo) / 2;
        // This reference is held across the recursive calls, so nodes must already have one
        // element per stream and must not be resized here.
        TreeNode& node = nodes[order[mid]];
        // Halving the range fills every row but the last. With 5 streams, rows 0 and 1 hold three
        // black nodes and row 2 holds two red ones, so no red node has a red child.
        node.colour = (!full && depth == deepest) ? kRed : kBlack;
        node.left = build(lo, mid, depth + 1);
        node.right = build(mid + 1, hi, depth + 1);
        return order[mid] + 1; // entry 0 is the root storage
    };
    return build(0, n, 0);
}

// Fills one 128-byte entry. The file must be zeroed beforehand: the name's terminating null and
// the fields not set here are left as they are.
void PutDirEntry(Bytes& file, std::size_t at, const QString& name, std::uint8_t type,
                 const TreeNode& node, std::uint32_t child, std::uint32_t start,
                 std::uint32_t size) {
    for (qsizetype i = 0; i < name.size(); ++i)
        Put16(file, at + 2 * i, name[i].unicode());
    // The length is in bytes and counts the null: "Root Entry" has 10 characters and gives 22.
    Put16(file, at + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
    file[at + 66] = type;
    file[at + 67] = node.colour;
    Put32(file, at + 68, node.left);
    Put32(file, at + 72, node.right);
    Put32(file, at + 76, child);
    Put32(file, at + 116, start);
    Put32(file, at + 120, size);
}

// The whole compound file holding these streams.
Bytes BuildFile(const std::vector<StreamData>& streams) {
    // Where each stream goes and how much room everything takes.
    std::uint32_t miniSectors = 0, largeSectors = 0;
    for (const StreamData& s : streams) {
        // A stream of 4095 bytes takes 64 short sectors; one of 4096 already goes to full sectors.
        // The copying loop below must split the streams by the same test.
        if (s.data.size() < kMiniStreamCutoff)
            miniSectors += Sectors(s.data.size(), kMiniSectorSize);
        else
            largeSectors += Sectors(s.data.size(), kSectorSize);
    }
    const std::uint32_t miniStreamBytes = miniSectors * kMiniSectorSize;
    const std::uint32_t miniStreamSectors = Sectors(miniStreamBytes, kSectorSize);
    const std::uint32_t miniFatSectors = Sectors(std::uint64_t{miniSectors} * 4, kSectorSize);
    const std::uint32_t dirSectors =
        Sectors(std::uint64_t{streams.size() + 1} * kDirEntrySize, kSectorSize);
    const std::uint32_t dataSectors =
        dirSectors + miniFatSectors + largeSectors + miniStreamSectors;
    std::uint32_t fatSectors = 0, difatSectors = 0;
    // The table also has entries for its own sectors and the index sectors, so its size depends on
    // itself. With 128 data sectors the first pass asks for 1 table sector, the next counts 129
    // and asks for 2, and 130 still fit in 2. The count only grows until it suffices.
    for (;;) {
        // An index sector holds 127 ids, its last slot being the link to the next one. So 236
        // table sectors need one index sector and 237 need two.
        difatSectors =
            fatSectors > kHeaderFatIds ? Sectors(fatSectors - kHeaderFatIds, kIdsPerSector - 1) : 0;
        const std::uint32_t need =
            Sectors(std::uint64_t{dataSectors} + fatSectors + difatSectors, kIdsPerSector);
        if (need <= fatSectors) break;
        fatSectors = need;
    }
    const std::uint32_t total = fatSectors + difatSectors + dataSectors;
    // The extra sector is the header. A single stream of 100 bytes needs one sector each for
    // table, directory, short table and short stream, so the file has 5 * 512 = 2560 bytes.
    Bytes file((std::size_t{total} + 1) * kSectorSize, 0);
    // Sector 0 begins at byte 512, right after the header.
    auto sectorAt = [](std::uint32_t sector) { return std::size_t{sector + 1} * kSectorSize; };

    // The allocation table and the chains in it.
    std::vector<std::uint32_t> fat(std::size_t{fatSectors} * kIdsPerSector, kFreeSect);
    // Links count consecutive sectors: first 5 and count 3 give 5 to 6, 6 to 7, and 7 the end
    // mark. A count of 0 writes nothing, so absent parts need no test.
    auto chain = [](std::vector<std::uint32_t>& table, std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            table[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
    };
    std::uint32_t next = 0;
    const std::uint32_t firstFat = next;
    for (std::uint32_t i = 0; i < fatSectors; ++i)
        fat[next++] = kFatSect;
    const std::uint32_t firstDifat = next;
    for (std::uint32_t i = 0; i < difatSectors; ++i)
        fat[next++] = kDifSect;
    const std::uint32_t firstDir = next;
    chain(fat, next, dirSectors);
    next += dirSectors;
    const std::uint32_t firstMiniFat = miniFatSectors ? next : kEndOfChain;
    chain(fat, next, miniFatSectors);
    next += miniFatSectors;

    // Stream contents: the large ones in sectors of their own, the short ones in the short
    // stream, which comes last.
    std::vector<std::uint32_t> starts(streams.size(), kEndOfChain);
    std::vector<std::uint32_t> miniFat(std::size_t{miniFatSectors} * kIdsPerSector, kFreeSect);
    // Worked out before the large streams are placed, because short streams met earlier in the
    // loop are already copied there.
    const std::uint32_t firstMiniStream = miniStreamSectors ? next + largeSectors : kEndOfChain;
    std::uint32_t nextMini = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const Bytes& data = streams[i].data;
        // An empty stream takes no sector and keeps the end mark as its start.
        if (data.empty()) continue;
        if (data.size() >= kMiniStreamCutoff) {
            const std::uint32_t count = Sectors(data.size(), kSectorSize);
            starts[i] = next;
            chain(fat, next, count);
            std::memcpy(file.data() + sectorAt(next), data.data(), data.size());
            next += count;
        } else {
            const std::uint32_t count = Sectors(data.size(), kMiniSectorSize);
            starts[i] = nextMini;
            chain(miniFat, nextMini, count);
            // The short stream's sectors follow one another in the file, so a short sector's place
            // is a plain offset from its first byte.
            std::memcpy(file.data() + sectorAt(firstMiniStream) +
                            std::size_t{nextMini} * kMiniSectorSize,
                        data.data(), data.size());
            nextMini += count;
        }
    }
    // By now next has passed all the large streams and equals firstMiniStream whenever there is a
    // short stream.
    chain(fat, next, miniStreamSectors);

    // The header and its first 109 table sector numbers; the rest in index sectors.
    std::memcpy(file.data(), kSignature, sizeof kSignature);
    Put16(file, 24, 0x003E); // minor version
    Put16(file, 26, 0x0003); // major version: 512-byte sectors
    Put16(file, 28, 0xFFFE); // little-endian
    Put16(file, 30, 9);      // sector shift
    Put16(file, 32, 6);      // short-sector shift
    Put32(file, 44, fatSectors);
    Put32(file, 48, firstDir);
    Put32(file, 56, kMiniStreamCutoff);
    Put32(file, 60, firstMiniFat);
    Put32(file, 64, miniFatSectors);
    Put32(file, 68, difatSectors ? firstDifat : kEndOfChain);
    Put32(file, 72, difatSectors);
    for (std::uint32_t i = 0; i < kHeaderFatIds; ++i)
        Put32(file, 76 + 4 * i, i < fatSectors ? firstFat + i : kFreeSect);
    for (std::uint32_t d = 0; d < difatSectors; ++d) {
        const std::size_t at = sectorAt(firstDifat + d);
        for (std::uint32_t j = 0; j < kIdsPerSector - 1; ++j) {
            const std::uint32_t k = kHeaderFatIds + d * (kIdsPerSector - 1) + j;
            Put32(file, at + 4 * j, k < fatSectors ? firstFat + k : kFreeSect);
        }
        Put32(file, at + 4 * (kIdsPerSector - 1),
              d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }
    // The table sectors are consecutive, so the entries can be written as one run.
    for (std::size_t i = 0; i < fat.size(); ++i)
        Put32(file, sectorAt(firstFat) + 4 * i, fat[i]);
    // Without short streams miniFat is empty and the loop does not run, so the end mark in
    // firstMiniFat is never turned into a file position.
    for (std::size_t i = 0; i < miniFat.size(); ++i)
        Put32(file, sectorAt(firstMiniFat) + 4 * i, miniFat[i]);

    // The directory: the root storage, whose data is the short stream, then one entry per
    // stream; unused entries point nowhere.
    std::vector<TreeNode> nodes(streams.size());
    const std::uint32_t top = BuildTree(streams, nodes);
    const std::size_t dir = sectorAt(firstDir);
    const std::size_t entries = std::size_t{dirSectors} * (kSectorSize / kDirEntrySize);
    // Zero would be a link to entry 0, the root, so the links of unused entries have to be set
    // too.
    for (std::size_t i = 0; i < entries; ++i) {
        Put32(file, dir + i * kDirEntrySize + 68, kNoStream);
        Put32(file, dir + i * kDirEntrySize + 72, kNoStream);
        Put32(file, dir + i * kDirEntrySize + 76, kNoStream);
    }
    PutDirEntry(file, dir, QStringLiteral("Root Entry"), kTypeRoot, TreeNode{}, top,
                firstMiniStream, miniStreamBytes);
    // Entry i + 1 has to match the numbers BuildTree returned, or the tree would link the wrong
    // names.
    for (std::size_t i = 0; i < streams.size(); ++i)
        PutDirEntry(file, dir + (i + 1) * kDirEntrySize, streams[i].name, kTypeStream, nodes[i],
                    kNoStream, starts[i], static_cast<std::uint32_t>(streams[i].data.size()));
    return file;
}

class DocFile;

// A position in one stream of a DocFile. The bytes belong to the DocFile, so two objects opened on
// the same name see the same data but move separately.
class DocStream final : public plat::ui::ComObject<IStream, IID_IStream> {
public:
    DocStream(DocFile* owner, std::size_t index);

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNew) override;

private:
    // The storage's file is written again with this stream's data.
    ~DocStream() override;
    Bytes& Data();
    DocFile* owner_;
    // An index rather than a pointer, since adding a stream may move the vector's elements. It
    // stays valid because streams are only appended, never removed or reordered.
    std::size_t index_;
    ULONGLONG pos_ = 0;
};

// Owns the contents of all the streams and is the one place that writes to the byte array.
class DocFile final : public plat::ui::ComObject<IStorage, IID_IStorage> {
public:
    explicit DocFile(ILockBytes* bytes) : bytes_(bytes) { bytes_->AddRef(); }

    HRESULT CreateStream(LPCSTR pwcsName, DWORD grfMode, DWORD, DWORD, IStream** ppstm) override {
        if (!ppstm) return E_POINTER;
        *ppstm = nullptr;
        if (!pwcsName) return STG_E_INVALIDNAME;
        // Read-only access sets neither of the write bits and is refused.
        if (!(grfMode & STGM_SHARE_EXCLUSIVE) || !(grfMode & (STGM_WRITE | STGM_READWRITE)))
            return STG_E_INVALIDFLAG;
        const QString name = QString::fromStdString(plat::AnsiToUtf8(pwcsName));
        if (!ValidName(name)) return STG_E_INVALIDNAME;
        std::size_t index = streams_.size();
        // Names differing only in case count as the same, in keeping with the directory order,
        // which compares upper-case characters.
        for (std::size_t i = 0; i < streams_.size(); ++i)
            if (streams_[i].name.compare(name, Qt::CaseInsensitive) == 0) index = i;
        if (index < streams_.size()) {
            if (!(grfMode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            // The stream keeps its index and its first spelling; objects already open on it now
            // find it empty.
            streams_[index].data.clear();
        } else {
            streams_.push_back(StreamData{name, {}});
        }
        *ppstm = new DocStream(this, index);
        return Save();
    }
    HRESULT Commit(DWORD) override { return Save(); }

    Bytes& Data(std::size_t index) { return streams_[index].data; }

    // Writes the whole file onto the byte array, which ends with it.
    HRESULT Save() {
        Bytes file;
        try {
            file = BuildFile(streams_);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        // The size is set first so that nothing of a longer earlier file is left behind the new
        // end. The first failing step ends the work and its result is returned.
        HRESULT hr = bytes_->SetSize(file.size());
        if (SUCCEEDED(hr))
            hr = bytes_->WriteAt(0, file.data(), static_cast<ULONG>(file.size()), nullptr);
        if (SUCCEEDED(hr)) hr = bytes_->Flush();
        return hr;
    }

private:
    // The file is written a last time before the byte array is let go.
    ~DocFile() override {
        Save();
        bytes_->Release();
    }
    ILockBytes* bytes_;
    std::vector<StreamData> streams_;
};

DocStream::DocStream(DocFile* owner, std::size_t index) : owner_(owner), index_(index) {
    owner_->AddRef();
}

DocStream::~DocStream() {
    // Saving comes before Release, which may destroy the storage and the data with it. A
    // destructor has no result to give; Commit does return that of its save.
    owner_->Save();
    owner_->Release();
}

Bytes& DocStream::Data() {
    return owner_->Data(index_);
}

HRESULT DocStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    const Bytes& data = Data();
    if (!pv && cb) return E_POINTER;
    // At or past the end this gives 0 bytes and still S_OK, so callers tell the end by the count.
    ULONG n =
        pos_ >= data.size() ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, data.size() - pos_));
    if (n) std::memcpy(pv, data.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
}

HRESULT DocStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return E_POINTER;
    Bytes& data = Data();
    // Writes all of cb or nothing. The limit also lets the size fit the 32-bit field of the
    // directory entry.
    if (pos_ + cb > kMaxStreamSize) return STG_E_MEDIUMFULL;
    try {
        // After a seek past the end the gap is filled with zeros: 4 bytes written at 20 into a
        // stream of 10 make it 24 long, with bytes 10 to 19 zero.
        if (pos_ + cb > data.size()) data.resize(pos_ + cb);
    } catch (const std::bad_alloc&) {
        return STG_E_MEDIUMFULL;
    }
    if (cb) std::memcpy(data.data() + pos_, pv, cb);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT DocStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNew) {
    const LONGLONG base = dwOrigin == STREAM_SEEK_SET   ? 0
                          : dwOrigin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos_)
                          : dwOrigin == STREAM_SEEK_END ? static_cast<LONGLONG>(Data().size())
                                                        : -1;
    // An unknown origin gave the base -1 and is refused here along with targets before the start;
    // the position then stays as it was. Targets past the end are allowed.
    if (base < 0 || base + dlibMove < 0) return E_INVALIDARG;
    pos_ = static_cast<ULONGLONG>(base + dlibMove);
    if (plibNew) *plibNew = pos_;
    return S_OK;
}

} // namespace

HRESULT StgCreateDocfileOnILockBytes(LPLOCKBYTES plkbyt, DWORD grfMode, DWORD,
                                     LPSTORAGE* ppstgOpen) {
    if (!ppstgOpen) return E_POINTER;
    *ppstgOpen = nullptr;
    if (!plkbyt) return E_INVALIDARG;
    if (!(grfMode & STGM_CREATE) || !(grfMode & (STGM_WRITE | STGM_READWRITE)))
        return STG_E_INVALIDFLAG;
    // The storage takes its own reference on the byte array, so the caller keeps the one it has.
    auto* storage = new DocFile(plkbyt);
    // Writes a valid file without streams at once: header, one table sector and one directory
    // sector, 1536 bytes. An array that cannot be written is thus reported here.
    const HRESULT hr = storage->Save();
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    *ppstgOpen = storage;
    return S_OK;
}
