/*
 * Writes entries in the dial-up phone book, dials them, follows the dial's state and hangs up, all
 * through the RAS API. The free functions set up the one modem entry; CRasDialer works on entries
 * given by name. Its shared state is m_hRasConn, set by a dial and cleared by HangUp, and
 * m_RasConnStatus, the last known state, which GetConnectStatusText refreshes and GetLastErrorText
 * reads. The usual order is to create the entry, call Dial, poll GetConnectStatusText until it
 * returns 1, then call HangUp. Strings are checked against the fixed record fields before a dial,
 * and records that held a password are wiped.
 */
#include "dialup/RasDialer.h"

#include "engine/Tavi5900DB.h"

#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// No enumeration of this machine needs more; a larger request counts as an allocation
// failure rather than an attempt to take the machine's memory.
constexpr DWORD kMaxEnumBuffer = 16u << 20;

// Memory from calloc must go back through free; the default deleter of unique_ptr would call
// delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using HeapBuffer = std::unique_ptr<T, FreeDeleter>;

// A zero-filled buffer of cb bytes; null when it cannot be had.
template <class T> HeapBuffer<T> HeapAllocZeroed(DWORD cb) {
    // At least one whole T is required, because callers write dwSize into the first element
    // straight away.
    if (cb < sizeof(T) || cb > kMaxEnumBuffer) return HeapBuffer<T>();
    return HeapBuffer<T>(static_cast<T*>(std::calloc(1, cb)));
}

// A null phone book makes the service use the default one. The pointer belongs to strPhoneBook and
// is valid only while that string lives unchanged.
LPCSTR PhoneBookArg(const CString& strPhoneBook) {
    return strPhoneBook == "" ? nullptr : strPhoneBook.GetString();
}

// Copies s into a fixed field of n bytes (terminator included); false when it does not fit.
template <size_t N> bool CopyField(char (&field)[N], const CString& s) {
    // The comparison keeps one byte for the terminator: a field of 129 bytes takes 128 characters
    // and refuses 129. A refused text leaves the field as it was.
    if (static_cast<size_t>(s.GetLength()) >= N) return false;
    std::memcpy(field, s.GetString(), s.GetLength());
    field[s.GetLength()] = '\0';
    return true;
}

// Text of a fixed field, bounded by the field.
template <size_t N> CString FieldText(const char (&field)[N]) {
    // A field filled to its last byte may have no terminator, so the length comes from strnlen.
    return CString(field, static_cast<int>(strnlen(field, N)));
}

// Fills a dial record; false when a text does not fit its field.
bool FillDialParams(RASDIALPARAMSA& p, const CString& strEntry, const CString& strPhoneNumber,
                    const CString& strUserName, const CString& strPassword,
                    const CString& strDomain) {
    // Copying stops at the first text that does not fit, and the record stays part-filled. A
    // domain that is too long is found after the password was copied, so callers wipe the record
    // on failure too.
    std::memset(&p, 0, sizeof(p));
    p.dwSize = sizeof(RASDIALPARAMSA);
    return CopyField(p.szEntryName, strEntry) && CopyField(p.szPhoneNumber, strPhoneNumber) &&
           CopyField(p.szUserName, strUserName) && CopyField(p.szPassword, strPassword) &&
           CopyField(p.szDomain, strDomain);
}

// Wipes a record that held a password.
void Wipe(RASDIALPARAMSA& p) {
    // Writes through volatile must be carried out; a plain memset on a record about to go out of
    // scope could be optimised away.
    volatile char* v = reinterpret_cast<volatile char*>(&p);
    for (size_t i = 0; i < sizeof(p); ++i)
        v[i] = 0;
}

