/*
 * Tests CryptProtectData and CryptUnprotectData together with the key file they depend on. The
 * Protect and Unprotect helpers turn byte vectors into DATA_BLOBs, copy the result out and free
 * what the call allocated, so the tests handle plain vectors. The key file belongs to the current
 * machine root: it appears on first use, must stay private to its owner, and a blob opens only
 * with the key that made it. Several tests change the root or the file's mode and put it back to
 * show that the blob itself was still good.
 */
#include "plat/errors.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/protect.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Protects data; empty result on failure.
bool Protect(const Bytes& data, Bytes& out, const Bytes* entropy = nullptr,
             LPCWSTR desc = nullptr) {
    // DATA_BLOB has only a mutable pointer, hence the const_cast on input that the caller passed
    // as const.
    DATA_BLOB in{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
    DATA_BLOB ent{};
    if (entropy) ent = {static_cast<DWORD>(entropy->size()), const_cast<BYTE*>(entropy->data())};
    DATA_BLOB blob{};
    // Without entropy the call gets a null pointer, not an empty blob.
    if (!CryptProtectData(&in, desc, entropy ? &ent : nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &blob))
        return false;
    // The output buffer belongs to the caller of CryptProtectData, so it is copied and then given
    // back with LocalFree.
    out.assign(blob.pbData, blob.pbData + blob.cbData);
    LocalFree(blob.pbData);
    return true;
}

bool Unprotect(const Bytes& blob, Bytes& out, const Bytes* entropy = nullptr,
               std::u16string* desc = nullptr) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB ent{};
    if (entropy) ent = {static_cast<DWORD>(entropy->size()), const_cast<BYTE*>(entropy->data())};
    DATA_BLOB plain{};
    // The description is a second allocation, asked for only when the caller wants it and freed
    // apart from the data.
    LPWSTR d = nullptr;
    if (!CryptUnprotectData(&in, desc ? &d : nullptr, entropy ? &ent : nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &plain))
        return false;
    out.assign(plain.pbData, plain.pbData + plain.cbData);
    LocalFree(plain.pbData);
    if (desc) {
        *desc = d;
        LocalFree(d);
    }
    return true;
}

} // namespace

TEST(Protect, RoundTripsAndCreatesAPrivateKeyFileOnFirstUse) {
    const std::string keyPath = plat::ProtectKeyPath();
    // Needs a machine root where no key has been made yet; otherwise the creation on first use
    // would not be tested.
    ASSERT_FALSE(std::filesystem::exists(keyPath));

    // The explicit length 13 keeps what follows the embedded zero: 8 letters, the zero, two high
    // bytes, a quote and an x.
    const Bytes secret = ToBytes(std::string("velocity\0\xB0\xA1'x", 13));
    Bytes blob, back;
    ASSERT_TRUE(Protect(secret, blob, nullptr, u"dial-up password"));
    EXPECT_GT(blob.size(), secret.size());
    EXPECT_EQ(std::search(blob.begin(), blob.end(), secret.begin(), secret.begin() + 8),
              blob.end()); // not in clear

    std::u16string desc;
    ASSERT_TRUE(Unprotect(blob, back, nullptr, &desc));
    EXPECT_EQ(back, secret);
    EXPECT_EQ(desc, u"dial-up password");

    struct stat st {};
    ASSERT_EQ(::stat(keyPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Empty data and a second blob of the same data (fresh nonce) work too.
    Bytes blob2, emptyBlob;
    ASSERT_TRUE(Protect(secret, blob2));
    EXPECT_NE(blob, blob2);
    ASSERT_TRUE(Protect({}, emptyBlob));
    ASSERT_TRUE(Unprotect(emptyBlob, back));
    EXPECT_TRUE(back.empty());
}

TEST(Protect, AnyChangedByteOrWrongEntropyFails) {
    const Bytes secret = ToBytes("velocity");
    const Bytes entropy = ToBytes("salt");
    Bytes blob, back;
    ASSERT_TRUE(Protect(secret, blob, &entropy));
    ASSERT_TRUE(Unprotect(blob, back, &entropy));

    // Flips the lowest bit of one byte at a time in a fresh copy, so a byte that the integrity
    // check did not cover would show up by its index.
    for (std::size_t i = 0; i < blob.size(); ++i) {
        Bytes bad = blob;
        bad[i] ^= 0x01;
        // Cleared on each pass so that an error left by the previous byte cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(Unprotect(bad, back, &entropy)) << "byte " << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    Bytes shortBlob(blob.begin(), blob.end() - 1);
    EXPECT_FALSE(Unprotect(shortBlob, back, &entropy));
    EXPECT_FALSE(Unprotect(blob, back)); // entropy left out
    const Bytes other = ToBytes("pepper");
    EXPECT_FALSE(Unprotect(blob, back, &other));
    EXPECT_FALSE(Unprotect(ToBytes("velocity"), back)); // a plain value is not a blob
}

TEST(Protect, BlobOfAnotherKeyFails) {
    Bytes blob, back;
    ASSERT_TRUE(Protect(ToBytes("velocity"), blob));
    // Another user's (another root's) key.
    const std::string root = plat::MachineRoot();
    const std::string otherRoot = root + "/other";
    // The key path follows the machine root, so the same blob now meets a root that does not hold
    // its key.
    plat::SetMachineRoot(otherRoot);
    EXPECT_FALSE(Unprotect(blob, back));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // Going back to the first root must make the blob readable again, which ties the failure to
    // the key and not to the blob.
    plat::SetMachineRoot(root);
    EXPECT_TRUE(Unprotect(blob, back));
}

TEST(Protect, KeyFileOthersCanReadIsRefused) {
    Bytes blob, back;
    ASSERT_TRUE(Protect(ToBytes("velocity"), blob));
    const std::string keyPath = plat::ProtectKeyPath();
    // The key has already been used in this process, so the refusal shows that the file's mode is
    // checked again on a later use.
    ASSERT_EQ(::chmod(keyPath.c_str(), 0644), 0);
    EXPECT_FALSE(Unprotect(blob, back));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(::chmod(keyPath.c_str(), 0600), 0);
    EXPECT_TRUE(Unprotect(blob, back));

    // A key file cut short is not a key.
    std::filesystem::resize_file(keyPath, 10);
    EXPECT_FALSE(Unprotect(blob, back));
}

TEST(Protect, ConcurrentFirstUsesAgreeOnOneKey) {
    // Sized before the threads start: each thread holds a reference to its own element, which a
    // growing vector would invalidate.
    std::vector<Bytes> blobs(8);
    std::vector<std::thread> threads;
    for (auto& b : blobs)
        threads.emplace_back([&b] { Protect(ToBytes("velocity"), b); });
    for (auto& t : threads)
        t.join();
    // A failed Protect in a thread leaves its blob empty and is caught here. Had two threads each
    // made a key, blobs made with the one that was replaced would not open now.
    for (const auto& b : blobs) {
        Bytes back;
        ASSERT_FALSE(b.empty());
        ASSERT_TRUE(Unprotect(b, back));
        EXPECT_EQ(back, ToBytes("velocity"));
    }
}

TEST(Protect, BadArgumentsAreRefused) {
    DATA_BLOB out{};
    SetLastError(0);
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Claims four bytes but points at none, unlike the empty input tested above, whose length is
    // 0.
    DATA_BLOB in{4, nullptr};
    EXPECT_FALSE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
}
