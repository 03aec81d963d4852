// CBitmapPicture's picture loader: bitmap, JPEG and GIF pictures from memory or a file,
// turned into the bitmap this object holds.
#include "ui/SmallControls.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The open-file dialog's filter, '|' standing for the separators.
constexpr char kImageFilter[] =
    "All Supported Image files|*.jpg;*.jif;*.jpeg;*.gif;*.bmp;*.dib;|JPG - JFIF Compliant "
    "(*.jpg,*.jif,*.jpeg)|*.jpg;*.jif,*.jpg|CompuServe Graphics Interchange (*.gif)|*.gif|"
    "Windows or OS/2 Bitmap (*.bmp)|*.bmp|Windows or OS/2 DIB (*.dib)|*.dib||";

constexpr int kScreenDpi = 96;
constexpr int kHimetricPerInch = 2540;
// The saved bitmap starts with a 14-byte file header; the 40-byte BITMAPINFOHEADER follows, so a
// colour table or the bit-field masks begin at byte 54.
constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kColourTableAt = 54;
constexpr DWORD kBitFieldMasksSize = 12;
constexpr const char* kPictureStream = "PICTURE";
// The compound file's sector: a stream's data lie in whole sectors.
constexpr ULONGLONG kSectorSize = 512;

} // namespace

// Replaces the held picture. Of OleLoadPicture's results only E_NOINTERFACE returns FALSE here, so
// FinishPictureLoad goes by m_pPicture to tell whether a picture arrived.
BOOL CBitmapPicture::LoadFromBuffer(BYTE* pData, int nSize) {
    if (m_pPicture) FreePicture();
    HGLOBAL mem = nSize < 0 ? nullptr : ::GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(nSize));
    if (!mem) {
        ShowBitmapPictureError("Can not allocate enough memory\t");
        return FALSE;
    }
    // A block of size zero has nothing to lock, so the copy is left out for an empty buffer.
    if (nSize > 0) {
        std::memcpy(::GlobalLock(mem), pData, static_cast<size_t>(nSize));
        ::GlobalUnlock(mem);
    }
    IStream* stream = nullptr;
    // TRUE hands the memory block to the stream, whose last Release frees it; only when no stream
    // came about must the block be freed by hand.
    if (FAILED(::CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        ::GlobalFree(mem);
        return FALSE;
    }
    HRESULT hr = ::OleLoadPicture(stream, nSize, FALSE, IID_IPicture,
                                  reinterpret_cast<LPVOID*>(&m_pPicture));
    stream->Release();
    if (hr == E_NOINTERFACE) {
        ShowBitmapPictureError("IPicture interface is not supported\t");
        return FALSE;
    }
    return TRUE;
}

// The old bitmap and picture go before the file is opened, so a failed load leaves the object
// empty, with both dimensions 0, instead of showing the earlier picture.
BOOL CBitmapPicture::LoadFromFile(CString strPath) {
    DeleteObject();
    FreePicture();
    BOOL ok = FALSE;
    ULONGLONG length = 0;
    CFile file;
    CFileException error;
    if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        char text[256] = {};
        error.GetErrorMessage(text, 255);
        ShowBitmapPictureError(text);
    } else {
        length = file.GetLength();
        // LoadFromBuffer takes its size as an int, hence the upper bound; an empty or larger file
        // leaves ok FALSE without a message.
        if (length > 0 && length <= INT_MAX) {
            std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[length]);
            if (buffer) {
                UINT read = file.Read(buffer.get(), static_cast<UINT>(length));
                ok = read > 0 && LoadFromBuffer(buffer.get(), static_cast<int>(length));
            }
        }
        file.Close();
    }
    m_nDataSize = static_cast<int>(length > INT_MAX ? INT_MAX : length);
    return FinishPictureLoad(ok);
}

BOOL CBitmapPicture::LoadFromFileDialog() {
    char filter[sizeof kImageFilter];
    std::memcpy(filter, kImageFilter, sizeof kImageFilter);
    // The dialog wants its filter pairs separated by zeros and the list ended by two of them; the
    // closing "||" becomes that end. The work is done on a copy because kImageFilter is constant.
    for (char& c : filter)
        if (c == '|') c = '\0';
    char path[MAX_PATH] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = "jpg";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // A cancelled dialog returns before LoadFromFile, so the picture held so far stays.
    if (!::GetOpenFileNameA(&ofn)) return FALSE;
    return LoadFromFile(path);
}