// All devices of the service, read with the grow-once protocol; false on failure.
bool ReadDevices(std::vector<RASDEVINFOA>& out) {
    // The first call offers room for one device. If that is too small, cb comes back with the
    // bytes needed, and one larger call follows; a list that grows again in between counts as a
    // failure. out is changed only on success.
    DWORD cb = sizeof(RASDEVINFOA), count = 0;
    std::vector<RASDEVINFOA> devs(1);
    std::memset(devs.data(), 0, sizeof(RASDEVINFOA));
    devs[0].dwSize = sizeof(RASDEVINFOA);
    DWORD r = RasEnumDevicesA(devs.data(), &cb, &count);
    if (r == ERROR_BUFFER_TOO_SMALL) {
        if (cb > kMaxEnumBuffer) return false;
        // One spare element covers rounding and a late arrival: a request for three records
        // allocates four, and cb must then state the enlarged size.
        devs.assign(cb / sizeof(RASDEVINFOA) + 1, RASDEVINFOA{});
        devs[0].dwSize = sizeof(RASDEVINFOA);
        cb = static_cast<DWORD>(devs.size() * sizeof(RASDEVINFOA));
        r = RasEnumDevicesA(devs.data(), &cb, &count);
    }
    if (r != 0) return false;
    // Cuts the vector to the records really filled; with no devices it becomes empty, although it
    // began with one element.
    devs.resize(std::min<size_t>(count, devs.size()));
    out = std::move(devs);
    return true;
}

} // namespace

int RasEntryExists() {
    DWORD cb = sizeof(RASENTRYNAMEA), count = 0;
    auto buf = HeapAllocZeroed<RASENTRYNAMEA>(cb);
    if (!buf) {
        std::printf("HeapAlloc failed.\n");
        return ERROR_OUTOFMEMORY;
    }
    // The service reads dwSize of the first record to learn which structure layout the caller
    // uses, so it must be set again after each allocation.
    buf.get()->dwSize = sizeof(RASENTRYNAMEA);
    DWORD r = RasEnumEntriesA(nullptr, nullptr, buf.get(), &cb, &count);
    if (r == ERROR_BUFFER_TOO_SMALL) {
        buf = HeapAllocZeroed<RASENTRYNAMEA>(cb);
        if (!buf) {
            std::printf("HeapAlloc failed.\n");
            return ERROR_OUTOFMEMORY;
        }
        buf.get()->dwSize = sizeof(RASENTRYNAMEA);
        r = RasEnumEntriesA(nullptr, nullptr, buf.get(), &cb, &count);
    }
    if (r != 0) return RAS_ENTRY_ABSENT;
    // cb now holds a byte size from the service; the loop stops at whichever is smaller, count or
    // the records that fit in cb.
    const DWORD fit = cb / sizeof(RASENTRYNAMEA);
    for (DWORD i = 0; i < count && i < fit; ++i) {
        char name[256];
        std::memset(name, 0, sizeof(name));
        std::strncpy(name, buf.get()[i].szEntryName, sizeof(name) - 1);
        // Case matters here, unlike in FindConnection: an entry named "qlm-8620" does not count as
        // present.
        if (std::strcmp(name, kRasEntryName) == 0) return RAS_ENTRY_PRESENT;
    }
    return RAS_ENTRY_ABSENT;
}

BOOL CreateRasEntry(CString strDeviceName) {
    RASENTRYA entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(RASENTRYA);
    entry.dwfOptions = RASEO_RemoteDefaultGateway | RASEO_ModemLights | RASEO_SwCompression;
    std::strcpy(entry.szLocalPhoneNumber, "#777");
    entry.dwfNetProtocols = RASNP_Ip;
    entry.dwFramingProtocol = RASFP_Ppp;
    std::strcpy(entry.szDeviceType, RASDT_Modem);
    // A device name that does not fit skips the write and ends in the same message as a failed
    // write.
    if (!CopyField(entry.szDeviceName, strDeviceName) ||
        RasSetEntryPropertiesA(nullptr, kRasEntryName, &entry, sizeof(entry), nullptr, 0) != 0) {
        AfxMessageBox("Create PhoneBook Entry Fail!!", MB_OK);
        return 0;
    }
    RASDIALPARAMSA params;
    const CString word = GetDefaultAccessWord();
    FillDialParams(params, kRasEntryName, "", word, word, "");
    // User name and password are stored apart from the entry, so the entry must exist first. FALSE
    // means the password is saved, not removed. If this step fails, the entry written above stays,
    // and RasEntryExists will report it.
    DWORD r = RasSetEntryDialParamsA(nullptr, &params, FALSE);
    // Wiped before the result is looked at, so that both outcomes are covered.
    Wipe(params);
    if (r != 0) {
        AfxMessageBox("RasSetEntryDialParams Fail!!", MB_OK);
        return 0;
    }
    return 1;
}

