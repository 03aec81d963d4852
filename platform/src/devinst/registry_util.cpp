// Registry helpers of device installation (all under HKLM) and node records.
#include "platform/src/devinst/devinst_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace plat::devinst::detail {

namespace {

// Owns an open key and closes it on every way out, which lets the helpers return early. Pass it by
// reference: two copies would close the same handle twice.
struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

// Opens an existing key and never creates one, so the reading helpers leave no empty keys behind.
bool Open(const std::string& key, Key& k, REGSAM sam = KEY_READ) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, sam, &k.h) == ERROR_SUCCESS;
}
// Opens the key or creates it together with any missing parents, so the RegPut functions need no
// preparation. This is also how a new service or node key comes into being.
bool Create(const std::string& key, Key& k) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &k.h, nullptr) == ERROR_SUCCESS;
}

} // namespace

// Returns nullopt when the key or value is missing or is not text, while a stored empty text gives
// "". REG_EXPAND_SZ is returned as stored, with its %variables% not expanded.
std::optional<std::string> RegText(const std::string& key, const std::string& value) {
    Key k;
    if (!Open(key, k)) return std::nullopt;
    DWORD type = 0, size = 0;
    // Without a buffer the call reports only type and size; the second call then fetches the data
    // into a string of that size.
    if (RegQueryValueExA(k.h, value.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::string s(size, '\0');
    if (RegQueryValueExA(k.h, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(s.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The stored size normally counts the closing zero, which must not stay in the string or
    // comparisons would fail. The search ends even for data stored without a zero, since
    // std::string keeps one after its last byte.
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Splits a REG_MULTI_SZ value: the bytes "A", 0, "B", 0, 0 give {"A", "B"}. A missing value,
// another type and an empty list all give an empty vector.
std::vector<std::string> RegMulti(const std::string& key, const std::string& value) {
    std::vector<std::string> out;
    Key k;
    if (!Open(key, k)) return out;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(k.h, value.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return out;
    std::string s(size, '\0');
    if (RegQueryValueExA(k.h, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(s.data()),
                         &size) != ERROR_SUCCESS)
        return out;
    size_t pos = 0;
    while (pos < s.size() && s[pos] != '\0') {
        size_t end = s.find('\0', pos);
        // The last text may lack its zero; it then runs to the end of the data.
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool RegPutText(const std::string& key, const std::string& value, const std::string& text) {
    Key k;
    if (!Create(key, k)) return false;
    return RegSetValueExA(k.h, value.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Writes each text with its own zero and one more to end the list: {"A", "BC"} takes 2 + 3 + 1 = 6
// bytes. The texts must not be empty, because RegMulti() stops at the first empty one.
bool RegPutMulti(const std::string& key, const std::string& value,
                 const std::vector<std::string>& texts) {
    std::string data;
    for (auto& t : texts)
        data += t + '\0';
    data += '\0';
    Key k;
    if (!Create(key, k)) return false;
    return RegSetValueExA(k.h, value.c_str(), 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool RegPutDword(const std::string& key, const std::string& value, DWORD v) {
    Key k;
    if (!Create(key, k)) return false;
    return RegSetValueExA(k.h, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                          sizeof v) == ERROR_SUCCESS;
}

bool RegKeyExists(const std::string& key) {
    Key k;
    return Open(key, k);
}

// Collects all names before returning, so a caller may delete the keys while it walks the list. A
// missing key gives an empty list.
std::vector<std::string> RegSubKeys(const std::string& key) {
    std::vector<std::string> out;
    Key k;
    if (!Open(key, k)) return out;
    char name[512];
    for (DWORD i = 0; RegEnumKeyA(k.h, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        out.emplace_back(name);
    return out;
}

// Works from the leaves up, because RegDeleteKeyA refuses a key that still has subkeys. Success is
// judged by the key being gone afterwards, so deleting an absent key returns true.
bool RegDeleteTree(const std::string& key) {
    for (auto& sub : RegSubKeys(key))
        RegDeleteTree(key + "\\" + sub);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    return !RegKeyExists(key);
}

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// matter too: tolower is undefined for negative values, which a plain char above 127 can have.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string LowerText(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Expects the braced form. *guid is written only after all parts have been read, so it keeps its
// old value on failure.
bool ParseGuid(const std::string& text, GUID* guid) {
    unsigned d1, d2, d3, b[8];
    char close = 0;
    // Twelve conversions are 3 leading numbers, 8 bytes and the closing character. Reading that
    // character makes a text without its brace stop at 11 and fail.
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &close) != 12 ||
        close != '}')
        return false;
    guid->Data1 = d1;
    guid->Data2 = static_cast<WORD>(d2);
    guid->Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<BYTE>(b[i]);
    return true;
}

// ---- node records ----

std::string NodeKey(const std::string& instanceId) {
    return std::string(kEnumKey) + "\\" + instanceId;
}

// Walks the three levels below Enum and keeps keys that have hardware IDs, the same condition
// ReadNode() uses to accept a node.
std::vector<std::string> AllInstanceIds() {
    // Enum\<enumerator>\<device>\<instance>
    std::vector<std::string> ids;
    for (auto& e : RegSubKeys(kEnumKey))
        for (auto& d : RegSubKeys(std::string(kEnumKey) + "\\" + e))
            for (auto& i : RegSubKeys(std::string(kEnumKey) + "\\" + e + "\\" + d)) {
                std::string id = e + "\\" + d + "\\" + i;
                if (!RegMulti(NodeKey(id), "HardwareID").empty()) ids.push_back(id);
            }
    return ids;
}

// HardwareID decides whether the key is a node at all; without it the result is nullopt. Every
// other value is optional and reads as "" when absent.
std::optional<NodeRecord> ReadNode(const std::string& instanceId) {
    const std::string key = NodeKey(instanceId);
    auto hw = RegMulti(key, "HardwareID");
    if (hw.empty()) return std::nullopt;
    NodeRecord n;
    n.instanceId = instanceId;
    n.hardwareIds = hw;
    n.parent = RegText(key, "ParentId").value_or("");
    n.cls = RegText(key, "Class").value_or("");
    n.classGuid = RegText(key, "ClassGUID").value_or("");
    n.desc = RegText(key, "DeviceDesc").value_or("");
    n.mfg = RegText(key, "Mfg").value_or("");
    n.driver = RegText(key, "Driver").value_or("");
    n.service = RegText(key, "Service").value_or("");
    n.friendlyName = RegText(key, "FriendlyName").value_or("");
    return n;
}

// Stops writing at the first failure, since ok guards each later call. A record needs at least one
// hardware ID to be found again by ReadNode().
bool WriteNode(const NodeRecord& n) {
    const std::string key = NodeKey(n.instanceId);
    bool ok = RegPutMulti(key, "HardwareID", n.hardwareIds);
    ok = ok && RegPutText(key, "DeviceDesc", n.desc);
    auto put = [&](const char* name, const std::string& v) {
        // An empty field is not written, so it creates no value and leaves one already stored as
        // it is. ReadNode() reads an absent value back as "".
        if (!v.empty()) ok = ok && RegPutText(key, name, v);
    };
    put("ParentId", n.parent);
    put("Class", n.cls);
    put("ClassGUID", n.classGuid);
    put("Mfg", n.mfg);
    put("Driver", n.driver);
    put("Service", n.service);
    put("FriendlyName", n.friendlyName);
    return ok;
}

} // namespace plat::devinst::detail
