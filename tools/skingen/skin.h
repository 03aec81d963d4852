// Drawing and writing of the skin images: a small canvas, the BMP and ICO writers and the
// shapes the skins share. Each part of the program draws its own images (skin_*.cpp).
#pragma once
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace skin {

struct Rgb {
    std::uint8_t r, g, b, a = 255;
};

class Canvas {
public:
    Canvas(int w, int h, Rgb fill) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h), fill) {}
    int W() const { return w_; }
    int H() const { return h_; }
    void Set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<std::size_t>(y * w_ + x)] = c;
    }
    Rgb Get(int x, int y) const { return px_[static_cast<std::size_t>(y * w_ + x)]; }
    QImage ToImage() const {
        QImage img(w_, h_, QImage::Format_ARGB32);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const Rgb p = Get(x, y);
                img.setPixel(x, y, qRgba(p.r, p.g, p.b, p.a));
            }
        return img;
    }
    void Fill(int l, int t, int r, int b, Rgb c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                Set(x, y, c);
    }
    void Frame(int l, int t, int r, int b, Rgb c) {
        for (int x = l; x < r; ++x) {
            Set(x, t, c);
            Set(x, b - 1, c);
        }
        for (int y = t; y < b; ++y) {
            Set(l, y, c);
            Set(r - 1, y, c);
        }
    }
    // Vertical gradient from top colour to bottom colour.
    void Gradient(Rgb top, Rgb bottom) {
        for (int y = 0; y < h_; ++y) {
            auto mix = [&](std::uint8_t a, std::uint8_t b) {
                return static_cast<std::uint8_t>(a + (b - a) * y / std::max(1, h_ - 1));
            };
            Fill(0, y, w_, y + 1,
                 {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
        }
    }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

// Writes a canvas as a 24-bit BMP file.
inline bool WriteBmp(const std::string& path, const Canvas& c) {
    return c.ToImage()
        .convertToFormat(QImage::Format_RGB888)
        .save(QString::fromStdString(path), "BMP");
}

// Writes a canvas as an ICO file (one 32-bit image with alpha).
inline bool WriteIco(const std::string& path, const Canvas& c) {
    return c.ToImage().save(QString::fromStdString(path), "ICO");
}

inline const Rgb kClear{0, 0, 0, 0};
inline const Rgb kInk{40, 48, 64};
inline const Rgb kFrame{96, 110, 135};

// Signal bars: 0 (no signal, a cross) to 5.
inline Canvas SignalBitmap(int bars) {
    Canvas c(40, 20, {30, 38, 52});
    for (int i = 0; i < 5; ++i) {
        int h = 4 + i * 3;
        Rgb col = i < bars ? Rgb{120, 220, 120} : Rgb{70, 80, 96};
        c.Fill(4 + i * 7, 18 - h, 9 + i * 7, 18, col);
    }
    if (bars == 0)
        for (int i = 0; i < 10; ++i) {
            c.Set(26 + i, 4 + i, {230, 90, 90});
            c.Set(35 - i, 4 + i, {230, 90, 90});
        }
    return c;
}

// A panel skin: soft gradient, a title band and a frame.
inline Canvas PanelSkin(int w, int h) {
    Canvas c(w, h, {0, 0, 0});
    c.Gradient({232, 238, 246}, {200, 210, 226});
    c.Fill(0, 0, w, 28, {62, 84, 122});
    c.Frame(0, 0, w, h, kFrame);
    return c;
}

// A 16x16 list icon: rounded tile of a colour with a small glyph kind.
inline Canvas ListIcon(Rgb tile, int glyph) {
    Canvas c(16, 16, kClear);
    c.Fill(1, 2, 15, 14, tile);
    c.Fill(2, 1, 14, 15, tile);
    Rgb w{255, 255, 255};
    switch (glyph) {
    case 0: // person
        c.Fill(6, 4, 10, 8, w);
        c.Fill(4, 9, 12, 13, w);
        break;
    case 1: // folder / group
        c.Fill(3, 5, 8, 7, w);
        c.Fill(3, 7, 13, 12, w);
        break;
    case 2: // envelope
        c.Frame(3, 5, 13, 12, w);
        for (int i = 0; i < 5; ++i) {
            c.Set(3 + i, 5 + i, w);
            c.Set(12 - i, 5 + i, w);
        }
        break;
    default: // card
        c.Fill(4, 3, 12, 13, w);
        c.Fill(6, 6, 10, 10, tile);
        break;
    }
    return c;
}

} // namespace skin