void FindRasModemDevice(char* pszName) {
    std::vector<RASDEVINFOA> devs;
    if (!ReadDevices(devs)) return;
    for (const auto& d : devs) {
        char name[256];
        std::memset(name, 0, sizeof(name));
        std::memcpy(name, d.szDeviceName, strnlen(d.szDeviceName, sizeof(d.szDeviceName)));
        // A substring match, so a name with a suffix such as "KYT_1x_usbmodem #2" is found too;
        // the full device name is what gets copied out.
        if (std::strstr(name, kRasModemDeviceName)) {
            std::strcpy(pszName, name);
            return;
        }
    }
}

CRasDialer::CRasDialer() : m_hRasConn(nullptr) {
    ResetStatus();
}

// Does not hang up: a connection is ended by HangUp, not by the end of the object.
CRasDialer::~CRasDialer() = default;

void CRasDialer::ResetStatus() {
    // State zero is RASCS_OpenPort, which is not final; it stands until a query or a failed Dial
    // replaces it.
    std::memset(&m_RasConnStatus, 0, sizeof(m_RasConnStatus));
    m_RasConnStatus.dwSize = sizeof(RASCONNSTATUSA);
}

DWORD CRasDialer::CreatePhoneBookEntry(CString strEntry, CString strDeviceType,
                                       CString strDeviceName, DWORD dwNetProtocols,
                                       DWORD dwFramingProtocol, CString strLocalPhoneNumber,
                                       CString strPhoneBook) {
    LPCSTR book = PhoneBookArg(strPhoneBook);
    // The validation call doubles as the existence test. Its other results are not returned here;
    // the write below reports a bad name itself.
    if (RasValidateEntryNameA(book, strEntry) == ERROR_ALREADY_EXISTS) return ERROR_ALREADY_EXISTS;
    RASENTRYA entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(RASENTRYA);
    entry.dwfOptions = RASEO_IpHeaderCompression | RASEO_RemoteDefaultGateway | RASEO_SwCompression;
    entry.dwfNetProtocols = dwNetProtocols;
    entry.dwFramingProtocol = dwFramingProtocol;
    if (!CopyField(entry.szLocalPhoneNumber, strLocalPhoneNumber) ||
        !CopyField(entry.szDeviceType, strDeviceType) ||
        !CopyField(entry.szDeviceName, strDeviceName))
        return ERROR_INVALID_PARAMETER;
    return RasSetEntryPropertiesA(book, strEntry, &entry, sizeof(entry), nullptr, 0);
}

DWORD CRasDialer::Dial(CString strEntry, RASDIALFUNC1 pfnNotify, CString strPhoneNumber,
                       CString strUserName, CString strPassword, CString strDomain,
                       CString strPhoneBook) {
    RASDIALPARAMSA params;
    // Cleared first, so that a dial refused before RasDialA does not leave the handle of an
    // earlier connection behind.
    m_hRasConn = nullptr;
    DWORD r = ERROR_INVALID_PARAMETER;
    // Notifier type 1 tells RasDialA that the pointer is a RASDIALFUNC1. With a notifier the call
    // returns at once, and 0 means only that the dial has started.
    if (FillDialParams(params, strEntry, strPhoneNumber, strUserName, strPassword, strDomain))
        r = RasDialA(nullptr, PhoneBookArg(strPhoneBook), &params, 1,
                     reinterpret_cast<LPVOID>(pfnNotify), &m_hRasConn);
    Wipe(params);
    if (r != 0) {
        // The dial never started: the state reads as a final failure with its code, so a
        // loop that polls GetConnectStatusText ends.
        ResetStatus();
        m_RasConnStatus.rasconnstate = RASCS_Disconnected;
        m_RasConnStatus.dwError = r;
    }
    return r;
}

