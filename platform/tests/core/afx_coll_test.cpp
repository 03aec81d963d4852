/*
 * Checks the class library's lists, arrays and archives, the archives by storing to a CMemFile and
 * loading back in the same order. The tests share ThrowsCException, which turns a thrown exception
 * into a bool, and CPoint3, a serializable object that counts its instances so that leaked or
 * doubly deleted ones show. Where one memory file serves both directions, the storing archive sits
 * in an inner scope: its end flushes the buffer, and only then is the file measured, cut or
 * rewound. Several tests also fix the exact stored bytes or sizes, so a change of format fails
 * even if the round trip still works.
 */
#include "plat/classlib.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Runs f and tells whether it threw a class-library exception (freed here).
template <class F> bool ThrowsCException(F f) {
    try {
        f();
    } catch (CException* e) {
        // The library throws pointers, so the catcher has to release them. Exceptions of other
        // types are not caught and reach the test framework.
        e->Delete();
        return true;
    }
    return false;
}

// The object the archive tests store. Each construction and destruction moves the counter, which
// shows whether a failed load gave back what it created.
class CPoint3 : public CObject {
    // Loading creates the object by its class tag through the default constructor and then calls
    // Serialize.
    DECLARE_SERIAL(CPoint3)
public:
    CPoint3() { ++live; }
    // A copy would bypass the counting constructor and leave the counter too low once it is
    // destroyed.
    CPoint3(const CPoint3&) = delete;
    ~CPoint3() override { --live; }
    // The counter is shared by all tests, so a test compares it with a value taken beforehand.
    static inline int live = 0; // instances in existence
    int x = 0, y = 0, z = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            // Loading must read the fields in this same order. z is last, which the test with a
            // shortened file depends on.
            ar << x << y << z;
        } else {
            ar >> x >> y >> z;
        }
    }
};
IMPLEMENT_SERIAL(CPoint3, CObject, 1)

