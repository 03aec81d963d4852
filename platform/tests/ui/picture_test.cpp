// The picture loader: sizes in 0.01 mm, interfaces it answers for, streams over movable
// memory, and bitmaps made from a bitmap file's parts.
#include "plat/ui/picture.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstring>
#include <string>

namespace {

class Picture : public ::testing::Test {
protected:
    void SetUp() override { plat::EnsureUiApplication(); }
};

// Copies the data into movable memory and hands that memory to the stream: TRUE makes the last
// Release free it, so callers release only the stream. Empty data skips the lock and the copy.
IStream* StreamOf(const QByteArray& data) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(data.size()));
    if (!data.isEmpty()) {
        std::memcpy(GlobalLock(mem), data.constData(), static_cast<size_t>(data.size()));
        GlobalUnlock(mem);
    }
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(mem, TRUE, &s), S_OK);
    return s;
}

QByteArray Jpeg(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(0, 200, 0));
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return data;
}

TEST_F(Picture, SizesInHimetricAndOnlyThePictureInterface) {
    const QByteArray data = Jpeg(96, 48);
    IStream* s = StreamOf(data);
    void* obj = nullptr;
    EXPECT_EQ(OleLoadPicture(s, static_cast<LONG>(data.size()), FALSE, IID_IStream, &obj),
              E_NOINTERFACE);
    EXPECT_EQ(obj, nullptr);
    // The refused load may have moved the read position, so the stream is rewound before the same
    // bytes are loaded again.
    s->Seek(0, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(OleLoadPicture(s, static_cast<LONG>(data.size()), FALSE, IID_IPicture, &obj), S_OK);
    auto* pic = static_cast<IPicture*>(obj);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    pic->get_Width(&w);
    pic->get_Height(&h);
    // 96 pixels * 2540 / 96 = 2540 units of 0.01 mm, and 48 pixels give 1270.
    EXPECT_EQ(w, 2540); // one inch at 96 dots per inch
    EXPECT_EQ(h, 1270);

    // Saved as a bitmap file into a stream that grows its own memory.
    IStream* out = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &out), S_OK);
    LONG n = 0;
    ASSERT_EQ(pic->SaveAsFile(out, TRUE, &n), S_OK);
    HGLOBAL mem = nullptr;
    // The handle still belongs to the stream, so it is read before out is released and not freed
    // here.
    ASSERT_EQ(GetHGlobalFromStream(out, &mem), S_OK);
    // The size must match exactly: spare room left from growing would show up here.
    ASSERT_EQ(GlobalSize(mem), static_cast<SIZE_T>(n));
    const auto* bytes = static_cast<const char*>(GlobalLock(mem));
    EXPECT_EQ(std::string(bytes, 2), "BM");
    GlobalUnlock(mem);
    out->Release();
    pic->Release();
    s->Release();

    IStream* empty = StreamOf(QByteArray());
    EXPECT_EQ(OleLoadPicture(empty, 0, FALSE, IID_IPicture, &obj), CTL_E_INVALIDPICTURE);
    empty->Release();
}

TEST_F(Picture, BitmapFromAPaletteHeaderAndPixels) {
    // The palette has to follow the header directly, since the struct is passed as a BITMAPINFO.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } bmi{};
    // 2 by 2 pixels, 8 bits each, uncompressed, 2 palette entries used. The positive height means
    // the rows run from the bottom up.
    bmi.h = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    // RGBQUAD stores blue, green, red, so 255 in the third place is red.
    bmi.colours[0] = {0, 0, 255, 0};                 // red
    bmi.colours[1] = {255, 0, 0, 0};                 // blue
    const BYTE pixels[8] = {0, 1, 0, 0, 1, 0, 0, 0}; // rows of 4 bytes, bottom row first
    HBITMAP bm = CreateDIBitmap(nullptr, &bmi.h, CBM_INIT, pixels,
                                reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc.m_hDC, bm);
    // Here y counts from the top, so y = 1 is the first row in memory: indices 0, 1 give red,
    // blue. The top row holds 1, 0 and gives blue, red.
    EXPECT_EQ(dc.GetPixel(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(1, 0), RGB(255, 0, 0));
    // A bitmap must be out of the device context before it is deleted.
    SelectObject(dc.m_hDC, old);
    DeleteObject(bm);
}

} // namespace