BOOL CRasDialer::GetConnectStatusText(CString& strText, int* pbConnected) {
    *pbConnected = 0;
    // The query works on a copy, so a failed one cannot spoil the last known state.
    RASCONNSTATUSA status = m_RasConnStatus;
    status.dwSize = sizeof(RASCONNSTATUSA);
    // Without a handle this code stays and neither branch below runs: the kept state decides,
    // which is how a failed Dial reads as "Disconnected".
    DWORD r = ERROR_INVALID_HANDLE;
    if (m_hRasConn) r = RasGetConnectStatusA(m_hRasConn, &status);
    if (r == 0) {
        m_RasConnStatus = status;
    } else if (m_hRasConn) {
        // The service no longer knows the connection: the dial is over and failed.
        m_RasConnStatus.rasconnstate = RASCS_Disconnected;
        // An error reported earlier names the cause better than the failed query does, so r is
        // used only when there is none.
        if (m_RasConnStatus.dwError == 0) m_RasConnStatus.dwError = r;
    }
    const DWORD state = m_RasConnStatus.rasconnstate;
    switch (state) {
    case RASCS_OpenPort:
        strText = "Port Opened";
        return 0;
    case RASCS_Authenticate:
        strText = "Authenticating";
        return 0;
    case RASCS_AuthNotify:
        strText = "Authenticated";
        return 0;
    case RASCS_Connected:
        strText = "Connection Established.";
        *pbConnected = 1;
        return 1;
    case RASCS_Disconnected:
        strText = "Disconnected";
        return 1;
    default:
        break;
    }
    // Intermediate states without a text of their own empty strText. A state outside both ranges
    // leaves the caller's text as it was; either way the dial is not final.
    if ((state >= RASCS_PortOpened && state <= RASCS_SubEntryDisconnected) ||
        (state >= RASCS_Interactive && state <= RASCS_PasswordExpired))
        strText = "";
    return 0;
}

BOOL CRasDialer::FindConnection(CString strEntry, HRASCONN* phConn) {
    std::vector<RASCONNA> conns(1);
    DWORD r = 0, count = 0;
    // The count can change between two calls: grow and ask again while the list is larger
    // than the buffer (bounded, the list does not grow without end).
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Each attempt starts from zeroed records, since the previous call may have written into
        // them, and dwSize has to be set again.
        std::memset(conns.data(), 0, conns.size() * sizeof(RASCONNA));
        conns[0].dwSize = sizeof(RASCONNA);
        DWORD cb = static_cast<DWORD>(conns.size() * sizeof(RASCONNA));
        count = 0;
        r = RasEnumConnectionsA(conns.data(), &cb, &count);
        if (r != ERROR_BUFFER_TOO_SMALL) break;
        // Takes the larger of the two sizes reported, plus one spare: with room for one and three
        // connections listed, the next attempt offers four.
        size_t need = std::max<size_t>(cb / sizeof(RASCONNA), count) + 1;
        if (need * sizeof(RASCONNA) > kMaxEnumBuffer) return 0;
        conns.resize(need);
    }
    // A list that cannot be read gives the same 0 as a list without the entry, and phConn stays
    // untouched.
    if (r != 0) return 0;
    BOOL found = 0;
    for (DWORD i = 0; i < count && i < conns.size(); ++i) {
        // The loop goes on after a match, so the last one listed wins.
        if (FieldText(conns[i].szEntryName).CompareNoCase(strEntry) == 0) {
            *phConn = conns[i].hrasconn;
            found = 1;
        }
    }
    return found;
}

BOOL CRasDialer::HangUp(CString strEntry) {
    ResetStatus();
    HRASCONN h = m_hRasConn;
    // The object's own handle comes first. Without one the entry is looked up by name, so a
    // connection that this object did not dial can be ended as well.
    if (!h && !FindConnection(strEntry, &h)) return 0;
    if (RasHangUpA(h) != 0) return 0;
    plat::Clock& clock = plat::CurrentClock();
    const std::uint64_t start = clock.NowMs();
    HRASCONN still = nullptr;
    // RasHangUpA can return before the line is down, and the port stays in use until then. The
    // list is therefore polled by entry name every 100 ms; a line that takes 8 s to drop costs
    // about 80 rounds, well inside the 30 s limit.
    while (FindConnection(strEntry, &still)) {
        // On timeout m_hRasConn is kept, so a later HangUp tries the same handle again.
        if (clock.NowMs() - start >= kHangUpWaitMs) return 0;
        clock.SleepMs(100);
    }
    m_hRasConn = nullptr;
    return 1;
}