namespace {

std::vector<std::string> Items(const CStringList& list) {
    std::vector<std::string> out;
    // GetNext returns the element at pos and moves pos on; it becomes null after the last one,
    // which ends the loop.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos).GetString());
    return out;
}

TEST(CListTest, PositionStaysValidWhileOthersAreRemoved) {
    CStringList list(10);
    for (const char* s : {"a", "b", "c", "d", "e"})
        list.AddTail(s);
    // The usual removal walk: take the position, step, then remove the old one.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        POSITION cur = pos;
        // item can refer to the element inside the list, so it is compared before RemoveAt and not
        // used afterwards.
        const CString& item = list.GetNext(pos);
        if (item == "b" || item == "d") list.RemoveAt(cur);
    }
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "c", "e"}));

    POSITION c = list.Find("c");
    ASSERT_NE(c, nullptr);
    // Takes away both neighbours of c; its position must still lead to the same element and serve
    // for the insertions.
    list.RemoveHead();
    list.RemoveTail();
    EXPECT_EQ(list.GetAt(c), "c");
    list.InsertBefore(c, "b");
    list.InsertAfter(c, "d");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "d"}));
    POSITION back = list.GetTailPosition();
    // GetPrev returns the element and then steps towards the head, so two calls give d and c.
    EXPECT_EQ(list.GetPrev(back), "d");
    EXPECT_EQ(list.GetPrev(back), "c");
    // Indexes count from 0: of three elements, 2 is the last, while 3 and -1 both give null.
    EXPECT_EQ(list.GetAt(list.FindIndex(2)), "d");
    EXPECT_EQ(list.FindIndex(3), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    EXPECT_EQ(list.Find("zz"), nullptr);
    // With a second argument the search begins behind that position.
    EXPECT_EQ(list.Find("d", c), list.GetTailPosition());
    list.SetAt(c, "C");
    EXPECT_EQ(list.GetCount(), 3);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

// A plain structure with a text member, so that a stored element has to copy more than raw bytes.
struct Record {
    int n;
    CString text;
};

TEST(CListTest, TypedListCopiesByValue) {
    CList<Record, Record&> list(10);
    Record r{1, "one"};
    list.AddTail(r);
    // r is changed after it was added, so the tail must keep "one" while the head, added later,
    // has "changed".
    r.text = "changed";
    list.AddHead(r);
    EXPECT_EQ(list.GetTail().text, "one");
    EXPECT_EQ(list.GetHead().text, "changed");
    Record head = list.RemoveHead();
    EXPECT_EQ(head.n, 1);
    EXPECT_EQ(list.GetCount(), 1);
    CList<Record, Record&> other;
    // Given a list pointer, AddTail and AddHead insert all its elements; list holds one, so other
    // ends with two.
    other.AddTail(&list);
    other.AddHead(&list);
    EXPECT_EQ(other.GetCount(), 2);
    EXPECT_TRUE(ThrowsCException([] {
        CList<int, int> empty;
        empty.RemoveHead();
    }));
}

TEST(CListTest, TypedPtrList) {
    int a = 1, b = 2;
    CTypedPtrList<CPtrList, int*> list(10);
    // The list keeps the pointers and not the numbers, so a and b have to outlive it.
    list.AddTail(&a);
    list.AddTail(&b);
    POSITION pos = list.GetHeadPosition();
    EXPECT_EQ(*list.GetNext(pos), 1);
    EXPECT_EQ(*list.GetNext(pos), 2);
    EXPECT_EQ(list.Find(&b), list.GetTailPosition());
}

TEST(CArrayTest, GrowInsertRemove) {
    CStringArray arr;
    EXPECT_EQ(arr.Add("a"), 0);
    EXPECT_EQ(arr.Add("c"), 1);
    arr.InsertAt(1, "b");
    // The array has three elements here, so indexes 3 and 4 are filled with empty texts and the
    // size becomes 6.
    arr.InsertAt(5, "f"); // past the end: grows with empty texts
    EXPECT_EQ(arr.GetSize(), 6);
    EXPECT_EQ(arr[3], "");
    // Removes the two fillers, and "f" slides from index 5 to 3.
    arr.RemoveAt(3, 2);
    EXPECT_EQ(arr.GetSize(), 4);
    EXPECT_EQ(arr[3], "f");
    // The size is 4, so growing to index 5 adds an empty element at 4 as well.
    arr.SetAtGrow(5, "x");
    EXPECT_EQ(arr.GetUpperBound(), 5);
    CStringArray copy;
    copy.Copy(arr);
    // Append returns the index of the first element added, which is the old size 6.
    EXPECT_EQ(copy.Append(arr), 6);
    EXPECT_EQ(copy.GetCount(), 12);
    arr.SetSize(2);
    EXPECT_EQ(arr.GetAt(1), "b");
    EXPECT_TRUE(ThrowsCException([&] { arr.GetAt(2); }));

    CDWordArray dw;
    dw.SetSize(3);
    EXPECT_EQ(dw[2], 0u);
    // ElementAt gives a reference into the storage that GetData exposes, so the write is seen
    // through both.
    dw.ElementAt(2) = 7;
    EXPECT_EQ(dw.GetData()[2], 7u);
}

// Round trip of the collections and of long strings through an archive on a memory file
// (the first buffer and growth as the registry helpers use them).
TEST(CArchiveTest, RoundTripThroughMemFile) {
    // The lengths sit on the edges of the prefix forms: 254 is the last with one byte and 255 the
    // first with a WORD. 65534 already needs the DWORD, because 0xFFFE as a WORD marks a string of
    // two-byte characters.
    CString s254('a', 254), s255('b', 255), s65534('c', 65534), s70000('d', 70000);
    CStringList list;
    list.AddTail("x");
    list.AddTail(s255);
    CByteArray bytes;
    bytes.Add(1);
    bytes.Add(255);
    CWordArray words;
    words.Add(0xBEEF);
    CDWordArray dwords;
    dwords.Add(0xDEADBEEF);
    CStringArray strings;
    strings.Add("\xc7\xd1\xb1\xdb");

    // The four strings alone hold 136043 characters, so the 4096-byte block must grow. After that,
    // first may be stale, and only the pointer from Detach is used.
    BYTE* first = static_cast<BYTE*>(std::malloc(4096));
    CMemFile mem(first, 4096, 16);
    {
        CArchive ar(&mem, CArchive::store);
        ar << s254 << s255 << s65534 << s70000;
        // Values of different widths follow each other without type marks, so the load below has
        // to name the same types in the same order.
        ar << static_cast<BYTE>(7) << static_cast<WORD>(0x1234) << static_cast<LONG>(-5)
           << static_cast<DWORD>(0xFFFFFFFF) << 42 << static_cast<short>(-2) << 'z' << 1.5f << 2.25;
        list.Serialize(ar);
        bytes.Serialize(ar);
        words.Serialize(ar);
        dwords.Serialize(ar);
        strings.Serialize(ar);
        ar.Close();
    }
    ULONGLONG len = mem.GetLength();
    // Detach hands the block over, so this test frees it at the end. The length is taken before,
    // while the file still has it.
    BYTE* data = mem.Detach();
    ASSERT_NE(data, nullptr);
    // Length prefixes: byte, 0xFF + WORD, 0xFF + 0xFFFF + DWORD.
    EXPECT_EQ(data[0], 254);
    // The first string takes one prefix byte and 254 characters, so the second begins at 255. Its
    // WORD 0x00FF is stored low byte first, as FF 00.
    EXPECT_EQ(data[255], 0xFF);
    EXPECT_EQ(data[256], 0xFF);
    EXPECT_EQ(data[257], 0x00);
    // 255 bytes of the first string, 3 of the second prefix and 255 characters put the third at
    // 513. Its DWORD 0x0000FFFE begins with FE FF.
    std::size_t third = 255 + 3 + 255;
    EXPECT_EQ(data[third], 0xFF);
    EXPECT_EQ(data[third + 1], 0xFF);
    EXPECT_EQ(data[third + 2], 0xFF);
    EXPECT_EQ(data[third + 3], 0xFE);
    EXPECT_EQ(data[third + 4], 0xFF);

    // This file only reads the block and does not own it, so data is freed after both archive and
    // file are closed.
    CMemFile in(data, static_cast<UINT>(len));
    CArchive ar(&in, CArchive::load);
    CString r1, r2, r3, r4;
    ar >> r1 >> r2 >> r3 >> r4;
    EXPECT_EQ(r1, s254);
    EXPECT_EQ(r2, s255);
    EXPECT_EQ(r3, s65534);
    EXPECT_EQ(r4, s70000);
    BYTE by;
    WORD w;
    LONG l;
    DWORD d;
    int i;
    short sh;
    char ch;
    float f;
    double db;
    ar >> by >> w >> l >> d >> i >> sh >> ch >> f >> db;
    EXPECT_EQ(by, 7);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(l, -5);
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(sh, -2);
    EXPECT_EQ(ch, 'z');
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(db, 2.25);
    CStringList list2;
    list2.Serialize(ar);
    EXPECT_EQ(Items(list2), Items(list));
    CByteArray bytes2;
    bytes2.Serialize(ar);
    ASSERT_EQ(bytes2.GetSize(), 2);
    EXPECT_EQ(bytes2[1], 255);
    CWordArray words2;
    words2.Serialize(ar);
    EXPECT_EQ(words2[0], 0xBEEF);
    CDWordArray dwords2;
    dwords2.Serialize(ar);
    EXPECT_EQ(dwords2[0], 0xDEADBEEFu);
    CStringArray strings2;
    strings2.Serialize(ar);
    EXPECT_EQ(strings2[0], "\xc7\xd1\xb1\xdb");
    // Reading past the end throws.
    bool threw = false;
    try {
        // Everything stored has been read by now, so a single further byte must fail with
        // endOfFile.
        ar >> by;
    } catch (CArchiveException* e) {
        threw = e->m_cause == CArchiveException::endOfFile;
        e->Delete();
    }
    EXPECT_TRUE(threw);
    ar.Close();
    in.Close();
    std::free(data);
}

TEST(CArchiveTest, CountsAndModeChecks) {
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        ar.WriteCount(5);
        // 0xFFFF is the mark for a long count and cannot stand for itself, so it takes 6 bytes
        // like 100000: the WORD mark and a DWORD. The count 5 takes 2.
        ar.WriteCount(0xFFFF);
        ar.WriteCount(100000);
        bool threw = false;
        try {
            BYTE b;
            // Reading from a storing archive must throw and leave the file alone, which the length
            // check below confirms.
            ar >> b;
        } catch (CArchiveException* e) {
            threw = e->m_cause == CArchiveException::writeOnly;
            e->Delete();
        }
        EXPECT_TRUE(threw);
    }
    EXPECT_EQ(mem.GetLength(), 2u + 6u + 6u);
    mem.SeekToBegin();
    CArchive ar(&mem, CArchive::load);
    EXPECT_EQ(ar.ReadCount(), 5u);
    EXPECT_EQ(ar.ReadCount(), 0xFFFFu);
    EXPECT_EQ(ar.ReadCount(), 100000u);
}

