// The simulated modem's reading of what the host writes: the line assembler fed in chunks
// of sizes the input chooses, then each line split into a command and its fields.
#include "sim/at_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    sim::LineAssembler lines;
    std::size_t total = 0;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        for (const auto& line : lines.Feed(bytes.substr(i, chunk))) {
            total += line.size();
            if (line.find('\r') != std::string_view::npos) std::abort();
            if (auto cmd = sim::ParseCommandLine(line)) {
                auto fields = sim::SplitFields(cmd->args);
                auto two = sim::SplitFields(cmd->args, 2);
                if (two.size() > 2) std::abort();
                for (const auto& f : fields) {
                    (void)sim::ParseNumber(f);
                    (void)sim::IsDigits(f);
                    (void)sim::IsDialNumber(f);
                }
            }
        }
    }
    if (total + lines.Pending().size() > bytes.size()) std::abort();
    return 0;
}