DWORD CRasDialer::GetErrorText(DWORD dwError, DWORD dwExtendedError, CString& strText) {
    strText = "Fail to get error string";
    if (dwError == 0) return RASDIALER_NO_ERROR_CODE;
    char buf[256];
    // Preset so that the fallback text remains if the lookup writes nothing.
    std::strcpy(buf, "Fail to get error string");
    DWORD r = RasGetErrorStringA(dwError, buf, sizeof(buf));
    buf[sizeof(buf) - 1] = '\0';
    strText = buf;
    if (dwExtendedError != 0) {
        CString ext;
        ext.Format(" Extended Error Code: %d", static_cast<int>(dwExtendedError));
        strText += ext;
    }
    // This is the result of the lookup, not dwError: 0 means that the text was found.
    return r;
}

DWORD CRasDialer::GetEntryProperties(CString strEntry, RASENTRYA* pEntry, CString strPhoneBook) {
    LPCSTR book = PhoneBookArg(strPhoneBook);
    // Here "already exists" is the good answer; any other result is reported as entry not found.
    if (RasValidateEntryNameA(book, strEntry) != ERROR_ALREADY_EXISTS)
        return RASDIALER_ENTRY_NOT_FOUND;
    pEntry->dwSize = sizeof(RASENTRYA);
    DWORD cb = 0;
    RasGetEntryPropertiesA(book, strEntry, nullptr, &cb, nullptr, nullptr);
    cb = sizeof(RASENTRYA);
    return RasGetEntryPropertiesA(book, strEntry, pEntry, &cb, nullptr, nullptr);
}

DWORD CRasDialer::CopyEntryProperties(CString strSource, CString strTarget) {
    RASENTRYA entry;
    std::memset(&entry, 0, sizeof(entry));
    DWORD r = GetEntryProperties(strSource, &entry, "");
    if (r != 0) return r;
    // Only the properties are copied, within the default phone book; saved user name and password
    // are not. An existing target is overwritten.
    return RasSetEntryPropertiesA(nullptr, strTarget, &entry, sizeof(entry), nullptr, 0);
}

DWORD CRasDialer::SetEntryOption(CString strEntry, DWORD dwOptions, BOOL bSet,
                                 CString strPhoneBook) {
    RASENTRYA entry;
    std::memset(&entry, 0, sizeof(entry));
    DWORD r = GetEntryProperties(strEntry, &entry, strPhoneBook);
    if (r != 0) return r;
    // Read, change, write back, so other options survive. With options 0x0C and dwOptions 0x04,
    // clearing gives 0x08 and setting leaves 0x0C.
    if (bSet)
        entry.dwfOptions |= dwOptions;
    else
        entry.dwfOptions &= ~dwOptions;
    return RasSetEntryPropertiesA(PhoneBookArg(strPhoneBook), strEntry, &entry, sizeof(entry),
                                  nullptr, 0);
}

DWORD CRasDialer::SetEntryValue(CString strEntry, DWORD dwValue, CString strPhoneBook) {
    RASENTRYA entry;
    std::memset(&entry, 0, sizeof(entry));
    DWORD r = GetEntryProperties(strEntry, &entry, strPhoneBook);
    if (r != 0) return r;
    // Replaces the whole protocol mask instead of adding bits to it.
    entry.dwfNetProtocols = dwValue;
    return RasSetEntryPropertiesA(PhoneBookArg(strPhoneBook), strEntry, &entry, sizeof(entry),
                                  nullptr, 0);
}

DWORD CRasDialer::SetEntryAddresses(CString strEntry, int nType, BYTE a, BYTE b, BYTE c, BYTE d,
                                    CString strPhoneBook) {
    RASENTRYA entry;
    std::memset(&entry, 0, sizeof(entry));
    DWORD r = GetEntryProperties(strEntry, &entry, strPhoneBook);
    if (r != 0) return r;
    const RASIPADDR addr{a, b, c, d};
    // nType selects own address, DNS, second DNS, WINS or second WINS, for 1 to 5. The option bit
    // must go with the address, or the service ignores it; the four server addresses share one
    // bit. Another nType writes the entry back unchanged.
    switch (nType) {
    case 1:
        entry.ipaddr = addr;
        entry.dwfOptions |= RASEO_SpecificIpAddr;
        break;
    case 2:
        entry.ipaddrDns = addr;
        entry.dwfOptions |= RASEO_SpecificNameServers;
        break;
    case 3:
        entry.ipaddrDnsAlt = addr;
        entry.dwfOptions |= RASEO_SpecificNameServers;
        break;
    case 4:
        entry.ipaddrWins = addr;
        entry.dwfOptions |= RASEO_SpecificNameServers;
        break;
    case 5:
        entry.ipaddrWinsAlt = addr;
        entry.dwfOptions |= RASEO_SpecificNameServers;
        break;
    default:
        break;
    }
    return RasSetEntryPropertiesA(PhoneBookArg(strPhoneBook), strEntry, &entry, sizeof(entry),
                                  nullptr, 0);
}