TEST(CArchiveTest, ObjectsWithClassTags) {
    CPoint3 a, b;
    a.x = 1;
    b.x = 2;
    CObList list;
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&a); // the same object again is written as a reference
    list.AddTail(static_cast<CObject*>(nullptr));
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        list.Serialize(ar);
    }
    mem.SeekToBegin();
    CArchive ar(&mem, CArchive::load);
    CObList back;
    back.Serialize(ar);
    ASSERT_EQ(back.GetCount(), 4);
    POSITION pos = back.GetHeadPosition();
    CObject* p1 = back.GetNext(pos);
    CObject* p2 = back.GetNext(pos);
    CObject* p3 = back.GetNext(pos);
    CObject* p4 = back.GetNext(pos);
    ASSERT_TRUE(p1->IsKindOf(RUNTIME_CLASS(CPoint3)));
    EXPECT_EQ(static_cast<CPoint3*>(p1)->x, 1);
    EXPECT_EQ(static_cast<CPoint3*>(p2)->x, 2);
    // The third entry was stored as a reference, so loading gives the same object and not an equal
    // copy. That is why only p1 and p2 are deleted.
    EXPECT_EQ(p3, p1);
    EXPECT_EQ(p4, nullptr);
    EXPECT_TRUE(p1->IsSerializable());
    EXPECT_FALSE(p1->IsKindOf(RUNTIME_CLASS(CStringList)));
    EXPECT_STREQ(p1->GetRuntimeClass()->m_lpszClassName, "CPoint3");
    delete p1;
    delete p2;
}

