// Compound files in memory, read back by the distribution's reader of the format: every
// stream found with its size and contents, short and large streams, many table sectors,
// and the data of a lone stream at the end of the file.
#include "kev/temp_folder.h"
#include "plat/ui/storage.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Builds compound files in a growable byte array and has a second implementation, a Python script
// using olefile, read them back. WriteCompoundFile turns name and data pairs into the finished
// file bytes; ReadWithDistributionReader writes these to a temporary file and returns the script's
// listing. The first test compares that listing with one made from the input by Pattern and
// Sha256, then looks at the tail of the file directly. The second test leaves the reader out and
// checks the error codes for refused modes and names.
constexpr DWORD kMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// The i / 251 term shifts the sequence, which would otherwise repeat every 256 bytes: bytes 512
// apart differ by 2 or 3, so swapped neighbouring sectors change the hash. With seed 2, byte 251
// is (1757 + 62 + 1) % 256 = 28.
Bytes Pattern(std::size_t size, int seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<BYTE>((i * 7 + static_cast<std::size_t>(seed) * 31 + i / 251) % 256);
    return b;
}

// Lower-case hex, the same form as Python's hexdigest(), so both listings compare as plain text.
std::string Sha256(const Bytes& b) {
    return QCryptographicHash::hash(QByteArrayView(b.data(), static_cast<qsizetype>(b.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The compound file holding these streams, as the byte array holds it after the release.
Bytes WriteCompoundFile(const std::vector<std::pair<std::string, Bytes>>& streams) {
    // TRUE ties the memory to the byte array: the last Release frees it, so the contents are
    // copied out before that.
    ILockBytes* bytes = nullptr;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* storage = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, kMode, 0, &storage), S_OK);
    for (const auto& [name, data] : streams) {
        IStream* stream = nullptr;
        EXPECT_EQ(storage->CreateStream(name.c_str(), kMode, 0, 0, &stream), S_OK);
        ULONG written = 0;
        EXPECT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
        EXPECT_EQ(written, data.size());
        stream->Release();
    }
    // The storage goes before the size is asked for, since releasing it can still write to the
    // byte array.
    storage->Release();
    EXPECT_EQ(bytes->Flush(), S_OK);
    STATSTG st{};
    EXPECT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
    Bytes file(st.cbSize);
    ULONG read = 0;
    EXPECT_EQ(bytes->ReadAt(0, file.data(), static_cast<ULONG>(file.size()), &read), S_OK);
    EXPECT_EQ(read, file.size());
    bytes->Release();
    return file;
}

// "name size sha256" of every stream the reader finds, in its order, or its error.
std::string ReadWithDistributionReader(const Bytes& file) {
    const fs::path dir = kev::MakeTempDir("kev-docfile");
    const fs::path path = dir / "file.bin";
    // The stream is a temporary, closed at the end of this statement, so the data is on disk
    // before the reader starts.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    // The script sits in single shell quotes and so may hold none itself. Format defects raise an
    // exception, and 2>&1 puts its traceback into the result, where it spoils the comparison and
    // shows the cause.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, hashlib, olefile\n"
        "f = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for e in sorted(f.listdir()):\n"
        "    d = f.openstream(e).read()\n"
        "    print(\"/\".join(e), len(d), hashlib.sha256(d).hexdigest())\n"
        "' '" +
        path.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return out;
}

TEST(CompoundFile, TheDistributionsReaderFindsEveryStreamWhole) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> streams;
    };
    // Sizes sit at the format's limits: 4096 is the first size kept outside the short-stream area;
    // 70000 bytes take 137 sectors, more than the 128 entries of one table sector; 7,500,000 take
    // 14649, hence 115 table sectors, past the 109 the header can list.
    const Case cases[] = {
        {"no stream", {}},
        {"one byte", {{"PICTURE", Pattern(1, 1)}}},
        {"short picture", {{"PICTURE", Pattern(198, 2)}}},
        {"last short size", {{"PICTURE", Pattern(4095, 3)}}},
        {"first large size", {{"PICTURE", Pattern(4096, 4)}}},
        {"two table sectors", {{"PICTURE", Pattern(70000, 5)}}},
        {"table index sectors", {{"PICTURE", Pattern(7'500'000, 6)}}},
        {"several streams",
         {{"PICTURE", Pattern(300, 7)},
          {"Big", Pattern(9000, 8)},
          {"empty", {}},
          {"a", Pattern(64, 9)},
          {"Zeta", Pattern(65, 10)},
          {"bb", Pattern(5000, 11)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> want;
        for (const auto& [name, data] : c.streams)
            want.push_back(name + " " + std::to_string(data.size()) + " " + Sha256(data));
        // Byte order, upper case before lower, matches Python's sorted().
        std::sort(want.begin(), want.end());
        std::string expected;
        for (const std::string& line : want)
            expected += line + "\n";
        const Bytes file = WriteCompoundFile(c.streams);
        EXPECT_EQ(file.size() % 512, 0u);
        EXPECT_EQ(ReadWithDistributionReader(file), expected);

        // A lone stream ends the file, in whole sectors.
        if (c.streams.size() == 1) {
            const Bytes& last = c.streams.front().second;
            // Rounds up to whole sectors: 198 gives 512, 4095 and 4096 both give 4096.
            const std::size_t rounded = (last.size() + 511) / 512 * 512;
            ASSERT_GE(file.size(), rounded);
            EXPECT_TRUE(std::equal(last.begin(), last.end(), file.end() - rounded));
        }
    }
}

TEST(CompoundFile, NamesAndModesTheFormatRefuses) {
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* storage = nullptr;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &storage),
              STG_E_INVALIDFLAG);
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kMode, 0, &storage), S_OK);
    IStream* s = nullptr;
    EXPECT_EQ(storage->CreateStream("a/b", kMode, 0, 0, &s), STG_E_INVALIDNAME);
    // One character too many: a name holds at most 31 plus its terminator.
    EXPECT_EQ(storage->CreateStream(std::string(32, 'x').c_str(), kMode, 0, 0, &s),
              STG_E_INVALIDNAME);
    EXPECT_EQ(storage->CreateStream("PICTURE", STGM_READWRITE, 0, 0, &s), STG_E_INVALIDFLAG);
    ASSERT_EQ(storage->CreateStream("PICTURE", kMode, 0, 0, &s), S_OK);
    s->Release();
    // Without STGM_CREATE an existing name is refused, not replaced, and names compare without
    // case. s still holds the released pointer here, so the null check below proves that the
    // failed call cleared it.
    EXPECT_EQ(storage->CreateStream("picture", STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &s),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(s, nullptr);
    storage->Release();
    bytes->Release();
}

} // namespace
