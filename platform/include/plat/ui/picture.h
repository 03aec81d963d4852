// Pictures: movable memory blocks, streams over them, the picture loader (bitmap, JPEG and
// GIF through Qt's image readers) and device-dependent bitmaps made from bitmap files.
#pragma once

#include "plat/ui/gdi.h"

// Movable memory
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem); // null on success

// Results and interface ids
#define CTL_E_INVALIDPICTURE static_cast<HRESULT>(0x800A01E1L)
#define STG_E_MEDIUMFULL static_cast<HRESULT>(0x80030070L)

using IID = GUID;
using REFIID = const IID&;
inline BOOL IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return FALSE;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return FALSE;
    return TRUE;
}
extern const IID IID_IUnknown;
extern const IID IID_IStream;
extern const IID IID_IPicture;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
struct IStream : IUnknown {
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    // dlibMove from origin; *plibNew (when given) receives the new position.
    virtual HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNew) = 0;

protected:
    ~IStream() = default;
};
using LPSTREAM = IStream*;

// A stream over a movable block (a new one when hGlobal is null), growing it on writes;
// with fDeleteOnRelease the block is freed with the stream.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
using OLE_HANDLE = UINT;
#define PICTYPE_BITMAP 1

// A decoded picture. Width and height are in 0.01 mm (96 dots per inch); SaveAsFile writes
// the picture as a bitmap file.
struct IPicture : IUnknown {
    virtual HRESULT get_Type(short* pType) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* pWidth) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* pHeight) = 0;
    virtual HRESULT SaveAsFile(LPSTREAM pStream, BOOL fSaveMemCopy, LONG* pCbSize) = 0;

protected:
    ~IPicture() = default;
};
using LPPICTURE = IPicture*;

// Reads lSize bytes of a bitmap, JPEG or GIF file from the stream and makes a picture.
// E_NOINTERFACE for an interface other than IPicture/IUnknown, CTL_E_INVALIDPICTURE for
// data that is no picture.
HRESULT OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID* lplpvObj);

// Device-independent bitmaps
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40);
#define BI_RGB 0L
#define BI_BITFIELDS 3L
#define CBM_INIT 0x04L
#define DIB_RGB_COLORS 0

// A bitmap for dc's device from a header, its colour table (in bmi) and its pixels; null
// when the description is not one of a bitmap or the pixels cannot be read.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* bmi, UINT usage);
