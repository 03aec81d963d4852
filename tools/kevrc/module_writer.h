// The module writer: the entries of a resource module and the byte layout of the dialog,
// menu and version resources in them (plat/ui/resfile.h reads them back).
#pragma once

#include "plat/ui/resfile.h"
#include "plat/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kevrc {

struct DialogHeader {
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, cls, caption;
    int pt = 8, weight = 400, italic = 0, charset = 1;
    std::string face;
};

struct DialogControl {
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t id = 0;
    std::string cls, text;
};

// A dialog template: the header, then the controls. Texts longer than a module holds
// throw std::length_error.
class DialogWriter {
public:
    void Header(const DialogHeader& h);
    void Controls(std::uint16_t count, const std::vector<DialogControl>& controls);
    std::vector<std::uint8_t> Take() { return std::move(w_.out); }

private:
    plat::res::Writer w_;
};

// A menu as it is read: each level is a count followed by its items; a popup's level
// follows the popup.
class MenuWriter {
public:
    // Starts a level; the position is given back to EndItems with the level's item count.
    std::size_t BeginItems();
    void EndItems(std::size_t countPos, std::uint16_t count);
    void Separator();
    void Item(std::uint32_t id, std::uint32_t flags, const std::string& text);
    void Popup(std::uint32_t id, std::uint32_t flags, const std::string& text);
    std::vector<std::uint8_t> Take() { return std::move(w_.out); }

private:
    plat::res::Writer w_;
};

struct VersionInfo {
    std::uint16_t fileVersion[4] = {}, productVersion[4] = {};
    std::vector<std::pair<std::string, std::string>> values; // at most 65,535
};

std::vector<std::uint8_t> VersionData(const VersionInfo& info);

// The entries of the module, in the order first defined.
class ModuleWriter {
public:
    std::vector<plat::res::Entry> entries;

    // A later definition of the same type and name replaces the data of the earlier.
    void Add(std::uint16_t type, const plat::res::Name& name, std::vector<std::uint8_t> data);
    void Add(const plat::res::Name& type, const plat::res::Name& name,
             std::vector<std::uint8_t> data);
};

} // namespace kevrc
