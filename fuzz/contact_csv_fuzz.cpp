// The address book's contact-file import on a file the program did not write: the check of
// every line. A file that passes is written again as the export writes it and must read
// back to the same contacts.
#include "contacts/ContactRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<contacts::CsvContact> read;
    contacts::CsvFault fault;
    if (!contacts::ParseContactFile(text, read, fault)) {
        if (fault.nLine < 1 || !read.empty()) std::abort();
        return 0;
    }
    std::string again = std::string(contacts::kCsvHeader) + "\r\n";
    for (const contacts::CsvContact& c : read) {
        if (c.f.size() != static_cast<std::size_t>(contacts::kCsvFields)) std::abort();
        if (c.f[contacts::kName].empty() || c.f[contacts::kMobile].empty()) std::abort();
        again += contacts::CsvLine(c.f) + "\r\n";
    }
    std::vector<contacts::CsvContact> back;
    if (!contacts::ParseContactFile(again, back, fault)) std::abort();
    if (back.size() != read.size()) std::abort();
    for (std::size_t i = 0; i < read.size(); ++i)
        if (back[i].f != read[i].f) std::abort();
    return 0;
}
