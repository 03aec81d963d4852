// File version information from the version resources the resource compiler writes: in a
// resource module, in the module "<file>.kres" beside a program, or in the section ".kevres"
// of a driver image.
//
// The block: u32 size, "KVER", VS_FIXEDFILEINFO, then the text values as pairs of
// zero-terminated name and value, ended by an empty name.
#include "plat/ui/version_info.h"

#include "plat/errors.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/ui/resfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace res = plat::res;

// Turns a version resource into one flat block that callers copy into their own buffer and then
// search. VersionBlock finds the resource, reads its numbers and text pairs and lays them out; the
// size call and the copy call each run it anew, so the file is read both times. VerQueryValueA
// works on the caller's copy alone and hands out pointers into it, which are good only as long as
// that buffer is. When VersionBlock finds nothing usable, callers see zero or FALSE and the last
// error is set.
constexpr char kBlockMagic[4] = {'K', 'V', 'E', 'R'};
constexpr std::size_t kFixedAt = 8;
constexpr std::size_t kValuesAt = kFixedAt + sizeof(VS_FIXEDFILEINFO);

std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

// The resource module an ELF image (64-bit, little-endian) carries in its section ".kevres".
std::optional<std::vector<std::uint8_t>> ImageResources(const std::vector<std::uint8_t>& f) {
    static constexpr char kElf[4] = {0x7f, 'E', 'L', 'F'};
    // A 64-bit ELF header is 64 bytes long, so the header reads below stay inside the file. Byte 4
    // is the class, 2 for 64-bit, and byte 5 the byte order, 1 for little-endian.
    if (f.size() < 64 || std::memcmp(f.data(), kElf, 4) != 0 || f[4] != 2 || f[5] != 1)
        return std::nullopt;
    auto fits = [&](std::uint64_t at, std::uint64_t n) {
        // Subtracting from the size, rather than adding at and n, keeps a huge value from wrapping
        // round and passing the check.
        return at <= f.size() && n <= f.size() - at;
    };
    auto le = [&](std::uint64_t at, int bytes) {
        std::uint64_t v = 0;
        // Goes from the last byte to the first, so the bytes 34 12 give 0x1234. It checks no
        // bounds itself; the range must have been checked before.
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | f[at + static_cast<std::uint64_t>(i)];
        return v;
    };
    // Where the section headers start, the size of one, how many there are, and the index of the
    // one that holds the section names.
    const std::uint64_t shoff = le(0x28, 8), entsize = le(0x3A, 2), count = le(0x3C, 2),
                        names = le(0x3E, 2);
    // Entries of at least 64 bytes cover every header field read below. Both factors come from
    // 16-bit fields, so their product cannot overflow 64 bits.
    if (entsize < 64 || names >= count || !fits(shoff, count * entsize)) return std::nullopt;
    const std::uint64_t namesAt = le(shoff + names * entsize + 0x18, 8);
    const std::uint64_t namesSize = le(shoff + names * entsize + 0x20, 8);
    if (!fits(namesAt, namesSize)) return std::nullopt;
    static constexpr char kSection[] = ".kevres";
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t sh = shoff + i * entsize;
        const std::uint64_t name = le(sh, 4), at = le(sh + 0x18, 8), size = le(sh + 0x20, 8);
        // The size of kSection includes its closing zero, so eight bytes are compared and a longer
        // name such as ".kevres2" does not match.
        if (name >= namesSize || namesSize - name < sizeof kSection ||
            std::memcmp(f.data() + namesAt + name, kSection, sizeof kSection) != 0)
            continue;
        if (!fits(at, size)) return std::nullopt;
        return std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(at),
                                         f.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return std::nullopt;
}