BOOL CBitmapPicture::FinishPictureLoad(BOOL ok) {
    if (!m_pPicture) {
        m_nHeight = m_nWidth = 0;
        return FALSE;
    }
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    m_pPicture->get_Width(&width);
    m_pPicture->get_Height(&height);
    // Picture sizes come in hundredths of a millimetre, 2540 to the inch: a width of 5080 is two
    // inches and becomes 192 pixels at 96 dpi.
    m_nHeight = ::MulDiv(height, kScreenDpi, kHimetricPerInch);
    m_nWidth = ::MulDiv(width, kScreenDpi, kHimetricPerInch);
    if (ok) return RenderToBitmap();
    return FALSE;
}

// The picture is saved as a bitmap file into the stream "PICTURE" of a compound file in
// memory; its data end that file in whole sectors and become the bitmap.
BOOL CBitmapPicture::RenderToBitmap() {
    if (!m_pPicture) return FALSE;
    ILockBytes* memory = nullptr;
    if (FAILED(::CreateILockBytesOnHGlobal(nullptr, TRUE, &memory))) return FALSE;
    constexpr DWORD mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
    IStorage* storage = nullptr;
    if (FAILED(::StgCreateDocfileOnILockBytes(memory, mode, 0, &storage))) {
        memory->Release();
        return FALSE;
    }
    IStream* stream = nullptr;
    if (FAILED(storage->CreateStream(kPictureStream, mode, 0, 0, &stream))) {
        storage->Release();
        memory->Release();
        return FALSE;
    }
    LONG written = 0;
    const HRESULT saved = m_pPicture->SaveAsFile(stream, TRUE, &written);
    // Stream and storage are released before the memory is measured, so that the compound file has
    // put all its data there.
    stream->Release();
    storage->Release();
    STATSTG stat{};
    if (FAILED(saved) || written <= 0 || FAILED(memory->Flush()) ||
        FAILED(memory->Stat(&stat, STATFLAG_NONAME))) {
        memory->Release();
        return FALSE;
    }
    const DWORD n = static_cast<DWORD>(written);
    // Rounds up to whole sectors: 1000 bytes take 1024, so the picture's data start 1024 bytes
    // before the end of the memory.
    const ULONGLONG rounded =
        (static_cast<ULONGLONG>(n) + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[n]);
    if (!buffer) {
        ShowBitmapPictureError("Can not allocate enough memory\t");
        memory->Release();
        return FALSE;
    }
    ULONG read = 0;
    // The size test comes first because cbSize - rounded is unsigned and would wrap for a smaller
    // file.
    const bool whole = stat.cbSize >= rounded &&
                       SUCCEEDED(memory->ReadAt(stat.cbSize - rounded, buffer.get(), n, &read)) &&
                       read == n;
    memory->Release();
    if (!whole || n < kColourTableAt) return FALSE;

    BITMAPINFOHEADER header;
    std::memcpy(&header, buffer.get() + kFileHeaderSize, sizeof header);
    // A count of 0 means the full table at 8 bits or fewer: 8 bits give 256 entries of 4 bytes, so
    // the pixels start at 54 + 1024 = 1078. Deeper bitmaps have only the entries they name, and
    // three masks before them with BI_BITFIELDS.
    DWORD colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= 8) colours = 1u << header.biBitCount;
    DWORD pixelsAt = header.biBitCount <= 8
                         ? kColourTableAt + 4 * colours
                         : kColourTableAt +
                               (header.biCompression == BI_BITFIELDS ? kBitFieldMasksSize : 0) +
                               4 * header.biClrUsed;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 units, 32
    // bytes. The sum is done in 64 bits so that a large width can't overflow it.
    const std::uint64_t stride =
        ((static_cast<std::uint64_t>(header.biWidth > 0 ? header.biWidth : 0) * header.biBitCount +
          31) /
         32) *
        4;
    // A negative height marks a bitmap stored top row first; it is widened before the sign
    // changes, since the lowest 32-bit value has no positive counterpart.
    const std::uint64_t rows =
        header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
    // The first test also keeps n - pixelsAt in the second from wrapping below zero.
    if (pixelsAt >= n || (header.biCompression == BI_RGB && stride * rows > n - pixelsAt))
        return FALSE;
    // The description and colour table, aligned for reading.
    std::vector<DWORD> info((pixelsAt - kFileHeaderSize + 3) / 4);
    std::memcpy(info.data(), buffer.get() + kFileHeaderSize, pixelsAt - kFileHeaderSize);
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap =
        ::CreateDIBitmap(screen, &header, CBM_INIT, buffer.get() + pixelsAt,
                         reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    if (screen) ::ReleaseDC(nullptr, screen);
    if (!bitmap) return FALSE;
    // The object owns the bitmap from here on. The picture is let go only now, so each failure
    // above leaves it held.
    Attach(bitmap);
    FreePicture();
    return TRUE;
}
