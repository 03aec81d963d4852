// CBitmapPicture's picture loader: bitmap, JPEG and GIF pictures from a resource, memory
// and a file become the bitmap; damaged, empty and missing input give the loader's errors.
#include "kev/script_module.h"
#include "ui/SmallControls.h"
#include "ui/tests/ui_fixture.h"

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

constexpr int kW = 8, kH = 6; // left half red, right half blue

// Colour changes only with x, so the picture has one sharp edge, between columns 3 and 4. Checks
// sample away from it because JPEG blurs edges.
QImage TwoColourImage() {
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img.setPixel(x, y, x < kW / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return img;
}

Bytes Encoded(const char* format) {
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. The format is named because a buffer has no file extension to take it from.
    EXPECT_TRUE(TwoColourImage().save(&buf, format, 100)) << format;
    return Bytes(data.begin(), data.end());
}

// Qt reads GIF but does not write it: a GIF of the same picture, its LZW codes kept at
// three bits by a clear code before every second pixel.
Bytes GifFile() {
    // Width and height are written as a low byte and a zero high byte, so this writer holds only
    // for sizes up to 255.
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', kW, 0, kH, 0, 0x81, 0, 0};
    // Pixels use entry 0 for red and entry 1 for blue; the two black entries only fill the table
    // up to four.
    const BYTE palette[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}, {0, 0, 0}};
    for (auto& c : palette)
        f.insert(f.end(), std::begin(c), std::end(c));
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, kW, 0, kH, 0, 0, 2});
    Bytes codes;
    std::uint32_t acc = 0;
    int bits = 0;
    // Packs three-bit codes with the lowest bits first. The opening codes 4, 0, 0 make nine bits:
    // the byte 0x04 goes out and one bit stays in acc for the next code. At most seven bits wait
    // between calls, so a call emits one byte at most.
    auto put = [&](int code) {
        acc |= static_cast<std::uint32_t>(code) << bits;
        for (bits += 3; bits >= 8; bits -= 8, acc >>= 8)
            codes.push_back(static_cast<BYTE>(acc));
    };
    for (int i = 0; i < kW * kH; ++i) {
        if (i % 2 == 0) put(4); // clear
        put((i % kW) < kW / 2 ? 0 : 1);
    }
    put(5); // end of information
    // 48 pixels, 24 clear codes and the end code are 73 codes, or 219 bits: 27 full bytes and 3
    // bits over. Without this flush the end code would be lost.
    if (bits) codes.push_back(static_cast<BYTE>(acc));
    // The block length is a single byte. The 28 code bytes fit; a larger picture would have to be
    // split into blocks of up to 255.
    f.push_back(static_cast<BYTE>(codes.size()));
    f.insert(f.end(), codes.begin(), codes.end());
    f.insert(f.end(), {0, 0x3B});
    return f;
}

void WriteFile(const fs::path& p, const Bytes& b) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // An empty vector writes nothing but still creates the file, which is how empty.gif comes
    // about.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The colour at (x, y) of the bitmap pic holds.
COLORREF PixelOf(CBitmapPicture& pic, int x, int y) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&pic);
    COLORREF c = dc.GetPixel(x, y);
    // The bitmap has to leave the DC before the DC goes away, as a bitmap can be selected into
    // only one DC at a time and the same picture is sampled repeatedly.
    dc.SelectObject(old);
    return c;
}

// JPEG does not keep exact colours, so each channel may be off by up to 39. Red and blue differ by
// 255 in two channels and cannot be mistaken for each other.
bool Near(COLORREF got, COLORREF want) {
    return std::abs(GetRValue(got) - GetRValue(want)) < 40 &&
           std::abs(GetGValue(got) - GetGValue(want)) < 40 &&
           std::abs(GetBValue(got) - GetBValue(want)) < 40;
}

struct Format {
    const char* name;
    UINT resourceId;
    const char* file;
};
const Format kFormats[] = {
    {"bmp", 400, "pic.bmp"}, {"jpeg", 401, "pic.jpg"}, {"gif", 402, "pic.gif"}};

class BitmapPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        std::string tmpl = (fs::temp_directory_path() / "kev-pic-XXXXXX").string();
        // mkdtemp writes the real name over the X characters in place, so dir_ is set from tmpl
        // only after the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        WriteFile(dir_ / "pic.bmp", Encoded("BMP"));
        WriteFile(dir_ / "pic.jpg", Encoded("JPG"));
        WriteFile(dir_ / "pic.gif", GifFile());
        WriteFile(dir_ / "pic.png", Encoded("PNG"));
        // Plain text under a picture's name: the file is found and read, but no loader can make a
        // picture of it.
        WriteFile(dir_ / "damaged.jpg", Bytes{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
        WriteFile(dir_ / "empty.gif", Bytes{});
        // Identifiers 400 to 402 are the good pictures that kFormats lists. 403 holds the damaged
        // data and 404 a sound PNG, a kind that the class refuses.
        module_ = kev::LoadScriptModule(dir_, "p",
                                        "400 IMAGE \"pic.bmp\"\n401 JPG \"pic.jpg\"\n"
                                        "402 GIF \"pic.gif\"\n403 JPG \"damaged.jpg\"\n"
                                        "404 PNG \"pic.png\"\n");
        ASSERT_NE(module_, nullptr);
    }
    static void TearDownTestSuite() {
        // The module is freed before the directory it was loaded from is deleted. The error code
        // overload keeps a failed removal from throwing.
        FreeLibrary(module_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The resource loaders are given no module, so they depend on this process-wide handle;
    // TearDown clears it so that it does not reach tests outside this fixture.
    void SetUp() override { AfxSetResourceHandle(module_); }
    void TearDown() override { AfxSetResourceHandle(nullptr); }

    static Bytes FileBytes(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        // Stream buffer iterators read raw bytes; ordinary stream iterators would skip whitespace
        // values and damage binary data.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static const char* TypeOf(UINT id) { return id == 400 ? "IMAGE" : id == 401 ? "JPG" : "GIF"; }

    // The picture became an 8 x 6 bitmap, red on the left and blue on the right, and the
    // picture itself is gone.
    static void ExpectRendered(CBitmapPicture& pic, const char* what) {
        SCOPED_TRACE(what);
        // A failed ASSERT leaves only this helper. The calling test goes on with its next loader.
        ASSERT_NE(pic.GetSafeHandle(), nullptr);
        BITMAP bm{};
        pic.GetBitmap(&bm);
        EXPECT_EQ(bm.bmWidth, kW);
        EXPECT_EQ(bm.bmHeight, kH);
        // Pixel (1, 1) lies well inside the red half and (6, 4) well inside the blue one, so blur
        // at the edge does not matter and a mirrored picture would fail.
        EXPECT_TRUE(Near(PixelOf(pic, 1, 1), RGB(255, 0, 0))) << std::hex << PixelOf(pic, 1, 1);
        EXPECT_TRUE(Near(PixelOf(pic, 6, 4), RGB(0, 0, 255))) << std::hex << PixelOf(pic, 6, 4);
        // Rendering releases the picture and zeroes the sizes, so after it the dimensions have to
        // be read from the bitmap, as above, and not from the members.
        EXPECT_EQ(pic.m_pPicture, nullptr);
        EXPECT_EQ(pic.m_nWidth, 0);
        EXPECT_EQ(pic.m_nHeight, 0);
        EXPECT_EQ(pic.m_nDataSize, 0);
    }
    static inline fs::path dir_;
    static inline HMODULE module_ = nullptr;
};

TEST_F(BitmapPicture, EachFormatFromAResourceABufferAndAFile) {
    plat::MessageBoxRecorder boxes;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        CBitmapPicture fromResource;
        // The resource and file loaders go all the way to a bitmap in one call, while the buffer
        // loader stops at the picture and needs RenderToBitmap after it.
        EXPECT_TRUE(fromResource.LoadFromResource(f.resourceId, TypeOf(f.resourceId)));
        ExpectRendered(fromResource, "resource");

        CBitmapPicture fromBuffer;
        Bytes data = FileBytes(f.file);
        EXPECT_TRUE(fromBuffer.LoadFromBuffer(data.data(), static_cast<int>(data.size())));
        ASSERT_NE(fromBuffer.m_pPicture, nullptr);
        EXPECT_EQ(fromBuffer.GetSafeHandle(), nullptr) << "no bitmap before rendering";
        EXPECT_TRUE(fromBuffer.RenderToBitmap());
        ExpectRendered(fromBuffer, "buffer");

        CBitmapPicture fromFile;
        EXPECT_TRUE(fromFile.LoadFromFile((dir_ / f.file).c_str()));
        ExpectRendered(fromFile, "file");
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(BitmapPicture, DamagedEmptyOrUnreadInputMakesNoPicture) {
    plat::MessageBoxRecorder boxes;
    // The buffer loader reports success: its callers look for the picture.
    Bytes damaged = FileBytes("damaged.jpg");
    Bytes truncated = FileBytes("pic.jpg");
    // Twenty bytes keep the real start of a JPEG but cut off its image data, unlike the damaged
    // file, which is wrong from its first byte.
    truncated.resize(20);
    for (Bytes* b : {&damaged, &truncated}) {
        CBitmapPicture pic;
        EXPECT_TRUE(pic.LoadFromBuffer(b->data(), static_cast<int>(b->size())));
        // The return value does not tell whether a picture was made; m_pPicture does.
        // RenderToBitmap called without one returns FALSE.
        EXPECT_EQ(pic.m_pPicture, nullptr);
        EXPECT_FALSE(pic.RenderToBitmap());
    }
    CBitmapPicture empty;
    EXPECT_TRUE(empty.LoadFromBuffer(nullptr, 0));
    EXPECT_EQ(empty.m_pPicture, nullptr);

    // Resources and files that hold no picture of the three kinds fail without a box and
    // leave no bitmap, even where one was held before.
    struct Case {
        UINT id;
        const char* type;
        const char* file;
    } cases[] = {{403, "JPG", "damaged.jpg"}, {404, "PNG", "pic.png"}, {0, nullptr, "empty.gif"}};
    // The last case has no resource, so its null type skips that half and only the file is tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CBitmapPicture pic;
        if (c.type) {
            // A good picture goes in first, so that the failing load has a bitmap to drop. A stale
            // one left behind would pass for the result of the second load.
            ASSERT_TRUE(pic.LoadFromResource(400, "IMAGE"));
            EXPECT_FALSE(pic.LoadFromResource(c.id, c.type));
            EXPECT_EQ(pic.GetSafeHandle(), nullptr);
            EXPECT_EQ(pic.m_nWidth, 0);
        }
        ASSERT_TRUE(pic.LoadFromFile((dir_ / "pic.gif").c_str()));
        EXPECT_FALSE(pic.LoadFromFile((dir_ / c.file).c_str()));
        EXPECT_EQ(pic.GetSafeHandle(), nullptr);
        EXPECT_EQ(pic.m_pPicture, nullptr);
        EXPECT_EQ(pic.m_nHeight, 0);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// Pictures whose bitmap file fills sectors of its own (4,096 bytes and more) and those in
// the short stream give the same bitmap, every pixel in place.
TEST_F(BitmapPicture, LargeAndSmallPicturesRenderEveryPixel) {
    // Widths 5 and 21 give 15 and 231 pixels, under 4,096 bytes even at four bytes each; 64 and
    // 200 give 2,112 and 20,200 pixels, over it at three. Both storage paths are thus taken.
    for (int w : {5, 21, 64, 200}) {
        SCOPED_TRACE(w);
        const int h = w / 2 + 1;
        QImage img(w, h, QImage::Format_RGB32);
        // Each channel follows its own formula, so a shifted row, a flipped picture or swapped
        // channels show up: pixel (2, 1) is 74, 53, 3.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, (x + y) % 256));
        QByteArray file;
        QBuffer buf(&file);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buf, "BMP"));
        CBitmapPicture pic;
        ASSERT_TRUE(pic.LoadFromBuffer(reinterpret_cast<BYTE*>(file.data()),
                                       static_cast<int>(file.size())));
        ASSERT_TRUE(pic.RenderToBitmap());
        BITMAP bm{};
        pic.GetBitmap(&bm);
        ASSERT_EQ(bm.bmWidth, w);
        ASSERT_EQ(bm.bmHeight, h);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap* old = dc.SelectObject(&pic);
        // Bitmaps lose nothing, so the match must be exact here, without the tolerance of Near.
        // Counting gives one failure for a picture instead of one for each pixel.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // QRgb and COLORREF keep red and blue in opposite places, so the value is rebuilt
                // from its channels before it is compared.
                const QRgb c = img.pixel(x, y);
                wrong += dc.GetPixel(x, y) != RGB(qRed(c), qGreen(c), qBlue(c));
            }
        dc.SelectObject(old);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(BitmapPicture, MissingFileShowsTheFileErrorAndMissingResourceTheLookUp) {
    plat::MessageBoxRecorder boxes;
    CBitmapPicture pic;
    const std::string missing = (dir_ / "missing.jpg").string();
    EXPECT_FALSE(pic.LoadFromFile(missing.c_str()));
    // No resource 499 is in the script, so the look-up itself fails and shows a box. Resource 403,
    // which is found but cannot be read as a picture, fails silently.
    EXPECT_FALSE(pic.LoadFromResource(499, "JPG"));
    // Fatal, because the lines below index both calls. They are kept in the order the loads were
    // made: file first, resource second.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, missing + " was not found.");
    EXPECT_EQ(boxes.Calls()[1].text, "FindResource() Failed\t");
    for (const auto& box : boxes.Calls()) {
        EXPECT_EQ(box.caption, "CVozidaveBitmap Error");
        EXPECT_TRUE(box.type & MB_ICONERROR);
    }
    EXPECT_EQ(pic.GetSafeHandle(), nullptr);
    EXPECT_EQ(pic.m_nDataSize, 0);
}

TEST_F(BitmapPicture, FileDialogAsksForAnImageAndLoadsIt) {
    std::vector<plat::FileDialogCall> calls;
    std::optional<std::string> answer = (dir_ / "pic.gif").string();
    plat::SetFileDialogResponder([&](const plat::FileDialogCall& c) {
        calls.push_back(c);
        return answer;
    });
    CBitmapPicture pic;
    EXPECT_TRUE(pic.LoadFromFileDialog());
    ExpectRendered(pic, "chosen file");
    // An empty answer stands for a cancelled dialog. The responder holds answer by reference, so
    // the next call sees the change.
    answer.reset();
    EXPECT_FALSE(pic.LoadFromFileDialog()) << "cancelled";
    // The responder refers to locals of this test and has to be taken out before they go.
    plat::SetFileDialogResponder(nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].save);
    EXPECT_EQ(calls[0].defExt, "jpg");
    EXPECT_EQ(calls[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
    EXPECT_NE(calls[0].filter.find("All Supported Image files"), std::string::npos);
    EXPECT_NE(calls[0].filter.find("CompuServe Graphics Interchange (*.gif)"), std::string::npos);
}

} // namespace