// The version block of a file; nullopt with the last error set when there is none.
std::optional<std::vector<std::uint8_t>> VersionBlock(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    const std::string path = plat::ToHostPath(fileName);
    auto bytes = ReadFile(path);
    if (!bytes) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    // A program carries its resources in the module beside it, a driver image in a section.
    if (!res::IsModule(bytes->data(), bytes->size())) {
        auto beside = ReadFile(path + ".kres");
        // A file that can be read beside the program wins even if it turns out to hold no version;
        // the section is tried only when there is no such file.
        bytes = beside ? std::move(beside) : ImageResources(*bytes);
    }
    std::optional<std::vector<res::Entry>> entries;
    if (bytes) entries = res::ReadModule(bytes->data(), bytes->size());
    const res::Entry* version = nullptr;
    if (entries)
        for (const res::Entry& e : *entries)
            if (!e.type.isString && e.type.id == res::kVersion) {
                // This points into entries, which must stay unchanged until the data has been
                // read. The first version resource is the one used.
                version = &e;
                break;
            }
    if (!version) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    res::Reader r(version->data.data(), version->data.size());
    WORD fv[4], pv[4];
    for (WORD& w : fv)
        w = r.U16();
    for (WORD& w : pv)
        w = r.U16();
    const std::uint16_t count = r.U16();
    std::vector<std::pair<std::string, std::string>> values;
    // The count comes from the file, so the loop also ends once the reader fails; the check after
    // it then drops the pairs read so far.
    for (std::uint16_t i = 0; i < count && r.ok; ++i) {
        std::string key = r.Str();
        std::string value = r.Str();
        values.emplace_back(std::move(key), std::move(value));
    }
    if (!r.ok) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return std::nullopt;
    }
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = (DWORD{fv[0]} << 16) | fv[1];
    fixed.dwFileVersionLS = (DWORD{fv[2]} << 16) | fv[3];
    fixed.dwProductVersionMS = (DWORD{pv[0]} << 16) | pv[1];
    fixed.dwProductVersionLS = (DWORD{pv[2]} << 16) | pv[3];
    std::vector<std::uint8_t> block(kValuesAt);
    std::memcpy(block.data() + 4, kBlockMagic, 4);
    std::memcpy(block.data() + kFixedAt, &fixed, sizeof fixed);
    for (auto& [key, value] : values) {
        // A text cut at its first zero keeps the block readable.
        block.insert(block.end(), key.c_str(), key.c_str() + std::strlen(key.c_str()) + 1);
        block.insert(block.end(), value.c_str(), value.c_str() + std::strlen(value.c_str()) + 1);
    }
    block.push_back(0);
    // Taken after the closing zero is added, so the size covers the whole block; its four bytes at
    // the front were left free until now.
    const auto size = static_cast<DWORD>(block.size());
    std::memcpy(block.data(), &size, 4);
    return block;
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one text has ended here, so they are equal only if both have: "ab" and "abc"
    // differ.
    return *a == *b;
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    auto block = VersionBlock(fileName);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD len, LPVOID data) {
    if (!data || len == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto block = VersionBlock(fileName);
    if (!block) return FALSE;
    // A short buffer takes what fits, with the size saying so.
    const std::size_t n = std::min<std::size_t>(len, block->size());
    std::memcpy(data, block->data(), n);
    if (n >= 4) {
        // A block of 300 bytes copied into 100 says 100, which keeps the search in VerQueryValueA
        // inside the copy. Under four bytes there is no room for a size.
        const auto size = static_cast<DWORD>(n);
        std::memcpy(data, &size, 4);
    }
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len) {
    if (!block || !subBlock || !buffer || !len) return FALSE;
    const auto* b = static_cast<const std::uint8_t*>(block);
    DWORD size = 0;
    std::memcpy(&size, b, 4);
    // A copy cut off within the fixed part is refused here, before anything past the size is read.
    if (size < kValuesAt || std::memcmp(b + 4, kBlockMagic, 4) != 0) return FALSE;
    const std::string sub = subBlock;
    if (sub == "\\" || sub.empty()) {
        *buffer = const_cast<std::uint8_t*>(b + kFixedAt);
        *len = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    // "\StringFileInfo\<block>\<name>"
    const std::string prefix = "\\StringFileInfo\\";
    if (sub.size() <= prefix.size() ||
        !EqualNoCase(sub.substr(0, prefix.size()).c_str(), prefix.c_str()))
        return FALSE;
    // The block name between the two backslashes is not compared, so a query for any language gets
    // the same values.
    const std::size_t slash = sub.find('\\', prefix.size());
    if (slash == std::string::npos) return FALSE;
    const std::string name = sub.substr(slash + 1);
    std::size_t at = kValuesAt;
    while (at < size && b[at] != 0) {
        const char* key = reinterpret_cast<const char*>(b + at);
        const std::size_t keyLen = ::strnlen(key, size - at);
        // A cut copy can end anywhere, so the name's closing zero must lie inside the block with
        // at least one byte after it for the value.
        if (at + keyLen + 1 >= size) return FALSE;
        const char* value = key + keyLen + 1;
        const std::size_t valueLen = ::strnlen(value, size - (at + keyLen + 1));
        if (at + keyLen + 1 + valueLen >= size) return FALSE;
        // The length given back counts the closing zero: the value "1.0" reports 4.
        if (EqualNoCase(key, name.c_str())) {
            *buffer = const_cast<char*>(value);
            *len = static_cast<UINT>(valueLen + 1);
            return TRUE;
        }
        // Steps over both texts and their zeros: name "A" with value "1.0" takes 2 + 4 bytes, so
        // the next pair starts 6 further on.
        at += keyLen + 1 + valueLen + 1;
    }
    return FALSE;
}
