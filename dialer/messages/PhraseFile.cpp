// Record layout of the phrase files.
#include "messages/PhraseFile.h"
#include "engine/GlobalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads and writes the fixed-size records of the phrase files and picks one page of phrases from
// them. The header functions tell whether title and text are scrambled and with which key; a
// PhraseQuery carries both to SelectPhrasePage, which decodes each record, filters it and keeps
// the matches of the wanted page. EncodeFavourite goes the other way with the fixed key
// kFavouriteKey.
constexpr int kCategoryOffset = 8;
constexpr int kCategorySize = 4;
constexpr int kTitleOffset = 12;
constexpr int kTextOffset = 80;
constexpr int kMarkerOffset = 17;
constexpr int kKeyOffset = 21;

// Stops at the first zero byte or at size, so a field filled to its last byte needs no terminator.
std::string Field(const unsigned char* p, int size) {
    int n = 0;
    while (n < size && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// XOR with the same key undoes itself, so this one function serves both encoding and decoding. It
// must cover the whole field, padding included.
void Scramble(unsigned char* p, int size, unsigned char key) {
    for (int i = 0; i < size; ++i)
        p[i] ^= key;
}

} // namespace

bool PhraseHeaderScrambled(const PhraseHeader& hdr) {
    return hdr[kMarkerOffset] == 's' && hdr[kMarkerOffset + 1] == 0;
}

unsigned char PhraseHeaderKey(const PhraseHeader& hdr) {
    const std::string digits = Field(hdr.data() + kKeyOffset, kPhraseHeaderSize - kKeyOffset);
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    // Only the low byte is kept: the digits "300" give 300 - 256 = 44. A field without leading
    // digits gives 0, which leaves the bytes unchanged.
    return static_cast<unsigned char>(value & 0xFF);
}

PhraseRecord DecodePhraseRecord(const PhraseRecordBytes& rec, bool bUnscramble, unsigned char key) {
    PhraseRecordBytes r = rec;
    if (bUnscramble) {
        Scramble(r.data() + kTitleOffset, kPhraseTitleSize, key);
        Scramble(r.data() + kTextOffset, kPhraseTextSize, key);
    }
    return {Field(r.data() + kCategoryOffset, kCategorySize),
            Field(r.data() + kTitleOffset, kPhraseTitleSize),
            Field(r.data() + kTextOffset, kPhraseTextSize)};
}

PhraseRecordBytes EncodeFavourite(const CString& strTitle, const CString& strText) {
    PhraseRecordBytes r{};
    const std::string& title = strTitle.Str();
    const std::string& text = strText.Str();
    // Copying at most one byte less than the field leaves a zero at its end, so longer text is
    // cut. The category stays zero.
    std::memcpy(r.data() + kTitleOffset, title.data(),
                std::min<size_t>(title.size(), kPhraseTitleSize - 1));
    std::memcpy(r.data() + kTextOffset, text.data(),
                std::min<size_t>(text.size(), kPhraseTextSize - 1));
    Scramble(r.data() + kTitleOffset, kPhraseTitleSize, kFavouriteKey);
    Scramble(r.data() + kTextOffset, kPhraseTextSize, kFavouriteKey);
    return r;
}

PhrasePage SelectPhrasePage(std::string_view records, const PhraseQuery& query) {
    PhrasePage page;
    const bool bAnyCategory =
        !query.bByCategory || query.category == "00" || query.category == "99";
    // A page number near the int limit must not overflow the first index.
    const long long first = (static_cast<long long>(query.nPage) - 1) * kPhrasesPerPage;
    PhraseRecordBytes rec;
    // at never passes the size, so the subtraction cannot wrap; an incomplete record at the end is
    // ignored.
    for (std::size_t at = 0; records.size() - at >= rec.size(); at += rec.size()) {
        std::memcpy(rec.data(), records.data() + at, rec.size());
        const PhraseRecord r = DecodePhraseRecord(rec, query.bUnscramble, query.key);
        if (!bAnyCategory && r.category != query.category) continue;
        if (query.nSearchField == 1 && r.title.find(query.keyword) == std::string::npos) continue;
        if (query.nSearchField == 2 && r.text.find(query.keyword) == std::string::npos) continue;
        // Each match is counted, on the page or not, so nMatches can feed PhrasePageCount. On page
        // 2 the matches of page 1 get negative slots and the next one gets slot 0.
        const long long slot = page.nMatches++ - first;
        if (slot >= 0 && slot < kPhrasesPerPage) {
            page.title[static_cast<std::size_t>(slot)] = r.title;
            page.text[static_cast<std::size_t>(slot)] = r.text;
        }
    }
    return page;
}

int PhrasePageCount(int nMatches) {
    // Rounds up, so one match beyond a full page adds a page; no matches still give one page.
    return nMatches <= 0 ? 1 : (nMatches + kPhrasesPerPage - 1) / kPhrasesPerPage;
}

CString PhraseFilePath() {
    return g_Config.m_strAppDir + "wTiledat.dat";
}

CString FavouriteFilePath() {
    return g_Config.m_strAppDir + g_Config.m_strUserID + "f.dat";
}
