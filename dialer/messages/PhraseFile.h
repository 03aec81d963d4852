// The phrase files of the favourites page: "wTiledat.dat" (the supplied collection: a
// 252-byte header, then 404-byte records) and "f.dat" (the user's favourites: 404-byte
// records, no header, appended one at a time).
#pragma once
#include "plat/classlib.h"

#include <array>
#include <string>
#include <string_view>

inline constexpr int kPhraseHeaderSize = 252;
inline constexpr int kPhraseRecordSize = 404;
inline constexpr int kPhrasesPerPage = 6;
inline constexpr int kPhraseTitleSize = 40;
inline constexpr int kPhraseTextSize = 300;
// Key of category "99" and of "f.dat" (obfuscation only, not protection).
inline constexpr unsigned char kFavouriteKey = 0x5A;

using PhraseHeader = std::array<unsigned char, kPhraseHeaderSize>;
using PhraseRecordBytes = std::array<unsigned char, kPhraseRecordSize>;

struct PhraseRecord {
    std::string category;
    std::string title;
    std::string text;
};

// "s" and a zero byte at offset 17: the records' title and text are scrambled.
bool PhraseHeaderScrambled(const PhraseHeader& hdr);
// Low byte of the decimal number at offset 21.
unsigned char PhraseHeaderKey(const PhraseHeader& hdr);
// Reads category, title and text; title and text unscrambled with key when bUnscramble.
// Every field stops at its own end even when it holds no terminator.
PhraseRecord DecodePhraseRecord(const PhraseRecordBytes& rec, bool bUnscramble, unsigned char key);
// A favourite as "f.dat" stores it: zero-filled, title cut to 39 bytes and text to 299,
// both scrambled with kFavouriteKey.
PhraseRecordBytes EncodeFavourite(const CString& strTitle, const CString& strText);
// What the phrase page asks of a phrase file's records.
struct PhraseQuery {
    bool bByCategory = false; // a record of another category than category is skipped
    std::string category;     // "00" and "99": every category
    int nSearchField = 0;     // 1: the title holds keyword, 2: the text holds it, else any
    std::string keyword;
    int nPage = 1; // 1-based page of six
    bool bUnscramble = false;
    unsigned char key = 0;
};
// The phrases of one page and how many records matched in all.
struct PhrasePage {
    std::array<std::string, kPhrasesPerPage> title;
    std::array<std::string, kPhrasesPerPage> text;
    int nMatches = 0;
};
// Walks the 404-byte records of records (a short tail is no record) and picks the page's
// share of those that match the query.
PhrasePage SelectPhrasePage(std::string_view records, const PhraseQuery& query);
// Pages needed for nMatches phrases, six to a page; one page when there is none.
int PhrasePageCount(int nMatches);

// Windows paths of the two files.
CString PhraseFilePath();
CString FavouriteFilePath();
