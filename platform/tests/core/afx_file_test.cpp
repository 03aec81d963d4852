/*
 * Checks the file classes on files below the machine root and on a drive-letter path, and CMemFile
 * on memory. Open reports failure through its return value and an optional exception object, while
 * the constructor and the static Remove throw a CFileException pointer that the handler releases
 * with Delete. Handles that would get in the way of a later open, rename or removal are closed
 * first, by Close or by leaving a scope.
 */
#include "plat/classlib.h"
#include "plat/files.h"
#include "plat/machine.h"

#include <gtest/gtest.h>

namespace {

CString TempPath(const char* name) {
    return CString(plat::MachineRoot()) + "/" + name;
}

TEST(CFileTest, OpenFailureFillsException) {
    // A missing file, a missing directory and a directory opened as a file must be told apart,
    // both in m_cause and in the system error. The second case also shows that modeCreate makes
    // only the file, not its parent directories.
    struct Case {
        CString path;
        UINT flags;
        int cause;
        LONG os;
    } cases[] = {
        {TempPath("missing.txt"), CFile::modeRead, CFileException::fileNotFound,
         ERROR_FILE_NOT_FOUND},
        {TempPath("no\\such\\dir\\f.txt"), CFile::modeCreate | CFile::modeWrite,
         CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {CString(plat::MachineRoot()), CFile::modeRead, CFileException::accessDenied,
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(c.path, c.flags, &e)) << c.path;
        EXPECT_EQ(e.m_cause, c.cause) << c.path;
        EXPECT_EQ(e.m_lOsError, c.os) << c.path;
        EXPECT_EQ(e.m_strFileName, c.path);
        EXPECT_FALSE(f.IsOpen());
        char msg[256];
        EXPECT_TRUE(e.GetErrorMessage(msg, sizeof msg));
    }
    CFile f;
    EXPECT_FALSE(f.Open(TempPath("missing.txt"), CFile::modeRead)); // no exception object
    bool threw = false;
    try {
        // A constructor has no return value to report failure with, so it throws.
        CFile g(TempPath("missing.txt"), CFile::modeRead);
    } catch (CFileException* e) {
        threw = e->m_cause == CFileException::fileNotFound;
        e->Delete();
    }
    EXPECT_TRUE(threw);
}

TEST(CFileTest, WriteReadSeekLength) {
    CString path = TempPath("data.bin");
    {
        CFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone |
                                     CFile::typeBinary));
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetLength(), 11u);
        EXPECT_EQ(f.GetPosition(), 11u);
        EXPECT_EQ(f.GetFileName(), "data.bin");
        EXPECT_EQ(f.GetFileTitle(), "data");
        EXPECT_EQ(f.GetFilePath(), path);
        f.Close();
    }
    {
        // modeNoTruncate keeps the content.
        CFile f(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        // SeekToEnd returns the new position, here the kept length, so the next write appends.
        EXPECT_EQ(f.SeekToEnd(), 11u);
        f.Write("!", 1);
        f.SeekToBegin();
        char buf[32] = {};
        EXPECT_EQ(f.Read(buf, sizeof buf), 12u);
        EXPECT_STREQ(buf, "hello world!");
        // The offset counts back from the end: 12 - 6 = 6, where "world" starts.
        EXPECT_EQ(f.Seek(-6, CFile::end), 6u);
        EXPECT_EQ(f.Read(buf, 5), 5u);
        EXPECT_EQ(CString(buf, 5), "world");
        f.SetLength(5);
        EXPECT_EQ(f.GetLength(), 5u);
        // The last read ended at 11, beyond the new length of 5, so there is nothing left to read.
        EXPECT_EQ(f.Read(buf, 5), 0u);
    }
    {
        // Without modeNoTruncate, modeCreate empties the file.
        CFile f(path, CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
    }
    CFile::Rename(path, TempPath("renamed.bin"));
    bool threw = false;
    try {
        // After the rename the old name must be gone, so removing it has to fail.
        CFile::Remove(path);
    } catch (CFileException* e) {
        threw = e->m_cause == CFileException::fileNotFound;
        e->Delete();
    }
    EXPECT_TRUE(threw);
    CFile::Remove(TempPath("renamed.bin"));
}

TEST(CFileTest, ShareModesAndWindowsPaths) {
    CString path = "C:\\kev\\shared.dat";
    EXPECT_TRUE(CreateDirectoryA("C:\\kev", nullptr));
    CFile first;
    ASSERT_TRUE(first.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
    EXPECT_EQ(first.GetFileName(), "shared.dat");
    CFile second;
    CFileException e;
    // The first handle's exclusive mode decides: even a reader that denies nothing to others is
    // refused until that handle is closed.
    EXPECT_FALSE(second.Open(path, CFile::modeRead | CFile::shareDenyNone, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    first.Close();
    EXPECT_TRUE(second.Open(path, CFile::modeRead | CFile::shareDenyNone, &e));
    CFile third;
    EXPECT_TRUE(third.Open(path, CFile::modeRead | CFile::shareDenyNone));
}

TEST(CFileTest, StdioFileLines) {
    CString path = TempPath("lines.txt");
    {
        CStdioFile f(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        f.WriteString("first\r\nsecond\n\nlast");
    }
    CStdioFile f(path, CFile::modeRead);
    CString line;
    std::vector<std::string> lines;
    // The return value ends the loop, not an empty line, which is a valid result. Both kinds of
    // line end are stripped, and the last line counts although no line end follows it.
    while (f.ReadString(line))
        lines.push_back(line.GetString());
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "last"}));
    f.SeekToBegin();
    char buf[4];
    // The size includes the terminator, so a buffer of 4 takes three characters of the line.
    EXPECT_STREQ(f.ReadString(buf, sizeof buf), "fir");
}

TEST(CMemFileTest, GrowthAttachDetach) {
    CMemFile grow(16);
    grow.Write("0123456789", 10);
    // The first write filled bytes 0 to 9. Writing at 20 leaves a gap from 10 to 19 and makes the
    // length 20 + 1 = 21.
    grow.Seek(20, CFile::begin);
    grow.Write("x", 1); // the gap reads as zeros
    EXPECT_EQ(grow.GetLength(), 21u);
    grow.SeekToBegin();
    char buf[32];
    EXPECT_EQ(grow.Read(buf, sizeof buf), 21u);
    EXPECT_EQ(buf[15], '\0');
    EXPECT_EQ(buf[20], 'x');

    // A fixed buffer cannot grow.
    BYTE fixed[4] = {1, 2, 3, 4};
    // The file works directly on the caller's array, so writes show up in fixed, and Detach later
    // hands the same pointer back.
    CMemFile mem(fixed, sizeof fixed);
    EXPECT_EQ(mem.GetLength(), 4u);
    mem.Seek(2, CFile::begin);
    mem.Write("ab", 2);
    EXPECT_EQ(fixed[3], 'b');
    bool threw = false;
    try {
        // The position is now 4, the end of the array, so one more byte would need growth.
        mem.Write("c", 1);
    } catch (CMemoryException* e) {
        threw = true;
        e->Delete();
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(mem.Detach(), fixed);
    EXPECT_EQ(mem.GetLength(), 0u);
}

} // namespace