// Counts and lengths read from an archive are checked against what the file still holds
// before anything is allocated: a few bytes claiming a huge collection or string fail as a
// damaged archive instead of allocating gigabytes (or escaping as std::length_error).
TEST(CArchiveTest, CountsBeyondTheFileFailAsDamaged) {
    // The bytes are given with explicit lengths, because many contain zeros that would end a C
    // string.
    struct Case {
        const char* what;
        std::string bytes;
        std::function<void(CArchive&)> read;
    } cases[] = {
        {"string array, count 2^28 in 7 bytes", std::string("\xFF\xFF\x00\x00\x00\x10\x41", 7),
         [](CArchive& ar) {
             // The WORD 0xFFFF announces a DWORD, and 00 00 00 10 is 0x10000000 elements with one
             // byte left.
             CStringArray a;
             a.Serialize(ar);
         }},
        {"string, length 2^31-2 in 8 bytes", std::string("\xFF\xFF\xFF\xFE\xFF\xFF\x7F\x41", 8),
         [](CArchive& ar) {
             // 0xFF and 0xFFFF lead to the DWORD 0x7FFFFFFE, again with one byte left.
             CString s;
             ar >> s;
         }},
        {"16-bit string, 3 characters in 5 bytes", std::string("\xFF\xFE\xFF\x03\x41\x00\x42", 7),
         [](CArchive& ar) {
             // 0xFFFE selects two-byte characters; three of them need 6 bytes and 3 remain.
             CString s;
             ar >> s;
         }},
        {"dword array, 3 elements in 8 bytes", std::string("\x03\x00", 2) + std::string(8, 'x'),
         [](CArchive& ar) {
             // Three elements of 4 bytes need 12, and 8 remain.
             CDWordArray a;
             a.Serialize(ar);
         }},
        {"string list, 64-bit count",
         std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x80", 14),
         [](CArchive& ar) {
             // Both shorter counts hold their marks, so the 8 bytes after them are the count,
             // 2^63, with nothing behind it.
             CStringList l;
             l.Serialize(ar);
         }},
        {"object list, 3 tags in 4 bytes", std::string("\x03\x00\x00\x00\x00\x00", 6),
         [](CArchive& ar) {
             // Each object needs at least a 2-byte tag, so three need 6 bytes and 4 remain.
             CObList l;
             l.Serialize(ar);
         }},
    };
    for (auto& c : cases) {
        CMemFile mem(reinterpret_cast<BYTE*>(c.bytes.data()), static_cast<UINT>(c.bytes.size()));
        CArchive ar(&mem, CArchive::load);
        // Stays -1 if nothing is thrown, so a load that wrongly succeeds fails the comparison too.
        int cause = -1;
        try {
            c.read(ar);
        } catch (CArchiveException* e) {
            cause = e->m_cause;
            e->Delete();
        }
        EXPECT_EQ(cause, CArchiveException::endOfFile) << c.what;
    }
    // A count that fits exactly still loads.
    std::string exact = std::string("\x02\x00", 2) + std::string(8, '\x01');
    // Two elements of 4 bytes match the 8 bytes left, so the check must refuse only what exceeds
    // the rest.
    CMemFile mem(reinterpret_cast<BYTE*>(exact.data()), static_cast<UINT>(exact.size()));
    CArchive ar(&mem, CArchive::load);
    CDWordArray a;
    a.Serialize(ar);
    EXPECT_EQ(a.GetSize(), 2);
}