DWORD CRasDialer::DialSync(CString strEntry, CString strPhoneNumber, CString strUserName,
                           CString strPassword, CString strDomain, CString strPhoneBook) {
    RASDIALPARAMSA params;
    m_hRasConn = nullptr;
    DWORD r = ERROR_INVALID_PARAMETER;
    // With no notifier RasDialA blocks until the connection is up or has failed. The outcome is in
    // the return value only; m_RasConnStatus is not updated.
    if (FillDialParams(params, strEntry, strPhoneNumber, strUserName, strPassword, strDomain))
        r = RasDialA(nullptr, PhoneBookArg(strPhoneBook), &params, 0, nullptr, &m_hRasConn);
    Wipe(params);
    return r;
}

DWORD CRasDialer::DialNotifyWindow(CString strEntry, HWND hWnd, CString strPhoneNumber,
                                   CString strUserName, CString strPassword, CString strDomain,
                                   CString strPhoneBook) {
    RASDIALPARAMSA params;
    m_hRasConn = nullptr;
    DWORD r = ERROR_INVALID_PARAMETER;
    // Type 0xFFFFFFFF marks the next argument as a window handle, which receives the progress as
    // messages; the call returns without waiting for the connection.
    if (FillDialParams(params, strEntry, strPhoneNumber, strUserName, strPassword, strDomain))
        r = RasDialA(nullptr, PhoneBookArg(strPhoneBook), &params, 0xFFFFFFFF, hWnd, &m_hRasConn);
    Wipe(params);
    return r;
}

DWORD CRasDialer::GetLastErrorText(CString& strText) {
    // Reads the error kept by Dial or GetConnectStatusText. After HangUp it is zero, and the
    // result is RASDIALER_NO_ERROR_CODE.
    return GetErrorText(m_RasConnStatus.dwError, 0, strText);
}

DWORD CRasDialer::GetDeviceCount() {
    DWORD cb = 0, count = 0;
    RasEnumDevicesA(nullptr, &cb, &count);
    return count;
}

BOOL CRasDialer::GetDeviceInfo(int nIndex, CString& strName, CString& strType) {
    std::vector<RASDEVINFOA> devs;
    if (nIndex < 0 || !ReadDevices(devs)) return 0;
    // The index counts within a fresh enumeration on each call, so plugging a device in or out can
    // shift it.
    if (static_cast<size_t>(nIndex) >= devs.size()) return 0;
    strName = FieldText(devs[nIndex].szDeviceName);
    strType = FieldText(devs[nIndex].szDeviceType);
    return 1;
}

BOOL CRasDialer::ListModemDevices(CString* pNames) {
    std::vector<RASDEVINFOA> devs;
    if (!ReadDevices(devs)) return 0;
    // pNames needs room for every modem found; CountModemDevices applies the same filter. The
    // number stored is not returned, and elements beyond it are untouched.
    int n = 0;
    for (const auto& d : devs)
        if (FieldText(d.szDeviceType).CompareNoCase("MODEM") == 0)
            pNames[n++] = FieldText(d.szDeviceName);
    return 1;
}

DWORD CRasDialer::CountModemDevices() {
    std::vector<RASDEVINFOA> devs;
    // Tells a failed enumeration from a machine without modems, so test for it before using the
    // count as a size.
    if (!ReadDevices(devs)) return 0xFFFFFFFF;
    DWORD n = 0;
    for (const auto& d : devs)
        if (FieldText(d.szDeviceType).CompareNoCase("MODEM") == 0) ++n;
    return n;
}
