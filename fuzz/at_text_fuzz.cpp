// The AT text functions on bytes from the modem: block finding (the receive cutter), field
// splitting, numbers, message-text cleaning, fixed fields, code masking and the checks of
// outside text. The first bytes choose the prefix and the field count.
#include "engine/AtText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The text after the two choosing bytes is split into the prefix, which later doubles as the code
// to mask, and the buffer; a broken rule aborts, which the fuzzer reports as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t prefixLen = data[0] % 16;
    // Ranges from -1 to 6: a byte of 0 gives -1, 7 gives 6 and 8 wraps to -1 again. Only limits
    // from 1 up are checked against the field count below.
    const int nMax = static_cast<int>(data[1] % 8) - 1;
    data += 2;
    size -= 2;
    if (prefixLen > size) return 0;
    const std::string_view prefix(reinterpret_cast<const char*>(data), prefixLen);
    const std::string_view buf(reinterpret_cast<const char*>(data + prefixLen), size - prefixLen);

    for (std::size_t from = 0;;) {
        at::BlockMatch m = at::FindBlock(buf, prefix, from);
        if (!m.found) break;
        // The end must lie past the search start, since the next search begins there and could
        // otherwise repeat forever.
        if (m.begin > m.end || m.end > buf.size() || m.end <= from) std::abort();
        std::string block(buf.substr(m.begin, m.end - m.begin));
        std::vector<std::string> fields;
        bool ok = false;
        at::ParseFields(prefix, at::DropEcho(block), nMax, fields, ok);
        if (nMax >= 1 && fields.size() > static_cast<std::size_t>(nMax)) std::abort();
        from = m.end;
    }
    at::BlockMatch report = at::FindReportBlock(buf, prefix);
    if (report.found && (report.begin > report.end || report.end > buf.size())) std::abort();

    (void)at::ToInt(buf);
    (void)at::Trim(std::string(buf));
    std::string clean = at::SanitizeText(buf);
    // The cast keeps bytes from 0x80 up from counting as control characters where char is signed.
    for (char c : clean)
        if (c == '\r' || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n'))
            std::abort();
    char field[17];
    at::CopyField(field, sizeof field, buf);
    if (field[sizeof field - 1] != '\0' && std::string_view(field).size() >= sizeof field)
        std::abort();

    std::vector<std::string> codes;
    if (!prefix.empty()) codes.emplace_back(prefix);
    std::string masked = at::MaskCodes(std::string(buf), codes);
    if (masked.size() != buf.size()) std::abort();
    at::StreamMasker stream;
    stream.SetCodes(codes);
    std::string streamed;
    // Pieces of 7 bytes make any code of 8 to 15 bytes span at least two calls, so the masker
    // meets split codes.
    for (std::size_t i = 0; i < buf.size(); i += 7)
        streamed += stream.Mask(buf.substr(i, 7));

    std::string number;
    at::CleanNumber(buf, number);
    (void)at::IsDigits(buf);
    (void)at::IsSignedNumber(buf);
    (void)at::IsPlainField(buf);
    return 0;
}
