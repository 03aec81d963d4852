// Draws the launcher's skin: background, picture buttons (normal and pressed), the logos,
// the modem picture, the File Download pictures, the About picture, the icon and the hand
// cursor. Usage: launcher_skin <output folder>.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <string>

namespace {

// Paints each picture in memory with QPainter and writes it to the folder named on the command
// line, as a BMP through Save or as an ICO image through WriteIco. The logos and the modem are
// painted over a cut-out of the background, so they blend in when the window places them at the
// same coordinates. Those coordinates and the picture sizes match the button rectangles in
// launcher/src/LauncherDlg.cpp, and a change on one side needs the same change on the other. A
// failed write only clears the shared g_ok flag, so the remaining pictures are still attempted and
// main turns the flag into the exit code.
std::string g_dir;
bool g_ok = true;

// The 24-bit conversion drops any alpha channel, so pictures that need transparency go through
// WriteIco instead. The target folder must already exist, since nothing here creates it.
void Save(const QImage& img, const char* name) {
    const QString path = QString::fromStdString(g_dir + "/" + name);
    if (!img.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) g_ok = false;
}

// The size is in pixels, not points, so the text fits its fixed rectangles whatever the screen
// resolution setting is.
QFont Font(int px, bool bold = true) {
    QFont f("DejaVu Sans");
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

const QColor kNavy(22, 48, 92);
const QColor kGold(236, 178, 52);

// 800 x 500; the window shows its top left 416 x 310.
QImage Background() {
    QImage img(800, 500, QImage::Format_RGB32);
    QPainter p(&img);
    // The gradient runs over all 500 rows, so the visible part stops short of the end colour: at
    // row 310 it is 62% of the way, and red has gone from 246 to 215.
    QLinearGradient g(0, 0, 0, 500);
    g.setColorAt(0, QColor(246, 249, 253));
    g.setColorAt(1, QColor(196, 212, 236));
    p.fillRect(img.rect(), g);
    // a band behind the modem picture and a soft arc across the window
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    // Centre and radii, not a rectangle: it covers x 272 to 412 and y 20 to 236, which surrounds
    // the modem picture at 314,40 to 371,215.
    p.drawEllipse(QPointF(342, 128), 70, 108);
    p.setPen(QPen(QColor(150, 176, 214), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half turn. This is the
    // upper half of the ellipse, with its top at y 230.
    p.drawArc(QRectF(-200, 230, 900, 260), 0, 180 * 16);
    p.setPen(QColor(90, 110, 140));
    p.setFont(Font(11, false));
    p.drawText(QRect(11, 284, 210, 18), Qt::AlignLeft | Qt::AlignVCenter,
               "CDMA 1x USB Modem  QLM-8620");
    return img;
}

// A picture button: rounded tile with an emblem and its caption; pressed is darker and
// shifted by one pixel.
QImage Button(int w, int h, const QString& caption, int glyph, bool pressed) {
    QImage img(w, h, QImage::Format_RGB32);
    // The corners outside the rounded tile keep this flat colour; unlike the logos, the buttons do
    // not start from the background.
    img.fill(QColor(236, 242, 250));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int o = pressed ? 1 : 0;
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, pressed ? QColor(40, 76, 136) : QColor(70, 118, 190));
    g.setColorAt(1, pressed ? QColor(18, 40, 82) : QColor(28, 60, 116));
    p.setPen(QPen(QColor(14, 30, 64), 1));
    p.setBrush(g);
    // The half pixel puts the 1-pixel outline on pixel centres, which keeps it sharp under
    // antialiasing. Taking 2 off the size leaves room for the pressed shift: at width 260 the tile
    // spans 0.5 to 258.5, or 1.5 to 259.5 when pressed.
    p.drawRoundedRect(QRectF(0.5 + o, 0.5 + o, w - 2.0, h - 2.0), 9, 9);
    // emblem
    const QRectF e(10 + o, (h - 30) / 2.0 + o, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawEllipse(e);
    p.setPen(QPen(kNavy, 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = e.center();
    if (glyph == 0) { // arrow down onto a tray: install
        p.drawLine(c + QPointF(0, -9), c + QPointF(0, 6));
        p.drawLine(c + QPointF(-6, 0), c + QPointF(0, 6));
        p.drawLine(c + QPointF(6, 0), c + QPointF(0, 6));
        p.drawLine(c + QPointF(-9, 10), c + QPointF(9, 10));
    } else { // a page
        p.setPen(QPen(kNavy, 2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(c.x() - 7, c.y() - 10, 14, 20));
        // Glyph 1 steps by 5 and gets three text lines at -5, 0 and 5; any other non-zero glyph
        // steps by 10 and gets two, at -5 and 5.
        for (int i = -5; i <= 5; i += glyph == 1 ? 5 : 10)
            p.drawLine(QPointF(c.x() - 4, c.y() + i), QPointF(c.x() + 4, c.y() + i));
    }
    p.setPen(Qt::white);
    p.setFont(Font(18));
    // The caption starts 12 pixels right of the emblem, which ends at x 40, and moves with it when
    // pressed.
    p.drawText(QRect(52 + o, o, w - 60, h), Qt::AlignLeft | Qt::AlignVCenter, caption);
    return img;
}

// The logos and the modem picture sit on the background: each starts from the part of the
// background it covers.
QImage BackgroundPart(int x, int y, int w, int h) {
    // Paints the whole background again for each call, which guarantees the same pixels as
    // back.bmp. The arguments must be the position and size of the control that shows the picture.
    return Background().copy(x, y, w, h).convertToFormat(QImage::Format_RGB32);
}

QImage MakerLogo() {
    QImage img = BackgroundPart(11, 8, 124, 30);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kNavy);
    p.setPen(Qt::NoPen);
    QPainterPath v;
    // The first three points are the outer edge of the V and the last three its inner notch, so
    // one filled path gives both strokes.
    v.moveTo(2, 4);
    v.lineTo(12, 26);
    v.lineTo(22, 4);
    v.lineTo(16, 4);
    v.lineTo(12, 15);
    v.lineTo(8, 4);
    v.closeSubpath();
    p.drawPath(v);
    p.setPen(kNavy);
    p.setFont(Font(17));
    p.drawText(QRect(26, 0, 98, 30), Qt::AlignLeft | Qt::AlignVCenter, "VELTRA");
    return img;
}

QImage CarrierLogo() {
    QImage img = BackgroundPart(226, 216, 180, 62);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kGold, 10));
    p.setBrush(Qt::NoBrush);
    // The 10-pixel pen is centred on the outline, so the 30-pixel circle becomes a ring 40 pixels
    // across with a 20-pixel hole.
    p.drawEllipse(QRectF(13, 16, 30, 30));
    p.setPen(kNavy);
    p.setFont(Font(20));
    p.drawText(QRect(56, 6, 120, 30), Qt::AlignLeft | Qt::AlignVCenter, "KIRO");
    p.setFont(Font(12, false));
    p.drawText(QRect(56, 32, 120, 22), Qt::AlignLeft | Qt::AlignVCenter, "mobile data");
    return img;
}

QImage ModemPicture() {
    QImage img = BackgroundPart(314, 40, 57, 175);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // the USB plug
    p.setPen(QPen(QColor(120, 120, 128), 1));
    p.setBrush(QColor(196, 198, 204));
    p.drawRect(QRectF(19.5, 4.5, 18, 26));
    p.setBrush(QColor(90, 92, 100));
    p.drawRect(QRectF(23.5, 10.5, 4, 6));
    p.drawRect(QRectF(30.5, 10.5, 4, 6));
    // the body
    QLinearGradient g(0, 0, 57, 0);
    g.setColorAt(0, QColor(40, 44, 54));
    g.setColorAt(0.5, QColor(92, 98, 116));
    g.setColorAt(1, QColor(34, 38, 48));
    p.setBrush(g);
    p.setPen(QPen(QColor(20, 22, 28), 1));
    p.drawRoundedRect(QRectF(6.5, 30.5, 44, 138), 12, 12);
    p.setBrush(QColor(80, 200, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(24, 50, 9, 9));
    p.setPen(QColor(220, 224, 232));
    p.setFont(Font(10));
    p.save();
    // After the move and the quarter turn, text runs upwards from y 150. Its 90-pixel box ends at
    // y 60, just under the green light, which ends at y 59. The saved state undoes both
    // transforms.
    p.translate(33, 150);
    p.rotate(-90);
    p.drawText(QRect(0, -8, 90, 16), Qt::AlignLeft | Qt::AlignVCenter, "QLM-8620");
    p.restore();
    return img;
}

QImage ReaderButton() {
    QImage img(112, 33, QImage::Format_RGB32);
    img.fill(QColor(236, 233, 216));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(178, 34, 34));
    p.drawRoundedRect(QRectF(3, 3, 27, 27), 5, 5);
    p.setPen(QPen(Qt::white, 2));
    // Three strokes form a letter A: two legs meeting at 16,9 and a crossbar at y 18.
    p.drawLine(QPointF(10, 22), QPointF(16, 9));
    p.drawLine(QPointF(16, 9), QPointF(23, 22));
    p.drawLine(QPointF(12, 18), QPointF(21, 18));
    p.setPen(QColor(40, 40, 40));
    p.setFont(Font(11));
    p.drawText(QRect(34, 0, 78, 33), Qt::AlignLeft | Qt::AlignVCenter, "PDF Reader");
    return img;
}

QImage DocumentPicture() {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(QColor(236, 233, 216));
    QPainter p(&img);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(6, 2, 20, 27);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(178, 34, 34));
    p.drawRect(9, 18, 14, 8);
    p.setPen(Qt::white);
    p.setFont(Font(7));
    p.drawText(QRect(9, 18, 14, 8), Qt::AlignCenter, "PDF");
    p.setPen(QColor(150, 150, 150));
    // Draws lines at y 6, 9, 12 and 15, all above the red label that starts at 18.
    for (int y = 6; y < 16; y += 3)
        p.drawLine(9, y, 22, y);
    return img;
}

QImage AboutPicture() {
    QImage img(48, 48, QImage::Format_RGB32);
    img.fill(QColor(236, 233, 216));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawEllipse(QRectF(2, 2, 44, 44));
    p.setBrush(kGold);
    p.drawEllipse(QRectF(12, 12, 24, 24));
    return img;
}

// 32x32 icons and cursors as ICO files (32-bit with an AND mask).
bool WriteIco(const std::string& path, const QImage& src) {
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    std::string f;
    // Both helpers write the low byte first, as the format requires, whatever the byte order of
    // the machine running the tool.
    auto put16 = [&](int v) {
        f += static_cast<char>(v & 0xFF);
        f += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](unsigned v) {
        put16(static_cast<int>(v & 0xFFFF));
        put16(static_cast<int>(v >> 16));
    };
    // Mask rows hold one bit per pixel and are padded to 4 bytes. For 32 x 32 a row is 4 bytes, so
    // the image data is 40 + 4096 + 128 = 4264 bytes.
    const int maskRow = ((w + 31) / 32) * 4;
    const unsigned bytes = 40 + static_cast<unsigned>(w * h * 4 + maskRow * h);
    put16(0);
    put16(1);
    put16(1);
    f += static_cast<char>(w);
    f += static_cast<char>(h);
    f += '\0';
    f += '\0';
    put16(1);
    put16(32);
    put32(bytes);
    // Offset of the image data: the 6-byte file header plus one 16-byte directory entry.
    put32(22);
    put32(40);
    put32(static_cast<unsigned>(w));
    // The height is doubled because the bitmap header counts the colour rows and the mask rows
    // together.
    put32(static_cast<unsigned>(h * 2));
    put16(1);
    put16(32);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // Rows are stored bottom first. A pixel is 0xAARRGGBB, so writing it low byte first gives
    // blue, green, red, alpha.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            put32(img.pixel(x, y));
    // A mask bit is set only for fully transparent pixels; half-transparent edges rely on their
    // alpha. The leftmost pixel is the highest bit: x 10 sets 0x20 in byte 1.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(maskRow), '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(img.pixel(x, y)) == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        f += row;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    // fclose runs even after a short write, so the file is always closed, and its result counts
    // because buffered data may fail only there.
    return std::fclose(out) == 0 && ok;
}

QImage AppIcon() {
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before painting; this also leaves
    // the corners transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(kGold);
    p.drawEllipse(QRectF(8, 8, 16, 16));
    return img;
}

QImage HandCursor() {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    hand.addRoundedRect(QRectF(6, 1, 5, 16), 2.5, 2.5);
    hand.addRoundedRect(QRectF(6, 11, 16, 14), 4, 4);
    hand.addRoundedRect(QRectF(11, 8, 4, 9), 2, 2);
    hand.addRoundedRect(QRectF(15, 9, 4, 8), 2, 2);
    hand.addRoundedRect(QRectF(19, 10, 4, 8), 2, 2);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    // Merging the five overlapping shapes into one outline keeps the pen from drawing their edges
    // inside the hand.
    p.drawPath(hand.simplified());
    return img;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launcher_skin <folder>\n");
        return 2;
    }
    // Qt needs the application object before any text is drawn, so it must precede the first
    // picture.
    QGuiApplication app(argc, argv);
    g_dir = argv[1];
    Save(Background(), "back.bmp");
    Save(Button(260, 47, "Installation", 0, false), "install.bmp");
    Save(Button(260, 47, "Installation", 0, true), "install_p.bmp");
    Save(Button(260, 47, "User Manual", 1, false), "manual.bmp");
    Save(Button(260, 47, "User Manual", 1, true), "manual_p.bmp");
    Save(Button(260, 56, "Quick Guide", 2, false), "guide.bmp");
    Save(Button(260, 56, "Quick Guide", 2, true), "guide_p.bmp");
    Save(MakerLogo(), "maker.bmp");
    Save(ModemPicture(), "modem.bmp");
    Save(CarrierLogo(), "carrier.bmp");
    Save(ReaderButton(), "reader.bmp");
    Save(DocumentPicture(), "document.bmp");
    Save(AboutPicture(), "about.bmp");
    // The write stands left of && so that it still runs when an earlier picture failed.
    g_ok = WriteIco(g_dir + "/launcher.ico", AppIcon()) && g_ok;
    g_ok = WriteIco(g_dir + "/hand.cur", HandCursor()) && g_ok;
    return g_ok ? 0 : 1;
}
