// Movable memory, streams over it, the picture loader over Qt's image readers, and bitmaps
// made from bitmap files.
#include "plat/ui/picture.h"
#include "plat/ui/storage.h"

#include "platform/src/ui/com_object.h"
#include "platform/src/ui/gdi_internal.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

// Keeps memory blocks behind HGLOBAL handles and puts streams, byte arrays and pictures over them.
// GlobalAlloc enters each block in a set, and a handle is looked up there before its block is
// touched. GlobalStream and GlobalLockBytes hold the handle and look the block up again for each
// read or write, so a block freed under them gives E_FAIL. OleLoadPicture drains a stream into a
// decoded image, and CreateDIBitmap rebuilds a bitmap file in memory so that the same Qt readers
// decode it into a GDI object.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ILockBytes = {0x0000000A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPicture = {
    0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

namespace {

// ---- movable memory

struct GlobalBlock {
    // GlobalLock hands out a pointer into this vector; a write that grows the block may move the
    // bytes and leave that pointer stale.
    std::vector<std::uint8_t> bytes;
    int locks = 0;
};

// Guards membership of the set only; the bytes and lock count of a block are not covered by it.
std::mutex g_blocksMu;
std::unordered_set<GlobalBlock*> g_blocks;

// The handle is the block's own address, so it must not be followed until the set confirms it. The
// lock ends on return: the caller has to keep the block from being freed while it uses the result.
GlobalBlock* BlockOf(HGLOBAL mem) {
    auto* b = static_cast<GlobalBlock*>(mem);
    std::lock_guard lk(g_blocksMu);
    if (!b || !g_blocks.count(b)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return b;
}

// The block under a stream or a byte array; freed with it when its creator asked for that.
class HeldBlock {
public:
    HeldBlock(HGLOBAL mem, bool freeWithHolder) : mem_(mem), free_(freeWithHolder) {}
    // A copy would free the same block a second time.
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;
    ~HeldBlock() {
        // A handle no longer in the set is refused by GlobalFree, which then deletes nothing.
        if (free_) GlobalFree(mem_);
    }
    HGLOBAL Handle() const { return mem_; }
    GlobalBlock* Block() const { return BlockOf(mem_); }

private:
    HGLOBAL mem_;
    bool free_;
};

// A new Holder (a stream or a byte array) over hGlobal, or over a new empty block when it is
// null.
template <class Holder, class Iface>
HRESULT NewOnBlock(HGLOBAL hGlobal, BOOL fDeleteOnRelease, Iface** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!hGlobal) {
        // An empty block is enough, since writes grow it. If fDeleteOnRelease is false, the caller
        // owns this block and must free it through its handle.
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!hGlobal) return E_OUTOFMEMORY;
    } else if (!BlockOf(hGlobal)) {
        return E_INVALIDARG;
    }
    *out = new Holder(hGlobal, fDeleteOnRelease != FALSE);
    return S_OK;
}

// ---- a stream over a block

class GlobalStream final : public plat::ui::ComObject<IStream, IID_IStream> {
public:
    GlobalStream(HGLOBAL mem, bool deleteOnRelease) : block_(mem, deleteOnRelease) {}

    // Copies what is left from the current position. With 10 bytes, position 8 and cb 4, it copies
    // 2, moves to 10 and returns S_FALSE; a full read returns S_OK.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        ULONGLONG size = b->bytes.size();
        // Seek may have gone past the end, where size - pos_ would wrap round, so that case is
        // taken out first.
        ULONG n = pos_ >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - pos_));
        if (n) std::memcpy(pv, b->bytes.data() + pos_, n);
        pos_ += n;
        if (pcbRead) *pcbRead = n;
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        // After a Seek past the end the gap is filled with zeros: 4 bytes, position 10 and cb 2
        // give a block of 12 with bytes 4 to 9 zero.
        if (pos_ + cb > b->bytes.size()) b->bytes.resize(pos_ + cb);
        if (cb) std::memcpy(b->bytes.data() + pos_, pv, cb);
        pos_ += cb;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNew) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        // An unknown origin becomes -1 and is refused by the range test below.
        LONGLONG base = dwOrigin == STREAM_SEEK_SET   ? 0
                        : dwOrigin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos_)
                        : dwOrigin == STREAM_SEEK_END ? static_cast<LONGLONG>(b->bytes.size())
                                                      : -1;
        // Only positions before the start are refused, and the old position then stands. From the
        // end of 100 bytes, a move of -10 gives 90.
        if (base < 0 || base + dlibMove < 0) return E_INVALIDARG;
        pos_ = static_cast<ULONGLONG>(base + dlibMove);
        if (plibNew) *plibNew = pos_;
        return S_OK;
    }

    HGLOBAL Memory() const { return block_.Handle(); }

private:
    ~GlobalStream() override = default;
    HeldBlock block_;
    ULONGLONG pos_ = 0;
};

// ---- a byte array over a block

