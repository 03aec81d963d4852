// The phrase files of the favourites page: "wTiledat.dat" (the supplied collection: a
// 252-byte header, then 404-byte records) and "f.dat" (the user's favourites: 404-byte
// records, no header, appended one at a time).
#pragma once
#include "plat/classlib.h"

#include <array>
#include <string>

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
// Pages needed for nMatches phrases, six to a page; one page when there is none.
int PhrasePageCount(int nMatches);

// Windows paths of the two files.
CString PhraseFilePath();
CString FavouriteFilePath();
