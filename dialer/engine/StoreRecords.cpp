// Global record lists of the store and the field helpers.
#include "engine/StoreRecords.h"

#include "engine/ContactNumberIndex.h"

#include <charconv>
#include <cstring>

CList<__SMS, const __SMS&> g_SmsList(10);
CList<_NPhoneBook, const _NPhoneBook&> g_NPhoneBookList(10);
CList<__GroupInfo, const __GroupInfo&> g_GroupInfoList(10);
CList<__NetworkConnProfile, const __NetworkConnProfile&> g_NetworkConnProfileList(10);
CList<__IlogInfo, const __IlogInfo&> g_IlogInfoList(10);
CList<__SMSContentOnDialup, const __SMSContentOnDialup&> g_SmsOnDialupList(10);

namespace {

// Built on first use, so a lock taken while other globals are still being initialised finds a
// ready mutex.
std::recursive_mutex& ListMutex() {
    static std::recursive_mutex m;
    return m;
}

// Under ListMutex: holders that may change the contacts, and whether the contacts' index
// must be built again.
int g_nContactWriters = 0;
// Starts stale so that the first lookup builds the index.
bool g_bContactIndexStale = true;

ContactNumberIndex& LiveContactIndex() {
    static ContactNumberIndex index;
    return index;
}

} // namespace

StoreListLock::StoreListLock() : m_lock(ListMutex()), m_bContacts(true) {
    ++g_nContactWriters;
}
StoreListLock::StoreListLock(ContactIndexKept) : m_lock(ListMutex()), m_bContacts(false) {}
StoreListLock::~StoreListLock() {
    // This body runs before m_lock is destroyed, so the counter and the flag still change under
    // the mutex.
    if (!m_bContacts) return;
    --g_nContactWriters;
    g_bContactIndexStale = true;
}

bool StoreListLock::ContactsMayChange() {
    return g_nContactWriters > 0;
}

// Call with the list lock held. Null means a holder that may change the contacts is active, so the
// index may not match and the caller must walk the list itself. Otherwise a stale index is updated
// here, once, however many writers came before.
const ContactNumberIndex* CurrentContactIndex() {
    if (g_nContactWriters > 0) return nullptr;
    if (g_bContactIndexStale) {
        LiveContactIndex().Update(g_NPhoneBookList);
        g_bContactIndexStale = false;
    }
    return &LiveContactIndex();
}

// Clears the stale mark without checking, so the caller must hold the lock and vouch that the
// built index matches g_NPhoneBookList.
void SwapContactIndex(ContactNumberIndex& built) {
    LiveContactIndex().Swap(built);
    g_bContactIndexStale = false;
}

bool AdoptContactIndex(const CList<_NPhoneBook, const _NPhoneBook&>& list) {
    // On refusal the stale mark stays as it was.
    if (!LiveContactIndex().Adopt(list)) return false;
    g_bContactIndexStale = false;
    return true;
}

void CopyTextField(char* pField, std::size_t nWidth, const char* pText, std::size_t nLen) {
    if (nWidth == 0) return;
    std::size_t n = 0;
    if (pText) {
        // A text that fits is copied whole; a longer one is cut to the field, stepping over
        // whole characters.
        const std::size_t room = nWidth - 1;
        if (nLen <= room) n = nLen;
        // Runs only for a text that is too long. With width 21 the room is 20: if a two-byte
        // character starts at offset 19, 19 + 2 exceeds 20 and the copy stops at 19 bytes.
        while (n < nLen) {
            const std::size_t step = static_cast<std::size_t>(plat::AfxCharLen(pText, nLen, n));
            if (n + step > room) break;
            n += step;
        }
        std::memcpy(pField, pText, n);
    }
    // At most nWidth - 1 bytes were copied, so at least one zero follows; a null text gives an
    // all-zero field.
    std::memset(pField + n, 0, nWidth - n);
}

std::size_t TextFieldLen(const char* pField, std::size_t nWidth) {
    const void* end = std::memchr(pField, 0, nWidth);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - pField) : nWidth;
}

CString DecimalText(int n) {
    // The longest int, -2147483648, takes 11 characters. to_chars writes no terminator, hence the
    // explicit length.
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    return CString(buf, static_cast<int>(end - buf));
}

int IlogDayKey(std::time_t tNow) {
    std::tm local{};
    if (!localtime_r(&tNow, &local)) return 0;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out daylight saving for midnight itself; on a changeover day it can differ
    // from the setting at tNow.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    return midnight == static_cast<std::time_t>(-1) ? 0 : static_cast<int>(midnight);
}