class GlobalLockBytes final : public plat::ui::ComObject<ILockBytes, IID_ILockBytes> {
public:
    GlobalLockBytes(HGLOBAL mem, bool deleteOnRelease) : block_(mem, deleteOnRelease) {}

    // Takes its offset from the caller and keeps no position. Unlike the stream's Read, a short
    // read is still S_OK, so only pcbRead tells how much arrived.
    HRESULT ReadAt(ULONGLONG at, void* pv, ULONG cb, ULONG* pcbRead) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        if (!pv && cb) return E_POINTER;
        const ULONGLONG size = b->bytes.size();
        ULONG n = at >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - at));
        if (n) std::memcpy(pv, b->bytes.data() + at, n);
        if (pcbRead) *pcbRead = n;
        return S_OK;
    }
    HRESULT WriteAt(ULONGLONG at, const void* pv, ULONG cb, ULONG* pcbWritten) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        if (!pv && cb) return E_POINTER;
        try {
            // Growing fills any gap before the offset with zeros; when memory runs out the block
            // keeps its old size and bytes.
            if (at + cb > b->bytes.size()) b->bytes.resize(at + cb);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        if (cb) std::memcpy(b->bytes.data() + at, pv, cb);
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    // Writes go straight into the block, so there is nothing to flush and only the handle is
    // checked.
    HRESULT Flush() override { return block_.Block() ? S_OK : E_FAIL; }
    HRESULT SetSize(ULONGLONG cb) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        try {
            b->bytes.resize(cb);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    HRESULT Stat(STATSTG* st, DWORD) override {
        GlobalBlock* b = block_.Block();
        if (!b) return E_FAIL;
        if (!st) return E_POINTER;
        *st = STATSTG{};
        // Everything but the type and size stays zeroed, whatever the flag asks for.
        st->type = STGTY_LOCKBYTES;
        st->cbSize = b->bytes.size();
        return S_OK;
    }

private:
    ~GlobalLockBytes() override = default;
    HeldBlock block_;
};

// ---- pictures

// Pixels per inch of the screen; picture sizes are kept in 0.01 mm.
constexpr int kDpi = 96;
// An inch is 25.4 mm, hence 2540 units: an image 48 pixels wide measures 48 * 2540 / 96 = 1270.
constexpr int kHimetricPerInch = 2540;

class Picture final : public plat::ui::ComObject<IPicture, IID_IPicture> {
public:
    explicit Picture(QImage image) : image_(std::move(image)) {}

    HRESULT get_Type(short* pType) override {
        if (!pType) return E_POINTER;
        *pType = PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* pWidth) override {
        if (!pWidth) return E_POINTER;
        *pWidth = MulDiv(image_.width(), kHimetricPerInch, kDpi);
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* pHeight) override {
        if (!pHeight) return E_POINTER;
        *pHeight = MulDiv(image_.height(), kHimetricPerInch, kDpi);
        return S_OK;
    }
    HRESULT SaveAsFile(LPSTREAM pStream, BOOL, LONG* pCbSize) override {
        if (!pStream) return E_POINTER;
        // Pictures of a palette keep it; any other is written with 24 bits per pixel.
        QImage out = image_.depth() <= 8 ? image_ : image_.convertToFormat(QImage::Format_RGB32);
        // The file is encoded in memory first, so an encoder that fails leaves the stream
        // untouched.
        QByteArray file;
        QBuffer buf(&file);
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, "bmp");
        if (!writer.write(out)) return E_FAIL;
        ULONG written = 0;
        HRESULT hr = pStream->Write(file.constData(), static_cast<ULONG>(file.size()), &written);
        if (FAILED(hr)) return hr;
        if (pCbSize) *pCbSize = static_cast<LONG>(written);
        return S_OK;
    }

private:
    ~Picture() override = default;
    QImage image_;
};

// The decoded picture of a bitmap, JPEG or GIF file; null for anything else.
QImage DecodePicture(const QByteArray& data) {
    QBuffer buf;
    // QBuffer takes new data only while closed, so this must precede open.
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // Tested before decoding, because Qt can read further formats that must not be accepted here.
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "jpeg" && format != "gif") return {};
    return reader.read();
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* b = new (std::nothrow) GlobalBlock;
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        // Zero bytes is a valid size and still gives a usable handle.
        b->bytes.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    (void)flags; // every block is zeroed and may move
    // The block is entered only once it is complete, so no lookup can find a half-made one.
    std::lock_guard lk(g_blocksMu);
    g_blocks.insert(b);
    return b;
}

LPVOID GlobalLock(HGLOBAL mem) {
    GlobalBlock* b = BlockOf(mem);
    if (!b) return nullptr;
    ++b->locks;
    // An empty block gives null although its lock was counted; null alone does not mean a bad
    // handle.
    return b->bytes.empty() ? nullptr : b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    GlobalBlock* b = BlockOf(mem);
    if (!b || b->locks == 0) return FALSE;
    // TRUE means locks remain: after two locks, the first unlock gives TRUE and the second FALSE.
    return --b->locks > 0;
}