// An object list that fails part-way deletes the objects created while it was read (a
// list inside it with its own objects too) and leaves the list as it was; an object read
// before the list (referenced from it) stays with its owner.
TEST(CArchiveTest, ObjectListFailingPartWayKeepsNothing) {
    CPoint3 a, b, c, d;
    CObList inner;
    inner.AddTail(&d);
    CObList stored;
    stored.AddTail(&a); // a reference to the object written before the list
    stored.AddTail(&b);
    stored.AddTail(&inner);
    stored.AddTail(&c);
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        // Storing a by itself first makes its entry in the list a mere reference, so the list must
        // not delete it on failure.
        ar << static_cast<const CObject*>(&a);
        stored.Serialize(ar);
    }
    // Half of c's z is missing, so the failure comes at the very end, after b, the inner list and
    // d have been created.
    mem.SetLength(mem.GetLength() - 2); // c loses its last field
    mem.SeekToBegin();
    const int liveBefore = CPoint3::live;
    CArchive ar(&mem, CArchive::load);
    CObject* first = nullptr;
    ar >> first;
    ASSERT_NE(first, nullptr);
    CPoint3 kept;
    CObList back;
    // An entry present before the load shows whether the failed Serialize left the list unchanged.
    back.AddTail(&kept);
    EXPECT_TRUE(ThrowsCException([&] { back.Serialize(ar); }));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetHead(), &kept);
    EXPECT_EQ(CPoint3::live, liveBefore + 2); // first and kept; b, c and d are gone
    delete first;
}

} // namespace
