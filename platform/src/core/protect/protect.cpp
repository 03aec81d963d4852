// Per-user data protection on libsodium (XChaCha20-Poly1305).
//
// Blob layout: "KVP1" | 24-byte nonce | sealed( u32 LE description bytes | description
// (UTF-16 units) | data ) with the tag at its end. The magic and the optional entropy are
// the additional data, so neither can be changed or left out without the open failing.
#include "plat/protect.h"

#include "plat/errors.h"
#include "plat/kernel.h"
#include "plat/machine.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// There is no terminating NUL, so sizeof(kMagic) is exactly 4 wherever it serves as an offset.
constexpr unsigned char kMagic[4] = {'K', 'V', 'P', '1'};
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kHeaderBytes = sizeof(kMagic) + kNonceBytes;
constexpr std::size_t kMaxBlob = 64u * 1024u * 1024u;

// Key bytes wiped when they go out of scope.
struct Key {
    std::array<unsigned char, kKeyBytes> bytes{};
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

// One thread at a time creates the key file, so two first uses in one process agree.
std::mutex g_keyLock;

bool SodiumReady() {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static makes the call once and remembers its outcome.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

DWORD ErrnoToWin32(int e) {
    switch (e) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A read may deliver fewer bytes than asked for, so the loop goes on until all n are in. End of
// file before that is a failure.
bool ReadAll(int fd, unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Writes a fresh random key beside the key file (in the folder dir) and links it into place;
// when another process won the race, its key stays. Returns FALSE with the last error set.
bool CreateKeyFile(int dir, const std::string& name) {
    std::string tmp;
    int fd = -1;
    // Only a name clash (EEXIST) leads to another try; other errors leave the loop with errno
    // still set for the mapping below.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        unsigned char random[8];
        randombytes_buf(random, sizeof random);
        tmp = name + ".";
        for (unsigned char r : random)
            tmp.push_back(static_cast<char>('a' + r % 26));
        fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetLastError(ErrnoToWin32(errno));
        return false;
    }
    Key fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    // fchmod gives mode 0600 whatever the umask removed. fsync comes before the link so that the
    // key's name does not lead to half-written bytes after a crash.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, fresh.bytes.data(), kKeyBytes) &&
              ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    // linkat refuses an existing name, where rename would replace it and lose a key that another
    // process may already have sealed blobs with. EEXIST therefore counts as success, and the
    // caller reads whichever key is in place.
    if (ok && ::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) != 0 && errno != EEXIST) {
        ok = false;
        err = errno;
    }
    ::unlinkat(dir, tmp.c_str(), 0);
    if (!ok) SetLastError(ErrnoToWin32(err));
    return ok;
}

// Loads the current user's key, creating it on first use. The file must be a regular
// file of this user that nobody else can read or write, in the user's key folder reached
// without a link.
bool LoadKey(Key& key) {
    if (!SodiumReady()) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    std::lock_guard<std::mutex> guard(g_keyLock);
    const std::string path = plat::ProtectKeyPath();
    // The later steps work relative to this descriptor, so they stay in the folder that was opened
    // even if its path is renamed meanwhile.
    const int dir = plat::OpenOwnFolder(path.substr(0, path.rfind('/')));
    if (dir < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    ::fchmod(dir, S_IRWXU);
    const std::string name = path.substr(path.rfind('/') + 1);
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!CreateKeyFile(dir, name)) {
            ::close(dir);
            return false;
        }
        // The file is opened again by name instead of using the bytes just generated, since the
        // key in place may be another process's.
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int err = errno;
    ::close(dir);
    if (fd < 0) {
        SetLastError(ErrnoToWin32(err));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // The mask tests every group and other bit: mode 0640 leaves 040 and is refused, 0600 leaves 0
    // and passes.
    if (ok && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
               (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        ok = false;
    } else if (ok && static_cast<std::size_t>(st.st_size) != kKeyBytes) {
        // A key file of the wrong length is reported and left alone, because a new key in its
        // place could not open blobs sealed earlier.
        SetLastError(ERROR_INVALID_DATA);
        ok = false;
    } else if (ok && !ReadAll(fd, key.bytes.data(), kKeyBytes)) {
        SetLastError(ERROR_INVALID_DATA);
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Additional data: the magic, then the caller's entropy.
std::vector<unsigned char> AdditionalData(const DATA_BLOB* entropy) {
    // A null entropy blob, a null pointer inside it and a zero length all give the magic alone, so
    // a blob sealed with one of them opens with the others.
    const std::size_t extra = entropy && entropy->pbData ? entropy->cbData : 0;
    std::vector<unsigned char> ad(sizeof(kMagic) + extra);
    std::memcpy(ad.data(), kMagic, sizeof(kMagic));
    if (extra) std::memcpy(ad.data() + sizeof(kMagic), entropy->pbData, extra);
    return ad;
}

BYTE* AllocOut(std::size_t n) {
    // At least one byte is requested, so an empty result still has a non-null pointer and null can
    // only mean a failed allocation.
    return static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, n ? n : 1));
}

void PutU32(unsigned char* p, std::uint32_t v) {
    // The lowest byte goes first on any machine: 258 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetU32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

} // namespace

// The unnamed parameters have no effect. pDataOut is written only on success and then holds a
// LocalAlloc buffer that passes to the caller.
BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID,
                      CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* pDataOut) {
    if (!pDataIn || !pDataOut || (pDataIn->cbData && !pDataIn->pbData) ||
        pDataIn->cbData > kMaxBlob) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Key key;
    if (!LoadKey(key)) return FALSE;

    std::size_t descUnits = 0;
    if (szDataDescr)
        while (szDataDescr[descUnits] && descUnits < 4096)
            ++descUnits;
    const std::size_t descBytes = descUnits * sizeof(WCHAR);

    // Example: the description "ab" takes 4 bytes, so with 3 data bytes plain holds 4 + 4 + 3 = 11
    // bytes and the blob 28 + 11 + 16 = 55.
    std::vector<unsigned char> plain(4 + descBytes + pDataIn->cbData);
    PutU32(plain.data(), static_cast<std::uint32_t>(descBytes));
    if (descBytes) std::memcpy(plain.data() + 4, szDataDescr, descBytes);
    if (pDataIn->cbData)
        std::memcpy(plain.data() + 4 + descBytes, pDataIn->pbData, pDataIn->cbData);

    const std::size_t outLen = kHeaderBytes + plain.size() + kTagBytes;
    BYTE* out = AllocOut(outLen);
    if (!out) {
        sodium_memzero(plain.data(), plain.size());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(out, kMagic, sizeof(kMagic));
    unsigned char* nonce = out + sizeof(kMagic);
    // Each blob needs its own nonce, since repeating one under the same key breaks the cipher's
    // secrecy. At 24 bytes a random one will not repeat in practice, so no counter has to be
    // stored.
    randombytes_buf(nonce, kNonceBytes);
    const auto ad = AdditionalData(pOptionalEntropy);
    unsigned long long sealedLen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + kHeaderBytes, &sealedLen, plain.data(),
                                               plain.size(), ad.data(), ad.size(), nullptr, nonce,
                                               key.bytes.data());
    sodium_memzero(plain.data(), plain.size());
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(kHeaderBytes + sealedLen);
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                        PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB* pDataOut) {
    if (!pDataIn || !pDataOut || (pDataIn->cbData && !pDataIn->pbData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The smallest blob is 28 + 4 + 16 = 48 bytes. This lower limit comes before memcmp so that
    // the magic is in range, and it guarantees the four length bytes that GetU32 and the
    // subtractions of 4 below rely on.
    if (pDataIn->cbData < kHeaderBytes + 4 + kTagBytes || pDataIn->cbData > kMaxBlob + 8192 ||
        std::memcmp(pDataIn->pbData, kMagic, sizeof(kMagic)) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    Key key;
    // The key is loaded after the format checks, so malformed input does not cause a key file to
    // be created.
    if (!LoadKey(key)) return FALSE;

    const unsigned char* nonce = pDataIn->pbData + sizeof(kMagic);
    const unsigned char* sealed = pDataIn->pbData + kHeaderBytes;
    const std::size_t sealedLen = pDataIn->cbData - kHeaderBytes;
    std::vector<unsigned char> plain(sealedLen - kTagBytes);
    unsigned long long plainLen = 0;
    const auto ad = AdditionalData(pOptionalEntropy);
    // A different key, different entropy and a changed blob all fail the tag check alike, so the
    // caller sees one error for the three.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLen, nullptr, sealed,
                                                   sealedLen, ad.data(), ad.size(), nonce,
                                                   key.bytes.data()) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const std::uint32_t descBytes = GetU32(plain.data());
    // Comparing with plainLen - 4 avoids adding to descBytes, which could wrap for a huge stored
    // length.
    if (descBytes % sizeof(WCHAR) != 0 || descBytes > plainLen - 4) {
        sodium_memzero(plain.data(), plain.size());
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const std::size_t dataLen = plainLen - 4 - descBytes;
    BYTE* out = AllocOut(dataLen);
    LPWSTR desc = nullptr;
    // The blob stores no terminator, so room for one more unit is added. Both buffers are obtained
    // before either output pointer is set, so running out of memory hands the caller nothing to
    // free.
    if (ppszDataDescr) desc = reinterpret_cast<LPWSTR>(AllocOut(descBytes + sizeof(WCHAR)));
    if (!out || (ppszDataDescr && !desc)) {
        LocalFree(out);
        LocalFree(desc);
        sodium_memzero(plain.data(), plain.size());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (dataLen) std::memcpy(out, plain.data() + 4 + descBytes, dataLen);
    if (desc) {
        if (descBytes) std::memcpy(desc, plain.data() + 4, descBytes);
        desc[descBytes / sizeof(WCHAR)] = 0;
        *ppszDataDescr = desc;
    }
    sodium_memzero(plain.data(), plain.size());
    pDataOut->pbData = out;
    pDataOut->cbData = static_cast<DWORD>(dataLen);
    return TRUE;
}

namespace plat {

std::string ProtectKeyPath() {
    // The effective user id picks the folder, matching the owner test in LoadKey: user 1000 gets
    // protect/1000/user.key under the machine root.
    return MachinePath("protect/" + std::to_string(::geteuid())) + "/user.key";
}

} // namespace plat