// Gives 0 for an empty block and for a bad handle alike; only the latter sets the last error.
SIZE_T GlobalSize(HGLOBAL mem) {
    GlobalBlock* b = BlockOf(mem);
    return b ? b->bytes.size() : 0;
}

// Returns null on success and the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    auto* b = static_cast<GlobalBlock*>(mem);
    {
        std::lock_guard lk(g_blocksMu);
        // Erasing under the lock decides who deletes: of two calls with the same handle, one finds
        // it gone.
        if (!g_blocks.erase(b)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
    }
    delete b;
    return nullptr;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    return NewOnBlock<GlobalStream>(hGlobal, fDeleteOnRelease, ppstm);
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!pstm || !phglobal) return E_INVALIDARG;
    // A stream of another class has no block to give. Ownership does not pass to the caller here.
    auto* s = dynamic_cast<GlobalStream*>(pstm);
    if (!s) return E_INVALIDARG;
    *phglobal = s->Memory();
    return S_OK;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPLOCKBYTES* pplkbyt) {
    return NewOnBlock<GlobalLockBytes>(hGlobal, fDeleteOnRelease, pplkbyt);
}

HRESULT OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL, REFIID riid, LPVOID* lplpvObj) {
    if (!lplpvObj) return E_POINTER;
    *lplpvObj = nullptr;
    // Refused before reading, so the stream keeps its position.
    if (!IsEqualGUID(riid, IID_IPicture) && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    if (!lpstream || lSize <= 0) return CTL_E_INVALIDPICTURE;
    QByteArray data(lSize, Qt::Uninitialized);
    ULONG got = 0;
    // The result is not needed: a short stream leaves got below lSize, and a failed read leaves it
    // 0, which decodes to a null image.
    lpstream->Read(data.data(), static_cast<ULONG>(lSize), &got);
    data.truncate(static_cast<qsizetype>(got));
    QImage image = DecodePicture(data);
    if (image.isNull()) return CTL_E_INVALIDPICTURE;
    auto* picture = new Picture(std::move(image));
    HRESULT hr = picture->QueryInterface(riid, lplpvObj);
    // Drops the creation reference; the one taken by QueryInterface stays with the caller, and
    // without it the picture is freed.
    picture->Release();
    return hr;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT) {
    if (!header || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 ||
        header->biHeight == 0 || header->biPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A negative height marks rows stored top to bottom; -48 means 48 rows.
    const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    QImage image;
    // Without initial pixels only the size in header counts, and the bitmap starts black.
    if (!(init & CBM_INIT) || !bits || !bmi) {
        image = QImage(header->biWidth, height, QImage::Format_RGB32);
        image.fill(Qt::black);
    } else {
        // Put the description, colours and pixels back into a bitmap file for the decoder.
        const BITMAPINFOHEADER& h = bmi->bmiHeader;
        DWORD colours = h.biClrUsed;
        // Zero means the full palette of the depth: 16 colours for 4 bits, 256 for 8.
        if (colours == 0 && h.biBitCount <= 8) colours = 1u << h.biBitCount;
        DWORD tableBytes = 4 * colours + (h.biCompression == BI_BITFIELDS ? 12 : 0);
        // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
        // words, so 32 bytes.
        std::uint64_t stride =
            ((static_cast<std::uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
        // The size of compressed rows cannot be worked out from the dimensions, so the header has
        // to state it.
        std::uint64_t pixelBytes = h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS
                                       ? stride * static_cast<std::uint64_t>(height)
                                       : h.biSizeImage;
        // The limit of 1 GiB also keeps the 32-bit file size below in range.
        if (pixelBytes == 0 || pixelBytes > (1u << 30)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        BITMAPFILEHEADER fh{};
        // Stored low byte first, this is "BM".
        fh.bfType = 0x4D42;
        fh.bfOffBits = static_cast<DWORD>(sizeof fh + sizeof h + tableBytes);
        fh.bfSize = static_cast<DWORD>(fh.bfOffBits + pixelBytes);
        QByteArray file;
        file.append(reinterpret_cast<const char*>(&fh), sizeof fh);
        BITMAPINFOHEADER copy = h;
        // Longer headers are cut to the basic 40 bytes, which bfOffBits counts on. The colour
        // table is still read from behind the full header, at h.biSize.
        copy.biSize = sizeof copy;
        file.append(reinterpret_cast<const char*>(&copy), sizeof copy);
        file.append(reinterpret_cast<const char*>(bmi) + h.biSize,
                    static_cast<qsizetype>(tableBytes));
        file.append(static_cast<const char*>(bits), static_cast<qsizetype>(pixelBytes));
        image.loadFromData(file, "BMP");
        if (image.isNull()) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        // Gives the same pixel format as the black bitmap above.
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    auto o = std::make_shared<plat::ui::GdiObj>();
    o->kind = plat::ui::GdiObj::Bitmap;
    o->image = image;
    return static_cast<HBITMAP>(plat::ui::NewGdi(o));
}
