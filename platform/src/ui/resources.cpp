// Modules (resource module files and shared objects) and loading their resources; the
// handle tables of GDI objects and menus.
#include "platform/src/ui/gdi_internal.h"

#include "plat/classlib.h"
#include "plat/setupapi.h"
#include "plat/ui/controls.h"
#include "plat/ui/device_change.h"
#include "plat/ui/resfile.h"
#include "plat/ui/resources.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QStyle>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <span>
#include <tuple>

namespace fs = std::filesystem;

namespace plat::ui {

namespace {

// A file mapped read-only and private, whole; unmapped with the object.
class MappedFile {
public:
    // Every failure leaves a null base and size 0 rather than throwing. The mapping outlives the
    // descriptor, which is closed in either case.
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        // An empty file cannot be mapped, and things other than regular files have no dependable
        // size.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                             fd, 0);
            if (p != MAP_FAILED) {
                base_ = static_cast<const std::uint8_t*>(p);
                size_ = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (base_) ::munmap(const_cast<std::uint8_t*>(base_), size_);
    }
    // A copy would unmap the same range twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

// One of three kinds: a resource module (file and entries), a shared object (dl) or a system
// library (exports). GetProcAddress and the resource lookups tell them apart by these fields.
struct Module {
    std::string path;
    bool isResource = false;
    // A resource module's file, mapped; its entries view it.
    std::unique_ptr<MappedFile> file;
    // The address of an element serves as HRSRC and as cache key, so the vector must not change
    // once the module is loaded.
    std::vector<res::EntryView> entries;
    void* dl = nullptr;
    // Points into a table that outlives the module; LoadLibraryA compares this pointer to see that
    // a library is already loaded.
    const std::map<std::string, FARPROC>* exports = nullptr; // a system library of this layer
    // Counts loads of the same module; changed only under the table's mutex.
    int refs = 1;
    // Pictures decoded from the entries (by entry and size), the most recently asked for
    // first, kept up to kDecodedPictureBudget bytes: its bytes never change, and a copy of a
    // QImage shares the pixels until it is drawn on. Dialogs load the same bitmaps and
    // icons each time they open (or paint); the skin of every dialog together is several
    // times the budget.
    std::mutex picturesMu;
    using PictureKey = std::tuple<const res::EntryView*, int, int>;
    std::list<std::pair<PictureKey, QImage>> pictures;
    // List iterators stay valid while other pictures come, go or move, which is what lets the
    // index keep them.
    std::map<PictureKey, std::list<std::pair<PictureKey, QImage>>::iterator> pictureIndex;
    // The sum of the listed images' sizes; it must change together with the list.
    std::size_t pictureBytes = 0;
    // Icons handed out by LoadIconA, one shared handle per icon (under picturesMu); they
    // go with the module.
    std::map<const res::EntryView*, HICON> sharedIcons;
};

// "name" or "dir/NAME.DLL" as "name.dll".
std::string LibraryFileName(const std::string& fileName) {
    // Without a slash, find_last_of gives npos and npos + 1 is 0, so the whole name is kept.
    // Backslashes are not understood here; LoadLibraryA converts them first.
    std::string base = fileName.substr(fileName.find_last_of('/') + 1);
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // "SetupAPI" becomes "setupapi.dll", while a name with a dot keeps its extension.
    if (base.find('.') == std::string::npos) base += ".dll";
    return base;
}

// System libraries of the platform's other parts (plat::RegisterSystemLibrary).
struct LibraryRegistry {
    std::mutex mu;
    std::map<std::string, std::map<std::string, FARPROC>> libraries;
};
LibraryRegistry& RegisteredLibraries() {
    // Made at the first call, so a registration works however early in start-up it comes.
    static LibraryRegistry r;
    return r;
}

// System libraries that programs load by name to look up an entry point: this layer's own
// functions stand behind them.
const std::map<std::string, FARPROC>* SystemLibraryExports(const std::string& fileName) {
    static const std::map<std::string, std::map<std::string, FARPROC>> libraries = {
        {"user32.dll",
         {{"RegisterDeviceNotificationA", reinterpret_cast<FARPROC>(&RegisterDeviceNotificationA)},
          {"UnregisterDeviceNotification",
           reinterpret_cast<FARPROC>(&UnregisterDeviceNotification)}}},
        {"cfgmgr32.dll",
         {{"CM_Locate_DevNodeA", reinterpret_cast<FARPROC>(&CM_Locate_DevNodeA)},
          {"CM_Get_Child", reinterpret_cast<FARPROC>(&CM_Get_Child)},
          {"CM_Get_Sibling", reinterpret_cast<FARPROC>(&CM_Get_Sibling)},
          {"CM_Request_Device_EjectA", reinterpret_cast<FARPROC>(&CM_Request_Device_EjectA)},
          {"CM_Disable_DevNode", reinterpret_cast<FARPROC>(&CM_Disable_DevNode)},
          {"CM_Enable_DevNode", reinterpret_cast<FARPROC>(&CM_Enable_DevNode)},
          {"CM_Query_Remove_SubTree", reinterpret_cast<FARPROC>(&CM_Query_Remove_SubTree)},
          {"CM_Remove_SubTree", reinterpret_cast<FARPROC>(&CM_Remove_SubTree)},
          {"CM_Reenumerate_DevNode", reinterpret_cast<FARPROC>(&CM_Reenumerate_DevNode)},
          {"CM_Set_DevNode_Problem", reinterpret_cast<FARPROC>(&CM_Set_DevNode_Problem)},
          {"CM_Get_DevNode_Status", reinterpret_cast<FARPROC>(&CM_Get_DevNode_Status)},
          {"CM_Get_DevNode_StatusEx", reinterpret_cast<FARPROC>(&CM_Get_DevNode_StatusEx)}}},
        {"setupapi.dll",
         {{"SetupDiGetClassDevsA", reinterpret_cast<FARPROC>(&SetupDiGetClassDevsA)},
          {"SetupDiEnumDeviceInfo", reinterpret_cast<FARPROC>(&SetupDiEnumDeviceInfo)},
          {"SetupDiDestroyDeviceInfoList",
           reinterpret_cast<FARPROC>(&SetupDiDestroyDeviceInfoList)},
          {"SetupDiGetDeviceRegistryPropertyA",
           reinterpret_cast<FARPROC>(&SetupDiGetDeviceRegistryPropertyA)},
          {"SetupDiGetDeviceInstanceIdA", reinterpret_cast<FARPROC>(&SetupDiGetDeviceInstanceIdA)},
          {"SetupDiCallClassInstaller", reinterpret_cast<FARPROC>(&SetupDiCallClassInstaller)},
          {"SetupCopyOEMInfA", reinterpret_cast<FARPROC>(&SetupCopyOEMInfA)}}},
    };
    std::string base = LibraryFileName(fileName);
    auto it = libraries.find(base);
    // The built-in tables come first: a library registered under one of their names is not
    // reached.
    if (it != libraries.end()) return &it->second;
    auto& more = RegisteredLibraries();
    std::lock_guard lk(more.mu);
    auto reg = more.libraries.find(base);
    // The pointer is used after the lock is gone. Map nodes do not move, so adding other libraries
    // leaves it valid.
    return reg == more.libraries.end() ? nullptr : &reg->second;
}

// Module handles are numbers given out here, not load addresses, so they mean something only
// through this table.
struct ModTable {
    std::mutex mu;
    std::map<HMODULE, std::shared_ptr<Module>> mods;
    std::uintptr_t next = 0x50000000;
    // This handle is not in mods: ModuleOf treats it apart, and FreeLibrary refuses it.
    HMODULE program = reinterpret_cast<HMODULE>(0x40000000);
    std::shared_ptr<Module> programRes; // loaded on first use
    // Set before the attempt, so that a missing resource file is not looked for again at every
    // lookup.
    bool programTried = false;
    std::string programResPath;
    // Null stands for the program itself.
    HINSTANCE resourceHandle = nullptr;
};
ModTable& M() {
    // Never destroyed, so that module functions still work while the process is shutting down.
    static auto* t = new ModTable;
    return *t;
}

// A resource module read in place: the file mapped and its entries viewing it; null when
// the file is missing or no well-formed module.
std::shared_ptr<Module> MapResourceModule(const std::string& path) {
    auto file = std::make_unique<MappedFile>(path);
    auto entries = res::ReadModuleViews(file->data(), file->size());
    if (!entries) return nullptr;
    auto m = std::make_shared<Module>();
    m->path = path;
    m->isResource = true;
    // Moving the owner does not move the mapping, so the views just read stay valid.
    m->file = std::move(file);
    m->entries = std::move(*entries);
    return m;
}

std::string ProgramDir() {
    // Taken from the running executable and not the working directory, which is only the fallback.
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

// Finds a module by handle; null and the program's handle both mean the program, whose resources
// are mapped on first use under the lock. The shared pointer returned keeps a module alive for the
// caller even if another thread frees it.
std::shared_ptr<Module> ModuleOf(HMODULE h) {
    auto& t = M();
    std::lock_guard lk(t.mu);
    if (!h || h == t.program) {
        if (!t.programTried) {
            t.programTried = true;
            std::string path = t.programResPath;
            if (path.empty()) {
                std::error_code ec;
                auto exe = fs::read_symlink("/proc/self/exe", ec);
                // By default the resources lie beside the executable: "/opt/app/tool" has
                // "/opt/app/tool.kres".
                if (!ec) path = exe.string() + ".kres";
            }
            t.programRes = MapResourceModule(path);
        }
        return t.programRes;
    }
    auto it = t.mods.find(h);
    return it == t.mods.end() ? nullptr : it->second;
}

// Brings the three ways to name a resource to one form: a number passed as a pointer, "#300" as id
// 300, or text in upper case. The pointer may be followed only after the number case is ruled out.
res::Name NameOf(LPCSTR s) {
    res::Name n;
    if (IS_INTRESOURCE(s)) {
        n.id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(s));
        return n;
    }
    if (s[0] == '#') {
        n.id = static_cast<std::uint16_t>(std::atoi(s + 1));
        return n;
    }
    n.isString = true;
    n.str = s;
    for (auto& c : n.str)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

// The first entry that matches wins, and text is compared exactly after NameOf has raised it to
// upper case. The result lives as long as the module.
const res::EntryView* FindEntryIn(const Module* m, LPCSTR name, LPCSTR type) {
    if (!m || !m->isResource || !name || !type) return nullptr;
    res::Name n = NameOf(name), t = NameOf(type);
    for (auto& e : m->entries)
        if (e.type == t && e.name == n) return &e;
    return nullptr;
}
// The reference to the module ends on return, so the entry is valid only while the module stays
// loaded.
const res::EntryView* FindEntry(HMODULE module, LPCSTR name, LPCSTR type) {
    return FindEntryIn(ModuleOf(module).get(), name, type);
}

// A bitmap resource is a BMP without its file header: put one back for the decoder.
QImage DecodeDib(std::span<const std::uint8_t> d) {
    // With 40 bytes present, all the fixed header offsets read below lie inside the data.
    if (d.size() < 40) return {};
    // Put together byte by byte, low byte first, so alignment does not matter.
    auto u32 = [&](size_t o) {
        return static_cast<std::uint32_t>(d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) |
                                          (static_cast<std::uint32_t>(d[o + 3]) << 24));
    };
    std::uint32_t hdr = u32(0);
    if (hdr < 12 || hdr > d.size()) return {};
    // The old 12-byte header has its bit count at offset 10 and palette entries of 3 bytes; from
    // 40 bytes on it is at 14, with entries of 4 bytes.
    std::uint32_t bits = hdr >= 40 ? (d[14] | (d[15] << 8)) : (d[10] | (d[11] << 8));
    std::uint32_t used = hdr >= 40 ? u32(32) : 0;
    std::uint32_t compression = hdr >= 40 ? u32(16) : 0;
    std::uint32_t palette = used ? used : (bits <= 8 ? (1u << bits) : 0);
    // Where the pixels start in the rebuilt file. For 8 bits, a 40-byte header and no colour count
    // it is 14 + 40 + 256 * 4 = 1078; for 24 bits without a palette, 54. The three colour masks
    // add 12 bytes only behind a 40-byte header, since longer ones contain them.
    std::uint32_t offset =
        14 + hdr + palette * (hdr >= 40 ? 4 : 3) + ((hdr == 40 && compression == 3) ? 12 : 0);
    QByteArray file;
    file.reserve(static_cast<qsizetype>(d.size() + 14));
    std::uint32_t size = static_cast<std::uint32_t>(d.size() + 14);
    // The 14 bytes of the file header: "BM", then file size, a reserved zero and pixel offset,
    // each written low byte first.
    file.append("BM");
    for (std::uint32_t v : {size, 0u, offset})
        for (int i = 0; i < 4; ++i)
            file.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    file.append(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
    QImage img;
    img.loadFromData(file, "BMP");
    return img;
}

// Reads a count, then for each item its kind, id, flags and text; the items of a submenu follow
// their parent at once. Data that runs out clears r.ok and ends the loops at every level. The menu
// is registered even then, so the caller must check r.ok and delete it.
HMENU BuildMenu(res::Reader& r, bool popup, int depth) {
    auto m = std::make_shared<MenuObj>();
    m->popup = popup;
    std::uint16_t count = r.U16();
    for (std::uint16_t i = 0; i < count && r.ok && depth < 16; ++i) {
        MenuItem it;
        std::uint8_t kind = r.U8();
        it.id = r.U32();
        it.flags = r.U32();
        it.text = r.Str();
        if (kind == 1) {
            it.flags |= MF_POPUP;
            // The reader moves on past the whole submenu, so the next item is read from the right
            // place.
            it.sub = BuildMenu(r, true, depth + 1);
        }
        if (kind == 2) it.flags |= MF_SEPARATOR;
        m->items.push_back(std::move(it));
    }
    return NewMenu(m);
}

// Maps the platform's numbers for its standard cursors; an unknown one gives the arrow.
Qt::CursorShape ShapeOf(WORD id) {
    switch (id) {
    case 32513:
        return Qt::IBeamCursor;
    case 32514:
        return Qt::WaitCursor;
    case 32515:
        return Qt::CrossCursor;
    case 32516:
        return Qt::UpArrowCursor;
    case 32642:
        return Qt::SizeFDiagCursor;
    case 32643:
        return Qt::SizeBDiagCursor;
    case 32644:
        return Qt::SizeHorCursor;
    case 32645:
        return Qt::SizeVerCursor;
    case 32646:
        return Qt::SizeAllCursor;
    case 32648:
        return Qt::ForbiddenCursor;
    case 32649:
        return Qt::PointingHandCursor;
    case 32650:
        return Qt::BusyCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// ---- handle tables ----
struct Handles {
    // Covers both tables and is not recursive: none of the handle functions may be called while it
    // is held.
    std::mutex mu;
    std::map<std::uintptr_t, std::shared_ptr<GdiObj>> gdi;
    std::map<std::uintptr_t, std::shared_ptr<MenuObj>> menus;
    // Handle numbers only go up and are not given out again, so a stale handle finds nothing
    // instead of a newer object.
    std::uintptr_t nextGdi = 0x60000000;
    std::uintptr_t nextMenu = 0x70000000;
};
Handles& H() {
    // Left alive to the end of the process, like the module table.
    static auto* h = new Handles;
    return *h;
}

} // namespace

HGDIOBJ NewGdi(std::shared_ptr<GdiObj> obj) {
    auto& h = H();
    std::lock_guard lk(h.mu);
    std::uintptr_t v = h.nextGdi;
    h.nextGdi += 8;
    h.gdi[v] = std::move(obj);
    return reinterpret_cast<HGDIOBJ>(v);
}
// The caller shares the object, so it can finish with it even if the handle is deleted meanwhile.
std::shared_ptr<GdiObj> GetGdi(HGDIOBJ hh) {
    auto& h = H();
    std::lock_guard lk(h.mu);
    auto it = h.gdi.find(reinterpret_cast<std::uintptr_t>(hh));
    return it == h.gdi.end() ? nullptr : it->second;
}
std::size_t GdiObjectCount() {
    auto& h = H();
    std::lock_guard lk(h.mu);
    return h.gdi.size();
}
// Removes an object from the table even when it is shared (its owner goes).
static void DropGdi(HGDIOBJ hh) {
    auto& h = H();
    std::lock_guard lk(h.mu);
    h.gdi.erase(reinterpret_cast<std::uintptr_t>(hh));
}
// Succeeds for a stock object too but leaves it in the table; false means an unknown handle.
// DropGdi is the way to remove a stock object.
bool DeleteGdi(HGDIOBJ hh) {
    auto& h = H();
    std::lock_guard lk(h.mu);
    auto it = h.gdi.find(reinterpret_cast<std::uintptr_t>(hh));
    if (it == h.gdi.end()) return false;
    if (it->second->stock) return true;
    h.gdi.erase(it);
    return true;
}
HMENU NewMenu(std::shared_ptr<MenuObj> m) {
    auto& h = H();
    std::lock_guard lk(h.mu);
    std::uintptr_t v = h.nextMenu;
    h.nextMenu += 8;
    h.menus[v] = std::move(m);
    return reinterpret_cast<HMENU>(v);
}
std::shared_ptr<MenuObj> GetMenuObj(HMENU hm) {
    auto& h = H();
    std::lock_guard lk(h.mu);
    auto it = h.menus.find(reinterpret_cast<std::uintptr_t>(hm));
    return it == h.menus.end() ? nullptr : it->second;
}
bool DeleteMenuObj(HMENU hm) {
    std::shared_ptr<MenuObj> m;
    {
        // The menu leaves the table first and the lock ends with this block, because the submenus
        // below are deleted by calling this function again, which takes the same lock.
        auto& h = H();
        std::lock_guard lk(h.mu);
        auto it = h.menus.find(reinterpret_cast<std::uintptr_t>(hm));
        if (it == h.menus.end()) return false;
        m = it->second;
        h.menus.erase(it);
    }
    for (auto& it : m->items)
        if (it.sub) DeleteMenuObj(it.sub);
    return true;
}

// Qt widgets may be touched only on the user-interface thread; a call from another thread, or with
// a handle that is no font, changes nothing.
void ApplyFont(HWND hwnd, HFONT font) {
    auto o = GetGdi(font);
    QWidget* f = plat::WidgetOf(hwnd);
    if (o && o->kind == GdiObj::Font && f && plat::IsUiThread()) f->setFont(o->font);
}

const std::span<const std::uint8_t>* FindResourceData(HMODULE module, LPCSTR name, LPCSTR type) {
    const res::EntryView* e = FindEntry(module, name, type);
    // Points into the module's entry, with nothing copied: valid only while the module is loaded.
    return e ? &e->data : nullptr;
}

std::size_t DecodedPictureBytes(HMODULE module) {
    auto m = ModuleOf(module);
    if (!m) return 0;
    std::lock_guard lk(m->picturesMu);
    return m->pictureBytes;
}

namespace {

// The picture of a resource at a size, decoded the first time it is asked for. *found
// tells a missing resource from one whose bytes decode to nothing (a null image).
QImage ResourcePicture(HMODULE module, LPCSTR name, LPCSTR type, int cx, int cy,
                       const std::function<QImage(std::span<const std::uint8_t>)>& decode,
                       bool* found) {
    // Held to the end, so that the entry and its bytes survive a FreeLibrary on another thread.
    auto m = ModuleOf(module);
    const res::EntryView* e = FindEntryIn(m.get(), name, type);
    *found = e != nullptr;
    if (!e) return {};
    // Stays locked while decoding: a second thread asking for the same picture waits and then
    // finds it in the cache.
    std::lock_guard lk(m->picturesMu);
    // The size is part of the key, so an icon at 16 x 16 and at 32 x 32 is kept twice.
    const auto key = std::make_tuple(e, cx, cy);
    if (auto it = m->pictureIndex.find(key); it != m->pictureIndex.end()) {
        // Moves the node to the front without copying; the iterator in the index stays good.
        m->pictures.splice(m->pictures.begin(), m->pictures, it->second);
        return it->second->second;
    }
    QImage img = decode(e->data);
    // An image that failed to decode is kept too, at 0 bytes, so the attempt is not repeated while
    // it stays in the cache.
    m->pictures.emplace_front(key, img);
    m->pictureIndex[key] = m->pictures.begin();
    m->pictureBytes += static_cast<std::size_t>(img.sizeInBytes());
    // The least recently asked for go; their pixels stay with the objects still using them.
    while (m->pictureBytes > kDecodedPictureBudget && m->pictures.size() > 1) {
        // With a budget of 100, pictures of 60 and then 50 make 110: the 60 goes and 50 remains.
        // The newest stays even if it exceeds the budget alone.
        auto& [oldKey, oldImg] = m->pictures.back();
        m->pictureBytes -= static_cast<std::size_t>(oldImg.sizeInBytes());
        // Must come before pop_back, which destroys the node that oldKey refers to.
        m->pictureIndex.erase(oldKey);
        m->pictures.pop_back();
    }
    return img;
}

// A new GDI object of the kind showing a resource's picture; null, with the reason as the
// last error, for a missing resource or one that decoded to nothing.
HGDIOBJ PictureObject(const QImage& img, bool found, GdiObj::Kind kind) {
    if (!found) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (img.isNull()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto o = std::make_shared<GdiObj>();
    o->kind = kind;
    // Shares its pixels with the cached picture until one of them is changed.
    o->image = img;
    return NewGdi(o);
}

} // namespace

} // namespace plat::ui

using namespace plat::ui;

// The file handle and flags have no effect; what the file contains decides how it is loaded.
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE, DWORD) {
    return LoadLibraryA(fileName);
}

// Tries the system libraries by name, then a file. Loading the same one again gives the same
// handle with one more reference, so each successful load needs its own FreeLibrary.
HMODULE LoadLibraryA(LPCSTR fileName) {
    // Makes string lookups work from the first library on; later calls do nothing.
    plat::InstallResourceLoaders();
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    // Only the last part of the path counts here, and no such file has to exist.
    if (auto* exports = SystemLibraryExports(name)) {
        auto& t = M();
        std::lock_guard lk(t.mu);
        // Both lookups give the same table pointer, so "USER32" and "user32.dll" share one module.
        for (auto& [h, m] : t.mods)
            if (m->exports == exports) {
                ++m->refs;
                return h;
            }
        auto m = std::make_shared<Module>();
        m->path = name.substr(name.find_last_of('/') + 1);
        m->exports = exports;
        HMODULE h = reinterpret_cast<HMODULE>(t.next);
        t.next += 0x10000;
        t.mods[h] = m;
        return h;
    }
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/')
        candidates.push_back(name);
    else {
        // A relative name is looked for beside the program before the working directory.
        candidates.push_back(ProgramDir() + "/" + name);
        candidates.push_back(name);
    }
    std::string path;
    for (auto& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) {
            // Modules are compared by path text, so "x/../a.dll" and "a.dll" have to end up alike.
            path = fs::absolute(c).lexically_normal().string();
            break;
        }
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto& t = M();
    {
        std::lock_guard lk(t.mu);
        for (auto& [h, m] : t.mods)
            if (m->path == path) {
                ++m->refs;
                return h;
            }
    }
    std::ifstream in(path, std::ios::binary);
    // The first bytes decide the kind of file, not its extension. A file too short for either kind
    // is refused as a bad format.
    std::vector<std::uint8_t> head(8);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    std::shared_ptr<Module> m;
    if (in.gcount() == 8 && plat::res::IsModule(head.data(), 8)) {
        m = MapResourceModule(path);
        if (!m) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
    } else if (in.gcount() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
               head[3] == 'F') {
        m = std::make_shared<Module>();
        m->path = path;
        // Missing symbols fail here and not at the first call. The table is unlocked meanwhile,
        // since dlopen runs the library's initialisers and these may call back into this code.
        m->dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m->dl) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
    } else {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    std::lock_guard lk(t.mu);
    HMODULE h = reinterpret_cast<HMODULE>(t.next);
    t.next += 0x10000;
    t.mods[h] = m;
    return h;
}

// Gives back one load; at the last one the handle stops working first, and the icons and the
// shared object go after that.
BOOL FreeLibrary(HMODULE module) {
    auto& t = M();
    std::shared_ptr<Module> gone;
    {
        std::lock_guard lk(t.mu);
        auto it = t.mods.find(module);
        if (it == t.mods.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second->refs > 0) return TRUE;
        // Keeps the module past its removal from the table, so the rest is cleaned up without the
        // table's lock.
        gone = it->second;
        t.mods.erase(it);
        // Resource lookups fall back to the program instead of a dead handle.
        if (t.resourceHandle == module) t.resourceHandle = nullptr;
    }
    {
        std::lock_guard lk(gone->picturesMu);
        // These icons are stock objects, which DeleteGdi would leave in the table.
        for (const auto& [entry, icon] : gone->sharedIcons)
            DropGdi(icon);
        gone->sharedIcons.clear();
    }
    if (gone->dl) ::dlclose(gone->dl);
    return TRUE;
}

// Finds entry points by name only; ordinals are refused.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    auto m = ModuleOf(module);
    if (m && m->exports && procName && !IS_INTRESOURCE(procName)) {
        // A system library has no dl, so a name missing from its table ends in the error below.
        auto it = m->exports->find(procName);
        if (it != m->exports->end()) return it->second;
    }
    if (!m || !m->dl || !procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* p = ::dlsym(m->dl, procName);
    if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(p);
}

// Finds a loaded module by file name, ignoring case and directory. It adds no reference, so the
// result must not be passed to FreeLibrary on its account.
HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return M().program;
    std::string want = moduleName;
    std::replace(want.begin(), want.end(), '\\', '/');
    auto& t = M();
    std::lock_guard lk(t.mu);
    for (auto& [h, m] : t.mods) {
        std::string base = fs::path(m->path).filename().string();
        if (strcasecmp(base.c_str(), fs::path(want).filename().string().c_str()) == 0) return h;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    const auto* e = FindEntry(module, name, type);
    if (!e) {
        // Tells a module without this resource from a handle with no module behind it.
        SetLastError(ModuleOf(module) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The handle is the entry's address; LoadResource and SizeofResource cast it back without a
    // check, and it dies with the module.
    return reinterpret_cast<HRSRC>(const_cast<plat::res::EntryView*>(e));
}

// Gives the address of the bytes themselves, not a block of GlobalAlloc, so it goes to
// LockResource and not to GlobalLock. An empty resource gives its entry's address, to differ from
// a failure; its size of 0 says that nothing may be read.
HGLOBAL LoadResource(HMODULE, HRSRC res) {
    if (!res) return nullptr;
    auto* e = reinterpret_cast<plat::res::EntryView*>(res);
    // The bytes stay read-only, as a module's resources are.
    return e->data.empty() ? reinterpret_cast<HGLOBAL>(e)
                           : const_cast<std::uint8_t*>(e->data.data());
}
LPVOID LockResource(HGLOBAL data) {
    return data;
}
DWORD SizeofResource(HMODULE, HRSRC res) {
    return res ? static_cast<DWORD>(reinterpret_cast<plat::res::EntryView*>(res)->data.size()) : 0;
}
BOOL FreeResource(HGLOBAL) {
    // There is nothing to release: the bytes belong to the module.
    return FALSE;
}

int LoadStringA(HINSTANCE inst, UINT id, LPSTR buffer, int max) {
    const auto* e = FindEntry(inst, MAKEINTRESOURCE(id), RT_STRING);
    if (!e) {
        if (buffer && max > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    if (!buffer || max <= 0) return 0;
    // Room is kept for the ending zero: a text of 10 bytes with max 6 is cut to 5, and 5 is
    // returned.
    int n = std::min<int>(static_cast<int>(e->data.size()), max - 1);
    if (n > 0) std::memcpy(buffer, e->data.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

HBITMAP LoadBitmapA(HINSTANCE inst, LPCSTR name) {
    bool found = false;
    // Bitmaps keep their own size, so 0 x 0 is their one cache key.
    QImage img = ResourcePicture(
        inst, name, RT_BITMAP, 0, 0,
        [](std::span<const std::uint8_t> d) {
            QImage dib = DecodeDib(d);
            // A null image is passed on unconverted, and PictureObject reports it as invalid data.
            return dib.isNull() ? dib : dib.convertToFormat(QImage::Format_RGB32);
        },
        &found);
    return static_cast<HBITMAP>(PictureObject(img, found, GdiObj::Bitmap));
}

namespace {
// The image of an icon or cursor resource nearest the wanted width, scaled to cx x cy when
// both are given.
QImage IconImage(std::span<const std::uint8_t> d, int cx, int cy) {
    QByteArray bytes(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "ICO");
    QImage best;
    // Without a wanted width, the image nearest 32 pixels is taken.
    int want = cx > 0 ? cx : 32;
    // Tried at least once, even if the reader reports no count. The reader starts at the first
    // image, so only later ones need a jump.
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage img = reader.read();
        if (img.isNull()) continue;
        // On a tie the earlier image stays: of 16 and 48 with 32 wanted, 16 is used.
        if (best.isNull() || std::abs(img.width() - want) < std::abs(best.width() - want))
            best = img;
    }
    if (best.isNull()) return {};
    if (cx > 0 && cy > 0 && (best.width() != cx || best.height() != cy))
        best = best.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // This format keeps the transparency that RGB32 would lose.
    return best.convertToFormat(QImage::Format_ARGB32);
}

// An icon or cursor of a module's resource (group type), decoded once per size.
HICON IconFrom(HINSTANCE inst, LPCSTR name, LPCSTR type, int cx, int cy, GdiObj::Kind kind) {
    bool found = false;
    QImage img = ResourcePicture(
        inst, name, type, cx, cy,
        [cx, cy](std::span<const std::uint8_t> d) { return IconImage(d, cx, cy); }, &found);
    return static_cast<HICON>(PictureObject(img, found, kind));
}
} // namespace

// A loaded icon is shared: the same module and name give the same handle every time, and
// DestroyIcon leaves it alone. It lives as long as its module (the system's for ever).
HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
    // Without a module, a numeric name means one of the system's icons, drawn by the Qt style.
    if (!inst && IS_INTRESOURCE(name)) {
        static std::map<std::uintptr_t, HICON> system;
        static std::mutex mu;
        std::lock_guard lk(mu);
        const auto key = reinterpret_cast<std::uintptr_t>(name);
        if (auto it = system.find(key); it != system.end()) return it->second;
        auto o = std::make_shared<GdiObj>();
        o->kind = GdiObj::Icon;
        // Stock, so that deleting the shared handle leaves it working for its other users.
        o->stock = true;
        // A style exists only once the application object does.
        if (qApp) {
            QStyle::StandardPixmap sp = QStyle::SP_DesktopIcon;
            switch (key) {
            case 32513:
                sp = QStyle::SP_MessageBoxCritical;
                break;
            case 32514:
                sp = QStyle::SP_MessageBoxQuestion;
                break;
            case 32515:
                sp = QStyle::SP_MessageBoxWarning;
                break;
            case 32516:
                sp = QStyle::SP_MessageBoxInformation;
                break;
            default:
                break;
            }
            o->image = QApplication::style()->standardIcon(sp).pixmap(32, 32).toImage();
        } else {
            return static_cast<HICON>(NewGdi(o)); // no picture yet: not kept
        }
        return system[key] = static_cast<HICON>(NewGdi(o));
    }
    auto m = ModuleOf(inst);
    const plat::res::EntryView* e = FindEntryIn(m.get(), name, RT_GROUP_ICON);
    if (e) {
        // This lock must end before IconFrom, which takes the same mutex in ResourcePicture.
        std::lock_guard lk(m->picturesMu);
        if (auto it = m->sharedIcons.find(e); it != m->sharedIcons.end()) return it->second;
    }
    HICON icon = IconFrom(inst, name, RT_GROUP_ICON, 32, 32, GdiObj::Icon);
    if (!icon || !e) return icon;
    // Marked before the handle is shared, so no other holder can delete it.
    GetGdi(icon)->stock = true;
    std::lock_guard lk(m->picturesMu);
    // Another thread may have made it meanwhile: its handle stays the one.
    const auto [it, added] = m->sharedIcons.emplace(e, icon);
    // The spare is stock already, so only DropGdi removes it.
    if (!added) DropGdi(icon);
    return it->second;
}

HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name) {
    // System cursors are shared stock objects, made once per number and kept; only their shape is
    // stored, not a picture.
    if (!inst && IS_INTRESOURCE(name)) {
        static std::map<std::uintptr_t, HCURSOR> cache;
        static std::mutex mu;
        std::lock_guard lk(mu);
        auto key = reinterpret_cast<std::uintptr_t>(name);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        auto o = std::make_shared<GdiObj>();
        o->kind = GdiObj::Cursor;
        o->stock = true;
        o->shape = ShapeOf(static_cast<WORD>(key));
        return cache[key] = static_cast<HCURSOR>(NewGdi(o));
    }
    // With no size given, the image nearest 32 pixels is used unscaled. Each call makes a new
    // handle, unlike for the system cursors.
    return IconFrom(inst, name, RT_GROUP_CURSOR, 0, 0, GdiObj::Cursor);
}

HMENU LoadMenuA(HINSTANCE inst, LPCSTR name) {
    const auto* d = FindResourceData(inst, name, RT_MENU);
    if (!d) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    plat::res::Reader r(d->data(), d->size());
    HMENU m = BuildMenu(r, false, 0);
    // Checked after the whole tree is built: data that ended early leaves a partial menu, deleted
    // here with its submenus.
    if (!r.ok) {
        DeleteMenuObj(m);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return m;
}

HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (flags & LR_LOADFROMFILE) {
        // The name is a file path here, and any format Qt can read is accepted.
        QImage img(QString::fromLocal8Bit(name));
        if (img.isNull()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        auto o = std::make_shared<GdiObj>();
        o->kind = type == IMAGE_BITMAP   ? GdiObj::Bitmap
                  : type == IMAGE_CURSOR ? GdiObj::Cursor
                                         : GdiObj::Icon;
        // Scaled only when both sizes are given, without regard to proportions.
        if (cx > 0 && cy > 0) img = img.scaled(cx, cy);
        o->image = img;
        return NewGdi(o);
    }
    switch (type) {
    case IMAGE_BITMAP:
        // The wanted size is not used for bitmap resources.
        return LoadBitmapA(inst, name);
    case IMAGE_ICON: {
        // System icons come shared and at 32 x 32, whatever size was asked for.
        if (!inst) return LoadIconA(inst, name);
        // Makes a new handle at each call, not the shared stock one of LoadIconA, so the caller
        // can delete it.
        return IconFrom(inst, name, RT_GROUP_ICON, cx > 0 ? cx : 32, cy > 0 ? cy : 32,
                        GdiObj::Icon);
    }
    case IMAGE_CURSOR:
        return LoadCursorA(inst, name);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Null sets the lookup back to the program.
void AfxSetResourceHandle(HINSTANCE inst) {
    std::lock_guard lk(M().mu);
    M().resourceHandle = inst;
}
HINSTANCE AfxGetResourceHandle() {
    std::lock_guard lk(M().mu);
    return M().resourceHandle ? M().resourceHandle : M().program;
}
HINSTANCE AfxGetInstanceHandle() {
    // Needs no lock, because the program's handle does not change after the table is made.
    return M().program;
}
HINSTANCE AfxFindResourceHandle(LPCSTR, LPCSTR) {
    // Name and type play no part: no module is searched for the resource.
    return AfxGetResourceHandle();
}

namespace plat {

void InstallResourceLoaders() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::SetStringLoader([](UINT id, CString& out) {
            // The set resource module comes first, so its text wins and the program supplies what
            // it lacks.
            for (HINSTANCE h : {AfxGetResourceHandle(), AfxGetInstanceHandle()}) {
                const auto* e = FindEntry(h, MAKEINTRESOURCE(id), RT_STRING);
                if (e) {
                    // The length is passed because the stored text need not end in a zero.
                    out = CString(reinterpret_cast<const char*>(e->data.data()),
                                  static_cast<int>(e->data.size()));
                    return true;
                }
            }
            return false;
        });
    });
}

// Sets the file for the program's resources, or the default beside the executable if path is
// empty. The old module is dropped and the next lookup maps the new file, so pointers and handles
// into the old one must be out of use by then.
void SetProgramResourceModule(const std::string& path) {
    auto& t = M();
    std::lock_guard lk(t.mu);
    t.programResPath = path;
    t.programTried = false;
    t.programRes = nullptr;
}

void RegisterSystemLibrary(const std::string& fileName, std::map<std::string, FARPROC> exports) {
    auto& r = RegisteredLibraries();
    std::lock_guard lk(r.mu);
    // Registering a name again replaces its functions in the same map object, so modules already
    // loaded from it see the new ones.
    r.libraries[LibraryFileName(fileName)] = std::move(exports);
}

} // namespace plat
