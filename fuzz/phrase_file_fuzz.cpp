// The phrase page's readers on bytes the program did not write: the bytes as the supplied
// collection "wTiledat.dat" (a header, then records) and as the user's favourites "f.dat"
// (records only), each asked for a few pages, categories and searches. A favourite written
// from a record read must read back to the same title and text, cut to their fields.
#include "messages/PhraseFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void CheckPage(const PhrasePage& page, std::size_t nRecords) {
    if (page.nMatches < 0 || static_cast<std::size_t>(page.nMatches) > nRecords) std::abort();
    for (int i = 0; i < kPhrasesPerPage; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (page.title[slot].size() > static_cast<std::size_t>(kPhraseTitleSize) ||
            page.text[slot].size() > static_cast<std::size_t>(kPhraseTextSize) ||
            page.title[slot].find('\0') != std::string::npos ||
            page.text[slot].find('\0') != std::string::npos)
            std::abort();
    }
}

void Ask(std::string_view records, bool bUnscramble, unsigned char key) {
    const std::size_t nRecords = records.size() / kPhraseRecordSize;
    PhraseQuery q;
    q.bUnscramble = bUnscramble;
    q.key = key;
    const PhrasePage all = SelectPhrasePage(records, q);
    CheckPage(all, nRecords);
    if (static_cast<std::size_t>(all.nMatches) != nRecords) std::abort();
    for (int nPage : {0, 2, 0x7fffffff}) {
        q.nPage = nPage;
        CheckPage(SelectPhrasePage(records, q), nRecords);
    }
    q.nPage = 1;
    q.bByCategory = true;
    PhraseRecordBytes first{};
    if (nRecords) std::memcpy(first.data(), records.data(), first.size());
    const PhraseRecord r = DecodePhraseRecord(first, bUnscramble, key);
    q.category = r.category;
    CheckPage(SelectPhrasePage(records, q), nRecords);
    q.nSearchField = 1;
    q.keyword = r.title.substr(0, 2);
    CheckPage(SelectPhrasePage(records, q), nRecords);
    q.nSearchField = 2;
    q.keyword = r.text.substr(0, 3);
    CheckPage(SelectPhrasePage(records, q), nRecords);

    const PhraseRecord fav =
        DecodePhraseRecord(EncodeFavourite(r.title.c_str(), r.text.c_str()), true, kFavouriteKey);
    if (fav.title != r.title.substr(0, kPhraseTitleSize - 1) ||
        fav.text != r.text.substr(0, kPhraseTextSize - 1) || !fav.category.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // "f.dat": records from the start, scrambled with the favourites' key.
    Ask(bytes, true, kFavouriteKey);
    // "wTiledat.dat": the header says whether the records are scrambled and with what key.
    if (size >= static_cast<std::size_t>(kPhraseHeaderSize)) {
        PhraseHeader hdr{};
        std::memcpy(hdr.data(), data, hdr.size());
        const std::string_view records = bytes.substr(kPhraseHeaderSize);
        Ask(records, PhraseHeaderScrambled(hdr), PhraseHeaderKey(hdr));
        Ask(records, true, kFavouriteKey); // the category "99"
    }
    return 0;
}
