// The Win32 registry functions over the hive.
#include "platform/src/core/registry/hive.h"

#include <cstring>
#include <new>
#include <vector>

using namespace plat::reg;

namespace {

// Limits one name between backslashes, not the whole path, and counts bytes: a double-byte
// character uses two.
constexpr std::size_t kMaxKeyNameLen = 255;
constexpr std::size_t kMaxValueNameLen = 16383;
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// The Session and Txn live inside f, so by the time a handler runs, the transaction has been
// rolled back and the lock released. The Session must be created inside f as well, since opening
// the hive can throw.
template <class F> LONG Guarded(F&& f) {
    try {
        return f();
    } catch (const HiveError&) {
        return ERROR_REGISTRY_IO_FAILED;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

// Root handles are matched by value and never enter the handle table, so they need no opening and
// outlive a root change. *id is written only on a match.
bool Predefined(HKEY h, KeyId* id) {
    if (h == HKEY_CLASSES_ROOT)
        *id = kClassesRoot;
    else if (h == HKEY_CURRENT_USER)
        *id = kCurrentUser;
    else if (h == HKEY_LOCAL_MACHINE)
        *id = kLocalMachine;
    else if (h == HKEY_USERS)
        *id = kUsers;
    else
        return false;
    return true;
}

// Rights a new handle gets for the access the caller asked for.
REGSAM GrantedAccess(REGSAM sam) {
    // The WOW64 bits choose between registry views, and this hive has a single tree, so they are
    // dropped.
    REGSAM granted = sam & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (sam & (kMaximumAllowed | kGenericAll)) granted |= KEY_ALL_ACCESS;
    // Generic bits are turned into specific rights because Resolve tests those. A handle opened
    // with kGenericRead can query and enumerate but fails the KEY_SET_VALUE test.
    if (sam & kGenericRead) granted |= KEY_READ;
    if (sam & kGenericWrite) granted |= KEY_WRITE;
    return granted;
}

bool KeyExists(Hive& hv, KeyId id) {
    Stmt s(hv, "SELECT 1 FROM keys WHERE id = ?");
    s.Bind(1, id);
    return s.Step();
}

// The key a handle stands for; checks that it still exists and that the handle has `need`.
LONG Resolve(Hive& hv, HKEY h, REGSAM need, KeyHandle* out) {
    KeyId root;
    // Roots get full access with no look at the hive, which holds because RegDeleteKeyA refuses to
    // delete them.
    if (Predefined(h, &root)) {
        *out = KeyHandle{root, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    if (!h || !hv.FindHandle(h, out)) return ERROR_INVALID_HANDLE;
    // Deleting a key leaves its handles in the table, so the row is looked up at each use. This
    // comes before the access test, so a deleted key is reported as deleted whatever the handle's
    // rights are.
    if (!KeyExists(hv, out->id)) return ERROR_KEY_DELETED;
    if ((out->access & need) != need) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Splits "A\B\C" into its names; empty names (doubled or trailing backslashes) are skipped.
LONG SplitPath(LPCSTR path, std::vector<std::string>* parts) {
    parts->clear();
    // A null path gives no names, the same as an empty one, and so stands for the base key itself.
    if (!path) return ERROR_SUCCESS;
    const char* p = path;
    while (*p) {
        const char* e = std::strchr(p, '\\');
        std::size_t n = e ? static_cast<std::size_t>(e - p) : std::strlen(p);
        if (n > kMaxKeyNameLen) return ERROR_INVALID_PARAMETER;
        if (n) parts->emplace_back(p, n);
        p += n;
        // p now stands on a backslash or on the end, and only a backslash is stepped over. For
        // A\\B the second round finds n = 0 and adds nothing, giving A and B. The byte search is
        // sound for CP949, where a backslash is never the second byte of a character.
        if (*p) ++p;
    }
    return ERROR_SUCCESS;
}

struct Child {
    KeyId id = 0;
    bool isVolatile = false;
};

bool FindChild(Hive& hv, KeyId parent, const std::string& name, Child* out) {
    // Comparing the folded name makes the lookup ignore ASCII case, and UNIQUE(parent, fold) means
    // that at most one row can match.
    Stmt s(hv, "SELECT id, volatile FROM keys WHERE parent = ? AND fold = ?");
    s.Bind(1, parent).BindBlob(2, FoldName(name));
    if (!s.Step()) return false;
    out->id = s.Int(0);
    out->isVolatile = s.Int(1) != 0;
    return true;
}

bool IsVolatile(Hive& hv, KeyId id) {
    Stmt s(hv, "SELECT volatile FROM keys WHERE id = ?");
    s.Bind(1, id);
    return s.Step() && s.Int(0) != 0;
}

LONG Walk(Hive& hv, KeyId base, LPCSTR path, KeyId* out) {
    std::vector<std::string> parts;
    if (LONG rc = SplitPath(path, &parts); rc != ERROR_SUCCESS) return rc;
    // An empty path ends with the base key itself. Access is not looked at on the way down; a
    // caller that needs a right asks Resolve for it.
    KeyId cur = base;
    for (const auto& name : parts) {
        Child c;
        if (!FindChild(hv, cur, name, &c)) return ERROR_FILE_NOT_FOUND;
        cur = c.id;
    }
    *out = cur;
    return ERROR_SUCCESS;
}

void Touch(Hive& hv, KeyId id) {
    Stmt s(hv, "UPDATE keys SET written = ? WHERE id = ?");
    s.Bind(1, FileTimeNow()).Bind(2, id);
    s.Step();
}

std::string ValueName(LPCSTR name) {
    // A null name and an empty one both mean the key's default value, stored under the empty name.
    return name ? std::string(name) : std::string();
}

// Hands value data to a caller the Win32 way: size query without a buffer, ERROR_MORE_DATA
// with the needed size when the buffer is short.
LONG ReturnData(const std::string& data, DWORD type, LPDWORD lpType, LPBYTE lpData,
                LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (lpType) *lpType = type;
    if (!lpcbData) return ERROR_SUCCESS;
    const DWORD need = static_cast<DWORD>(data.size());
    if (lpData) {
        // *lpcbData is the buffer size on entry and the data size on return. With 4 bytes of data
        // and a 2-byte buffer it becomes 4 and nothing is copied, though the type has already been
        // set.
        if (need > *lpcbData) {
            *lpcbData = need;
            return ERROR_MORE_DATA;
        }
        if (need) std::memcpy(lpData, data.data(), need);
    }
    *lpcbData = need;
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of `cch` characters (terminator included).
LONG ReturnName(const std::string& name, LPSTR buf, DWORD cch) {
    if (!buf) return ERROR_INVALID_PARAMETER;
    // The terminator counts: "ABC" fits in 4 characters but not in 3. A short buffer is left
    // untouched.
    if (name.size() + 1 > cch) return ERROR_MORE_DATA;
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return ERROR_SUCCESS;
}

void ToFileTime(std::int64_t t, FILETIME* ft) {
    // The 1970 epoch, 0x019DB1DED53E8000, splits into low 0xD53E8000 and high 0x019DB1DE.
    ft->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xFFFFFFFFu);
    ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr; // stays null on failure
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle base;
        // No right is needed on the base handle, and the new handle's access comes from samDesired
        // alone, not from the base.
        if (LONG rc = Resolve(*hv, hKey, 0, &base); rc != ERROR_SUCCESS) return rc;
        KeyId id;
        if (LONG rc = Walk(*hv, base.id, lpSubKey, &id); rc != ERROR_SUCCESS) return rc;
        *phkResult = hv->AddHandle(id, GrantedAccess(samDesired));
        return ERROR_SUCCESS;
    });
}

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    // Both names then hold one handle, so closing either closes both. RegOpenKeyExA would make a
    // second handle instead.
    if (!lpSubKey || !*lpSubKey) {
        // The same handle comes back for an empty path.
        LONG rc = Guarded([&]() -> LONG {
            Session hv;
            KeyHandle base;
            return Resolve(*hv, hKey, 0, &base);
        });
        if (rc == ERROR_SUCCESS) *phkResult = hKey;
        return rc;
    }
    return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr; // stays null on failure
    // Only a leading backslash is refused; doubled or trailing ones are skipped by SplitPath.
    if (lpSubKey && *lpSubKey == '\\') return ERROR_BAD_PATHNAME;
    const bool wantVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle base;
        if (LONG rc = Resolve(*hv, hKey, 0, &base); rc != ERROR_SUCCESS) return rc;
        std::vector<std::string> parts;
        if (LONG rc = SplitPath(lpSubKey, &parts); rc != ERROR_SUCCESS) return rc;

        // The lookups and inserts share one transaction, so another process cannot add the same
        // key between FindChild and the INSERT, and an early return leaves no part of the path
        // behind.
        Txn txn(*hv);
        // Resolve looked before the write lock was held, so another process may have deleted the
        // key since then.
        if (!KeyExists(*hv, base.id)) return ERROR_KEY_DELETED;
        KeyId cur = base.id;
        bool curVolatile = IsVolatile(*hv, cur);
        bool created = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Child c;
            if (FindChild(*hv, cur, parts[i], &c)) {
                cur = c.id;
                curVolatile = c.isVolatile;
                continue;
            }
            // The handle's create right concerns its own key, so it is tested only when the first
            // name is missing. A missing name further down goes under a key that this handle does
            // not stand for.
            if (i == 0 && (base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
            // A lasting key under a volatile one would be lost anyway, because purging the parent
            // deletes its subkeys too.
            if (curVolatile && !wantVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
            Stmt ins(*hv, "INSERT INTO keys(parent, name, fold, volatile, boot, written) "
                          "VALUES (?, ?, ?, ?, ?, ?)");
            // The name keeps the caller's spelling for enumeration, while the folded copy serves
            // lookups.
            ins.Bind(1, cur).BindBlob(2, parts[i]).BindBlob(3, FoldName(parts[i]));
            ins.Bind(4, wantVolatile ? 1 : 0).BindBlob(5, wantVolatile ? hv->Boot() : "");
            ins.Bind(6, FileTimeNow());
            ins.Step();
            // The row id belongs to this connection's latest insert, and the Session lock keeps
            // other threads from inserting in between.
            cur = sqlite3_last_insert_rowid(hv->Db());
            curVolatile = wantVolatile;
            created = true;
        }
        // The handle is added only after the commit, so a failed commit leaves none behind. One
        // new name is enough to report a created key: for A\B with A present, B is inserted and
        // created becomes true.
        txn.Commit();
        *phkResult = hv->AddHandle(cur, GrantedAccess(samDesired));
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, phkResult, nullptr);
}

LSTATUS RegCloseKey(HKEY hKey) {
    KeyId root;
    if (Predefined(hKey, &root)) return ERROR_SUCCESS;
    if (!hKey) return ERROR_INVALID_HANDLE;
    return Guarded([&]() -> LONG {
        Session hv;
        // The key row is not checked, so the handle of a deleted key can still be closed. Closing
        // a handle twice gives ERROR_INVALID_HANDLE.
        return hv->RemoveHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        if (LONG rc = Resolve(*hv, hKey, KEY_QUERY_VALUE, &k); rc != ERROR_SUCCESS) return rc;
        Stmt s(*hv, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
        s.Bind(1, k.id).BindBlob(2, FoldName(ValueName(lpValueName)));
        if (!s.Step()) return ERROR_FILE_NOT_FOUND;
        return ReturnData(s.Blob(1), static_cast<DWORD>(s.Int(0)), lpType, lpData, lpcbData);
    });
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    // A null pointer with a size of 0 is allowed and stores an empty value.
    if (!lpData && cbData) return ERROR_NOACCESS;
    const std::string name = ValueName(lpValueName);
    if (name.size() > kMaxValueNameLen) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        if (LONG rc = Resolve(*hv, hKey, KEY_SET_VALUE, &k); rc != ERROR_SUCCESS) return rc;
        Txn txn(*hv);
        // Without this second look, a key deleted by another process would break the foreign key
        // on insert and show up as an I/O failure instead of ERROR_KEY_DELETED.
        if (!KeyExists(*hv, k.id)) return ERROR_KEY_DELETED;
        // Updating in place keeps the row's id, and with it the value's position in RegEnumValueA,
        // as well as the spelling first used for its name.
        Stmt s(*hv, "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, "
                    "data = excluded.data");
        s.Bind(1, k.id).BindBlob(2, name).BindBlob(3, FoldName(name)).Bind(4, dwType);
        s.BindBlob(5, std::string_view(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0));
        s.Step();
        Touch(*hv, k.id);
        txn.Commit();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        if (LONG rc = Resolve(*hv, hKey, KEY_SET_VALUE, &k); rc != ERROR_SUCCESS) return rc;
        Txn txn(*hv);
        Stmt s(*hv, "DELETE FROM vals WHERE key = ? AND fold = ?");
        s.Bind(1, k.id).BindBlob(2, FoldName(ValueName(lpValueName)));
        s.Step();
        // Must be read before Touch, whose UPDATE would replace the count. Returning here rolls
        // back, so the key's write time stays as it was.
        if (sqlite3_changes(hv->Db()) == 0) return ERROR_FILE_NOT_FOUND;
        Touch(*hv, k.id);
        txn.Commit();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    // Null is refused, but an empty string is accepted and names the handle's own key.
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle base;
        if (LONG rc = Resolve(*hv, hKey, 0, &base); rc != ERROR_SUCCESS) return rc;
        Txn txn(*hv);
        KeyId target;
        if (LONG rc = Walk(*hv, base.id, lpSubKey, &target); rc != ERROR_SUCCESS) return rc;
        // The roots have ids 1 to 4. The standard top keys, 5 to 8, are not covered; once deleted,
        // they are put back by the schema when the hive is next opened.
        if (target <= kUsers) return ERROR_ACCESS_DENIED; // a root
        {
            Stmt kids(*hv, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
            kids.Bind(1, target);
            // Subkeys must be deleted first, although the schema would cascade through them.
            // Leaving the block resets this half-read query before the DELETE runs.
            if (kids.Step()) return ERROR_ACCESS_DENIED;
        }
        Stmt del(*hv, "DELETE FROM keys WHERE id = ?");
        del.Bind(1, target);
        // The key's values go with it through the cascade. Handles to it remain and get
        // ERROR_KEY_DELETED from then on.
        del.Step();
        txn.Commit();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                      LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        if (LONG rc = Resolve(*hv, hKey, KEY_ENUMERATE_SUB_KEYS, &k); rc != ERROR_SUCCESS)
            return rc;
        // Ids follow creation order, and the index is a position among the rows present now.
        // Deleting the key at index 0 moves the next one to 0, so a caller that deletes while
        // counting up skips keys.
        Stmt s(*hv, "SELECT name, written FROM keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
        s.Bind(1, k.id).Bind(2, dwIndex);
        if (!s.Step()) return ERROR_NO_MORE_ITEMS;
        const std::string name = s.Blob(0);
        // A short buffer returns before *lpcchName changes, so the needed length is not reported;
        // RegQueryInfoKeyA gives the longest one.
        if (LONG rc = ReturnName(name, lpName, *lpcchName); rc != ERROR_SUCCESS) return rc;
        *lpcchName = static_cast<DWORD>(name.size());
        // Key classes are not stored, so the class always reads as empty.
        if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) ToFileTime(s.Int(1), lpftLastWriteTime);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    // The length goes back into this local copy, since this older form has no way to return it.
    DWORD cch = cchName;
    return RegEnumKeyExA(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        if (LONG rc = Resolve(*hv, hKey, KEY_QUERY_VALUE, &k); rc != ERROR_SUCCESS) return rc;
        Stmt s(*hv, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
        s.Bind(1, k.id).Bind(2, dwIndex);
        if (!s.Step()) return ERROR_NO_MORE_ITEMS;
        const std::string name = s.Blob(0);
        // The name is delivered before the data. When only the data buffer is short, the caller
        // gets ERROR_MORE_DATA with the name and its length already filled in.
        if (LONG rc = ReturnName(name, lpValueName, *lpcchValueName); rc != ERROR_SUCCESS)
            return rc;
        *lpcchValueName = static_cast<DWORD>(name.size());
        return ReturnData(s.Blob(2), static_cast<DWORD>(s.Int(1)), lpType, lpData, lpcbData);
    });
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        if (LONG rc = Resolve(*hv, hKey, KEY_QUERY_VALUE, &k); rc != ERROR_SUCCESS) return rc;
        {
            // An aggregate query always gives one row, so Step's result is not tested; coalesce
            // turns the NULL maximum of an empty key into 0. For HKEY_LOCAL_MACHINE in a fresh
            // hive this gives 3 subkeys and a longest name of 8 bytes.
            Stmt s(*hv,
                   "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?");
            s.Bind(1, k.id);
            s.Step();
            if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(s.Int(0));
            if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(s.Int(1));
        }
        {
            Stmt s(*hv, "SELECT count(*), coalesce(max(length(name)), 0), "
                        "coalesce(max(length(data)), 0) FROM vals WHERE key = ?");
            s.Bind(1, k.id);
            s.Step();
            if (lpcValues) *lpcValues = static_cast<DWORD>(s.Int(0));
            // Name lengths leave out the terminator, so a caller sizing a buffer for RegEnumValueA
            // must add one.
            if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(s.Int(1));
            if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(s.Int(2));
        }
        if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
        if (lpcchClass) *lpcchClass = 0;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime) {
            Stmt s(*hv, "SELECT written FROM keys WHERE id = ?");
            s.Bind(1, k.id);
            // These queries share no transaction, so another process may delete the key in
            // between; the time is then 0.
            ToFileTime(s.Step() ? s.Int(0) : 0, lpftLastWriteTime);
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegFlushKey(HKEY hKey) {
    // Every change is committed when its call returns.
    return Guarded([&]() -> LONG {
        Session hv;
        KeyHandle k;
        // Nothing is left to write, so the call only checks that the handle is valid and its key
        // still exists.
        return Resolve(*hv, hKey, 0, &k);
    });
}
