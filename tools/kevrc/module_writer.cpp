// The module writer: resource entries and the byte layout of dialogs, menus and versions.
#include "tools/kevrc/module_writer.h"

#include "plat/ui/controls.h"

namespace kevrc {

using plat::res::Entry;
using plat::res::Name;

// Lays out dialogs, menus and version data as bytes and gathers the finished entries of a module.
// Fields are appended in a fixed order and width with no tags between them, so any change here
// needs the same change in the reader. A caller fills a writer, takes its bytes and passes them to
// ModuleWriter::Add under a type and a name.
void DialogWriter::Header(const DialogHeader& h) {
    auto& w = w_;
    w.U32(h.style);
    w.U32(h.exStyle);
    w.I16(h.x);
    w.I16(h.y);
    w.I16(h.cx);
    w.I16(h.cy);
    w.Str(h.menu);
    w.Str(h.cls);
    w.Str(h.caption);
    w.U16(static_cast<std::uint16_t>(h.pt));
    w.U16(static_cast<std::uint16_t>(h.weight));
    w.U8(static_cast<std::uint8_t>(h.italic));
    w.U8(static_cast<std::uint8_t>(h.charset));
    w.Str(h.face);
}

// The count leads, so a reader knows how many records follow. It must equal controls.size().
void DialogWriter::Controls(std::uint16_t count, const std::vector<DialogControl>& controls) {
    auto& w = w_;
    w.U16(count);
    for (auto& c : controls) {
        w.U32(c.style);
        w.U32(c.exStyle);
        w.I16(c.x);
        w.I16(c.y);
        w.I16(c.cx);
        w.I16(c.cy);
        w.U32(c.id);
        w.Str(c.cls);
        w.Str(c.text);
    }
}

// The count is known only once the level has been read, so two zero bytes hold its place. An
// offset is returned because it stays good while the buffer grows.
std::size_t MenuWriter::BeginItems() {
    size_t countPos = w_.out.size();
    w_.U16(0);
    return countPos;
}

// Low byte first: 258 items (0x0102) are stored as 02 01.
void MenuWriter::EndItems(std::size_t countPos, std::uint16_t count) {
    w_.out[countPos] = static_cast<std::uint8_t>(count);
    w_.out[countPos + 1] = static_cast<std::uint8_t>(count >> 8);
}

// The first byte gives the record's kind: 0 item, 1 popup, 2 separator. A separator still carries
// an id, flags and a text, so the three kinds have one shape.
void MenuWriter::Separator() {
    w_.U8(2);
    w_.U32(0);
    w_.U32(MF_SEPARATOR);
    w_.Str("");
}

void MenuWriter::Item(std::uint32_t id, std::uint32_t flags, const std::string& text) {
    w_.U8(0);
    w_.U32(id);
    w_.U32(flags);
    w_.Str(text);
}

void MenuWriter::Popup(std::uint32_t id, std::uint32_t flags, const std::string& text) {
    w_.U8(1);
    w_.U32(id);
    w_.U32(flags);
    w_.Str(text);
}

// The count is narrowed to 16 bits here, so the limit must be checked beforehand, as
// Parser::Version does.
std::vector<std::uint8_t> VersionData(const VersionInfo& info) {
    plat::res::Writer w;
    for (auto x : info.fileVersion)
        w.U16(x);
    for (auto x : info.productVersion)
        w.U16(x);
    w.U16(static_cast<std::uint16_t>(info.values.size()));
    for (auto& [k, v] : info.values) {
        w.Str(k);
        w.Str(v);
    }
    return std::move(w.out);
}

void ModuleWriter::Add(std::uint16_t type, const Name& name, std::vector<std::uint8_t> data) {
    Name t;
    t.id = type;
    Add(t, name, std::move(data));
}

void ModuleWriter::Add(const Name& type, const Name& name, std::vector<std::uint8_t> data) {
    // Replacing in place keeps the order of first definition: A, B, then A again gives the new A
    // followed by B.
    for (auto& e : entries)
        if (e.type == type && e.name == name) {
            e.data = std::move(data); // the later definition wins
            return;
        }
    Entry e;
    e.type = type;
    e.name = name;
    e.data = std::move(data);
    entries.push_back(std::move(e));
}

} // namespace kevrc
