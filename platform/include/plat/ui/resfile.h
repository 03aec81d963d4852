// Resource module file: what the resource compiler (tools/kevrc) writes and LoadLibraryA
// reads. Little-endian binary:
//
//   magic "KEVRES" 0x01 0x00
//   u32 count, then count entries:  name type, name id, u16 language, u32 size, size bytes
//   name:   u8 0 + u16 number   |   u8 1 + str (upper-case)
//   str:    u16 length + bytes (ANSI code page, no terminator)
//
// Data of the kinds the window layer reads (all other types are the raw file or bytes):
//   RT_STRING (6), one entry per string id: the text bytes.
//   RT_DIALOG (5): u32 style, u32 exStyle, i16 x, y, cx, cy (dialog units), str menu,
//     str class, str caption, u16 point size, u16 weight, u8 italic, u8 charset, str face,
//     u16 control count; per control: u32 style, u32 exStyle, i16 x, y, cx, cy, u32 id,
//     str class, str text ("#n" = resource number n).
//   RT_MENU (4): items: u16 count; per item u8 kind (0 command, 1 popup, 2 separator),
//     u32 id, u32 flags (MF_*), str text, and for a popup its items.
//   RT_VERSION (16): u16 fileVersion[4], u16 productVersion[4], u16 count, (str key, str value)*.
//   RT_DLGINIT (240): records of u16 control id, u16 message, u32 length, data bytes; a
//     control id of 0 ends them.
//   RT_BITMAP (2): a BMP file without its 14-byte file header, as on the platform.
//   RT_GROUP_ICON (14) / RT_GROUP_CURSOR (12): the whole .ico / .cur file.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat::res {

inline constexpr char kMagic[8] = {'K', 'E', 'V', 'R', 'E', 'S', 1, 0};

enum : std::uint16_t {
    kCursor = 1,
    kBitmap = 2,
    kIcon = 3,
    kMenu = 4,
    kDialog = 5,
    kString = 6,
    kRcData = 10,
    kGroupCursor = 12,
    kGroupIcon = 14,
    kVersion = 16,
    kDlgInit = 240,
};

struct Name {
    bool isString = false;
    std::uint16_t id = 0;
    std::string str; // upper-case
    bool operator==(const Name& o) const {
        return isString == o.isString && (isString ? str == o.str : id == o.id);
    }
};

struct Entry {
    Name type;
    Name name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

// An entry read in place: its bytes are a view into the module's bytes, which whoever read
// it keeps for as long as the view is used.
struct EntryView {
    Name type;
    Name name;
    std::uint16_t language = 0;
    std::span<const std::uint8_t> data;
};

class Writer {
public:
    void U8(std::uint8_t v) { out.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void I16(int v) { U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    // Throws std::length_error for a text longer than its 16-bit length can say.
    void Str(const std::string& s) {
        if (s.size() > 0xFFFF)
            throw std::length_error("a name or text of " + std::to_string(s.size()) +
                                    " bytes is longer than the 65,535 a module holds");
        U16(static_cast<std::uint16_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    void Bytes(const std::vector<std::uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    void NameOf(const Name& n) {
        U8(n.isString ? 1 : 0);
        if (n.isString)
            Str(n.str);
        else
            U16(n.id);
    }
    std::vector<std::uint8_t> out;
};

// Bounds-checked reader: every read past the end sets ok = false and yields zeros.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool ok = true;
    std::size_t Left() const { return n_ - pos_; }
    std::uint8_t U8() {
        if (pos_ + 1 > n_) return Fail();
        return p_[pos_++];
    }
    std::uint16_t U16() {
        std::uint16_t a = U8();
        std::uint16_t b = U8();
        return static_cast<std::uint16_t>(a | (b << 8));
    }
    std::uint32_t U32() {
        std::uint32_t a = U16();
        std::uint32_t b = U16();
        return a | (b << 16);
    }
    int I16() { return static_cast<std::int16_t>(U16()); }
    std::string Str() {
        std::size_t len = U16();
        if (pos_ + len > n_) {
            Fail();
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len;
        return s;
    }
    std::vector<std::uint8_t> Bytes(std::size_t len) {
        const std::span<const std::uint8_t> v = View(len);
        return {v.begin(), v.end()};
    }
    // The next len bytes in place.
    std::span<const std::uint8_t> View(std::size_t len) {
        if (len > n_ - pos_) {
            Fail();
            return {};
        }
        const std::span<const std::uint8_t> v(p_ + pos_, len);
        pos_ += len;
        return v;
    }
    Name NameOf() {
        Name n;
        n.isString = U8() != 0;
        if (n.isString)
            n.str = Str();
        else
            n.id = U16();
        return n;
    }

private:
    std::uint8_t Fail() {
        ok = false;
        pos_ = n_;
        return 0;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

inline std::vector<std::uint8_t> WriteModule(const std::vector<Entry>& entries) {
    Writer w;
    w.out.insert(w.out.end(), kMagic, kMagic + 8);
    w.U32(static_cast<std::uint32_t>(entries.size()));
    for (auto& e : entries) {
        w.NameOf(e.type);
        w.NameOf(e.name);
        w.U16(e.language);
        w.U32(static_cast<std::uint32_t>(e.data.size()));
        w.Bytes(e.data);
    }
    return w.out;
}

inline bool IsModule(const std::uint8_t* p, std::size_t n) {
    return n >= 8 && std::memcmp(p, kMagic, 8) == 0;
}

// nullopt when the file is not a well-formed module. The entries view the bytes [p, p + n).
inline std::optional<std::vector<EntryView>> ReadModuleViews(const std::uint8_t* p, std::size_t n) {
    if (!IsModule(p, n)) return std::nullopt;
    Reader r(p + 8, n - 8);
    std::uint32_t count = r.U32();
    if (!r.ok || count > r.Left()) return std::nullopt;
    std::vector<EntryView> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryView e;
        e.type = r.NameOf();
        e.name = r.NameOf();
        e.language = r.U16();
        std::uint32_t size = r.U32();
        e.data = r.View(size);
        if (!r.ok) return std::nullopt;
        out.push_back(std::move(e));
    }
    if (r.Left() != 0) return std::nullopt;
    return out;
}

// The same with each entry's bytes copied.
inline std::optional<std::vector<Entry>> ReadModule(const std::uint8_t* p, std::size_t n) {
    auto views = ReadModuleViews(p, n);
    if (!views) return std::nullopt;
    std::vector<Entry> out;
    out.reserve(views->size());
    for (EntryView& v : *views)
        out.push_back(
            {std::move(v.type), std::move(v.name), v.language, {v.data.begin(), v.data.end()}});
    return out;
}

} // namespace plat::res
