// GDI on QPainter/QImage: device contexts (paint, window, memory), bitmaps, brushes incl.
// hollow, pens, fonts, regions, text in the ANSI code page, BitBlt raster operations.
//
// A window's DC from GetDC draws into the window's own canvas, which the window shows
// under what its WM_PAINT draws; BeginPaint draws straight on the window during WM_PAINT.
#pragma once

#include "plat/ui/window.h"

// Packs red into the lowest byte, green into the second and blue into the third: RGB(255, 128, 0)
// is 0x000080FF. Each argument is cut to a byte first, so 256 turns into 0 instead of spilling
// into the next channel.
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) |                                                \
                           (static_cast<WORD>(static_cast<BYTE>(g)) << 8) |                        \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((c) >> 8))
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))
// RGB() leaves the top byte zero, so this value can't collide with a packed colour; white is
// 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFF

// BeginPaint fills this, and EndPaint needs the same record back, so keep it unchanged between the
// two calls.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// Step from row to row by bmWidthBytes, not by a size worked out from bmWidth: rows are padded to
// 16 bits, so three 24-bit pixels take 10 bytes, not 9.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

#define LF_FACESIZE 32
// A negative lfHeight asks for a character height, a positive one for a cell height that includes
// the internal leading. lfFaceName holds 31 characters and the terminator.
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTA;
using LPLOGFONTA = LOGFONTA*;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

// tmHeight is tmAscent plus tmDescent and already contains tmInternalLeading. tmExternalLeading
// lies outside it, so lines of text are spaced by tmHeight + tmExternalLeading.
struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICA;

// The caller sets cbSize to the size of this struct before asking for the metrics.
struct NONCLIENTMETRICSA {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTA lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTA lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTA lfMenuFont;
    LOGFONTA lfStatusFont;
    LOGFONTA lfMessageFont;
};
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETWORKAREA 0x0030
// The action decides what data must point to: a NONCLIENTMETRICSA for SPI_GETNONCLIENTMETRICS, a
// RECT for SPI_GETWORKAREA.
BOOL SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT winIni);

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
HGDIOBJ GetStockObject(int index);

// System colours
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENU 4
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
DWORD GetSysColor(int index);
// The brush belongs to the system, so callers must not pass it to DeleteObject.
HBRUSH GetSysColorBrush(int index);

// Pens
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_NULL 5
// Brush styles
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
// Background modes
#define TRANSPARENT 1
#define OPAQUE 2
// Raster operations
#define SRCCOPY 0x00CC0020
// The third byte of a raster operation is its truth table, built from source 0xCC, destination
// 0xAA and pattern 0xF0. Here 0xCC | 0xAA gives 0xEE; SRCAND has 0xCC & 0xAA = 0x88, and SRCINVERT
// has 0xCC ^ 0xAA = 0x66.
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
// Font weights and quality
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define HANGUL_CHARSET 129
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0
#define FF_SWISS 0x20
// DrawText
#define DT_TOP 0x00000000
// Zero like DT_TOP, so neither can be tested with &; they hold when the other alignment bits are
// absent.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Vertical centring, like DT_BOTTOM, takes effect only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
// Measures without drawing: DrawTextA adjusts the caller's rectangle to fit the text.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000
// DrawFrameControl
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFCS_SCROLLSIZEGRIP 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_PUSHED 0x0200
// Regions
#define NULLREGION 1
// Region calls return these as a result; an empty region is NULLREGION (1), while 0 means failure.
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// Subtracts the second region from the first, so the operand order matters.
#define RGN_DIFF 4
#define RGN_COPY 5
#define OBJ_BITMAP 7

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// A new memory DC holds a 1x1 monochrome bitmap, so select a real bitmap before drawing. Free it
// with DeleteDC; ReleaseDC is for DCs from GetDC and GetWindowDC.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HWND WindowFromDC(HDC dc);
int SaveDC(HDC dc);
// A negative value counts back from the latest save, so -1 undoes the last SaveDC; a positive one
// is a level SaveDC returned.
BOOL RestoreDC(HDC dc, int saved);

// Returns the object it replaces. Keep that and select it back before deleting the new one, since
// an object must not be deleted while a DC uses it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
int GetObjectA(HGDIOBJ obj, int size, LPVOID out);
#define GetObject GetObjectA
DWORD GetObjectType(HGDIOBJ obj);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFontIndirectA(const LOGFONTA* lf);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
#define CreateFontIndirect CreateFontIndirectA
#define CreateFont CreateFontA
// Takes its format from dc, so a fresh memory DC yields a monochrome bitmap; pass the window's DC
// to get colour.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// Stops short of the end point but moves the current position there, so chained calls don't draw
// joints twice.
BOOL LineTo(HDC dc, int x, int y);
BOOL Rectangle(HDC dc, int l, int t, int r, int b);
BOOL Ellipse(HDC dc, int l, int t, int r, int b);
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h);
int FillRect(HDC dc, const RECT* rc, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rc, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rc);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int len);
#define TextOut TextOutA
int DrawTextA(HDC dc, LPCSTR text, int len, LPRECT rc, UINT format);
#define DrawText DrawTextA
// len counts bytes, not characters: a double-byte character of the ANSI code page counts as two.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int len, SIZE* size);
#define GetTextExtentPoint32 GetTextExtentPoint32A
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm);
#define GetTextMetrics GetTextMetricsA
BOOL DrawFrameControl(HDC dc, LPRECT rc, UINT type, UINT state);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// Drawn by XOR, so a second call with the same rectangle removes it.
BOOL DrawFocusRect(HDC dc, const RECT* rc);
BOOL DestroyIcon(HICON icon);
// GDI objects in use by this process (GR_GDIOBJECTS of the current process only).
#define GR_GDIOBJECTS 0
DWORD GetGuiResources(HANDLE process, DWORD flags);

HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const RECT* rc);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
// dst must already be a valid region; its old content is replaced.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL PtInRegion(HRGN rgn, int x, int y);
int GetRgnBox(HRGN rgn, LPRECT rc);
// On success the window owns rgn, and the caller must no longer use or delete it.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
int SelectClipRgn(HDC dc, HRGN rgn);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);

// Multiplies in 64 bits and rounds to nearest: MulDiv(11, 96, 72) is 15, where integer division
// gives 14. Returns -1 on overflow or a zero denominator.
int MulDiv(int number, int numerator, int denominator);
