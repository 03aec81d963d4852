// Small pure rules of the contact windows: blank trimming, card index choice, number kinds,
// the number filter, group-name lists, card text checks and the comma-separated line format.
#pragma once

#include "engine/AtPhoneBook.h"
#include "engine/StoreRecords.h"

#include "plat/classlib.h"

#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// strText without spaces at both ends (other white space stays).
CString TrimBlanks(const CString& strText);
// strText without trailing white space (blank, tab, CR, LF, VT, FF).
CString TrimWhite(const CString& strText);

// Told when the card's phone book was not read whole; nothing is written to the card then.
inline constexpr const char* kCardNotRead = "The card's phone book could not be read.";

// Lowest index from 0 that no card entry (storage 0) of the list uses.
int LowestFreeCardIndex(const CList<__PhoneBook, __PhoneBook&>& list);

// PhoneType the editor derives: 1 when the number holds "13", "011", "016" ... "019".
int PhoneTypeOfNumber(const CString& strNumber);
// PhoneType of a contact copied from the card: "13" in the number, else in the home number.
int PhoneTypeOfCardEntry(const CString& strNumber, const CString& strHomeNum);

// The first byte of a number text that is neither '+' nor a digit, or 0 when there is none.
char FirstBadNumberChar(const CString& strNumber);

// TRUE when one of the ';'-separated names of strGroupNames equals strGroup exactly.
BOOL GroupListHas(const CString& strGroupNames, const CString& strGroup);

// Card limits: a name of at most 30 bytes with no comma and no control byte, a number of at
// most 20 bytes of '+', digits, '-' and blanks.
inline constexpr int kCardNameMax = 30;
inline constexpr int kCardNumberMax = 20;
BOOL IsCardSafeName(const CString& strName);
BOOL IsCardSafeNumber(const CString& strNumber);

// ---- comma-separated contact lines
inline constexpr const char* kCsvHeader =
    "NAME,MPHONE,USERID,GENDER,BIRTH,EMAIL,HADDR,HPHONE,OFFICE,OADDR,OPHONE,FAX,NOTE,GROUP";
inline constexpr int kCsvFields = 14;
inline constexpr std::size_t kCsvLineMax = 1499;

// One field as written: quoted (quotes doubled) when it holds ',', '"', CR or LF.
std::string CsvField(std::string_view value);
// One line of the export (no line end): the values joined by ',', each as CsvField writes it;
// an empty value is written as one blank, as readers of the older format expect; a first
// value that begins with '#' is quoted (the import reads such a line as a comment).
std::string CsvLine(const std::vector<std::string>& values);
// Splits one line into its fields, keeping empty ones; FALSE when a quote is not closed
// or text follows a closing quote.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields);
// Reads the next record of a file text from pos (a quoted field may span lines); CR LF and LF
// end a record. FALSE at the end of the text.
bool NextCsvRecord(std::string_view text, std::size_t& pos, std::string& record);

// The fields of a contact line, in file order.
enum CsvColumn {
    kName,
    kMobile,
    kUserId,
    kGender,
    kBirth,
    kEmail,
    kHomeAddr,
    kHomePhone,
    kOffice,
    kOfficeAddr,
    kOfficePhone,
    kFax,
    kNote,
    kGroup
};
// Group names of a GROUP value: the non-empty parts between ';'.
std::vector<std::string> SplitGroupNames(const std::string& s);

// One contact line of a file, checked: kCsvFields values (a lone blank read as empty).
struct CsvContact {
    std::vector<std::string> f;
    int nLine = 0;
};
// Where and why a contact file was refused.
struct CsvFault {
    int nLine = 0;
    const char* pszWhy = "";
};
// Checks a whole contact file's text: the header line, then every record (blank and '#'
// lines skipped) against the store's field widths and the card's rules. Fills out and
// returns true when every line passes; else false, out empty, with the first bad line in
// fault.
bool ParseContactFile(std::string_view text, std::vector<CsvContact>& out, CsvFault& fault);

} // namespace contacts
