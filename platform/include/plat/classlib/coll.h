// Collections of the class library: node lists addressed by POSITION (a position stays
// valid while other nodes are added or removed), growable arrays, and the typed
// pointer wrappers.
#pragma once

#include "plat/classlib/archive.h"
#include "plat/classlib/cstring.h"
#include "plat/classlib/except.h"
#include "plat/classlib/object.h"

#include <type_traits>
#include <utility>
#include <vector>

// Keeps elements in doubly linked lists or in vectors, and puts typed faces on those that hold
// pointers. A POSITION is a node's address under another type, which CList casts back and forth;
// null means no node. List insertions end in Link and removals in FreeNode, the two places that
// keep head, tail and count in step. Arrays check an index before they use it, and a bad index or
// a null position where an element is needed throws an invalid-argument exception. Loading from an
// archive checks the stored count against the bytes left before it makes elements.
struct KevPosition_ {};
using POSITION = KevPosition_*;
// All bits set, so it differs from the null that ends a walk.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<INT_PTR>(-1)))

template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
protected:
    // One element with its neighbours; pPrev is null in the first node and pNext in the last.
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    // NewNode allocates nodes one at a time, whatever the block size.
    explicit CList(INT_PTR nBlockSize = 10) : m_nBlockSize(nBlockSize) {}
    // Frees the nodes only: when TYPE is a pointer, what it points to stays with the caller.
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    // Throws on an empty list, where the head is null. The reference stays good until that node is
    // removed.
    TYPE& GetHead() { return Checked(m_pHead)->data; }
    const TYPE& GetHead() const { return Checked(m_pHead)->data; }
    TYPE& GetTail() { return Checked(m_pTail)->data; }
    const TYPE& GetTail() const { return Checked(m_pTail)->data; }

    TYPE RemoveHead() {
        CNode* node = Checked(m_pHead);
        // Moved out first, because FreeNode destroys the node and its data.
        TYPE value = std::move(node->data);
        FreeNode(node);
        return value;
    }
    TYPE RemoveTail() {
        CNode* node = Checked(m_pTail);
        TYPE value = std::move(node->data);
        FreeNode(node);
        return value;
    }

    // The old head becomes the new node's successor. On an empty list it is null, so the node
    // becomes the tail as well.
    POSITION AddHead(ARG_TYPE newElement) { return Link(NewNode(newElement), nullptr, m_pHead); }
    POSITION AddTail(ARG_TYPE newElement) { return Link(NewNode(newElement), m_pTail, nullptr); }
    // Adding 1, 2 to a list holding 3 puts in 2 and then 1, which gives 1, 2, 3.
    void AddHead(const CList* pNewList) {
        // Copies in reverse so that the new items keep their order at the head.
        for (CNode* n = pNewList->m_pTail; n; n = n->pPrev)
            AddHead(n->data);
    }
    void AddTail(const CList* pNewList) {
        for (CNode* n = pNewList->m_pHead; n; n = n->pNext)
            AddTail(n->data);
    }
    void RemoveAll() {
        // FreeNode moves m_pHead to the next node each time, so the loop ends with both ends null
        // and the count at 0.
        while (m_pHead)
            FreeNode(m_pHead);
    }
    // This library's own: the two lists exchange their elements in constant time (positions
    // go along with their elements).
    void Swap(CList& other) noexcept {
        // Nodes hold no link to their list, so exchanging ends and counts is enough. The block
        // sizes stay where they are.
        std::swap(m_pHead, other.m_pHead);
        std::swap(m_pTail, other.m_pTail);
        std::swap(m_nCount, other.m_nCount);
    }

    // Null for an empty list, so a loop that runs while the position is set does nothing.
    POSITION GetHeadPosition() const { return ToPos(m_pHead); }
    POSITION GetTailPosition() const { return ToPos(m_pTail); }
    // Returns the element at rPosition and moves rPosition on, to null after the last one. As it
    // has already moved, the element just returned can be removed by a copy of the old position
    // without upsetting the walk. A null position throws.
    TYPE& GetNext(POSITION& rPosition) {
        CNode* node = Checked(FromPos(rPosition));
        rPosition = ToPos(node->pNext);
        return node->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const {
        CNode* node = Checked(FromPos(rPosition));
        rPosition = ToPos(node->pNext);
        return node->data;
    }
    // The same walk towards the head; rPosition becomes null after the first element.
    TYPE& GetPrev(POSITION& rPosition) {
        CNode* node = Checked(FromPos(rPosition));
        rPosition = ToPos(node->pPrev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& rPosition) const {
        CNode* node = Checked(FromPos(rPosition));
        rPosition = ToPos(node->pPrev);
        return node->data;
    }
    TYPE& GetAt(POSITION position) { return Checked(FromPos(position))->data; }
    const TYPE& GetAt(POSITION position) const { return Checked(FromPos(position))->data; }
    void SetAt(POSITION pos, ARG_TYPE newElement) { Checked(FromPos(pos))->data = newElement; }
    // Ends the life of this position; those of other nodes stay good.
    void RemoveAt(POSITION position) { FreeNode(Checked(FromPos(position))); }

    // A null position means the head of the list. Otherwise the node goes between position and its
    // predecessor: B before C in A, C gives A, B, C.
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
        if (!position) return AddHead(newElement);
        CNode* at = FromPos(position);
        return Link(NewNode(newElement), at->pPrev, at);
    }
    // A null position means the tail, the mirror of InsertBefore.
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
        if (!position) return AddTail(newElement);
        CNode* at = FromPos(position);
        return Link(NewNode(newElement), at, at->pNext);
    }

    // First node equal to searchValue after startAfter (from the head when null).
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
        // Starting behind startAfter lets a caller go through duplicates: in 5, 7, 5 the first
        // search for 5 gives the first node, a search after it the third, and one after that null.
        CNode* n = startAfter ? FromPos(startAfter)->pNext : m_pHead;
        for (; n; n = n->pNext)
            if (n->data == searchValue) return ToPos(n);
        return nullptr;
    }
    // Node nIndex from the head, or null when out of range.
    POSITION FindIndex(INT_PTR nIndex) const {
        if (nIndex < 0 || nIndex >= m_nCount) return nullptr;
        CNode* n = m_pHead;
        // Tested before it is lowered, so index 0 takes no step and index 2 takes two. The range
        // check above keeps n from running off the end.
        while (nIndex--)
            n = n->pNext;
        return ToPos(n);
    }

    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            // The count goes first, as loading needs it to know where the list ends.
            ar.WriteCount(static_cast<DWORD_PTR>(m_nCount));
            for (CNode* n = m_pHead; n; n = n->pNext)
                SerializeElements<TYPE>(ar, &n->data, 1);
        } else {
            DWORD_PTR count = ar.ReadCount();
            // Throws before the first node is made if the file cannot hold that many: 1000 strings
            // need at least 1000 bytes, one length byte each.
            ar.CheckRoom(count, MinStoredSize<TYPE>());
            while (count--) {
                TYPE value{};
                SerializeElements<TYPE>(ar, &value, 1);
                // Loaded elements are appended, so what the list held before stays in front of
                // them.
                AddTail(value);
            }
        }
    }

protected:
    static POSITION ToPos(CNode* n) { return reinterpret_cast<POSITION>(n); }
    static CNode* FromPos(POSITION p) { return reinterpret_cast<CNode*>(p); }
    // Turns a null node into an exception. It knows nothing else about the node, so a position
    // must come from this list and still be in it.
    static CNode* Checked(CNode* n) {
        if (!n) AfxThrowInvalidArgException();
        return n;
    }
    // The value is copied before anything is linked, so a copy that throws leaves the list as it
    // was.
    static CNode* NewNode(ARG_TYPE value) { return new CNode{nullptr, nullptr, TYPE(value)}; }
    // Puts node between prev and next. A missing neighbour means an end of the list, so m_pHead or
    // m_pTail is set in its place; with both null the node is the whole list.
    POSITION Link(CNode* node, CNode* prev, CNode* next) {
        node->pPrev = prev;
        node->pNext = next;
        (prev ? prev->pNext : m_pHead) = node;
        (next ? next->pPrev : m_pTail) = node;
        ++m_nCount;
        return ToPos(node);
    }
    // Joins the neighbours, or moves the list's ends, before the delete, since the node's links
    // cannot be read afterwards. Removing the only node sets both ends to null.
    void FreeNode(CNode* node) {
        (node->pPrev ? node->pPrev->pNext : m_pHead) = node->pNext;
        (node->pNext ? node->pNext->pPrev : m_pTail) = node->pPrev;
        --m_nCount;
        delete node;
    }

    // Head and tail are both null exactly when m_nCount is 0.
    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    INT_PTR m_nCount = 0;
    INT_PTR m_nBlockSize;
};

class CStringList : public CList<CString, const CString&> {
    DECLARE_SERIAL(CStringList)
public:
    explicit CStringList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

// Holds bare addresses; removing one never frees what it points to.
class CPtrList : public CList<void*, void*> {
    DECLARE_DYNAMIC(CPtrList)
public:
    explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

class CObList : public CList<CObject*, CObject*> {
    DECLARE_SERIAL(CObList)
public:
    explicit CObList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
    // Needs its own version because the general one would write the pointers' raw bytes and not
    // the objects.
    void Serialize(CArchive& ar) override;
};

// A list of TYPE pointers kept in a CPtrList or CObList.
template <class BASE_CLASS, class TYPE> class CTypedPtrList : public BASE_CLASS {
    using Base = BASE_CLASS;
    using Elem = std::conditional_t<std::is_same_v<BASE_CLASS, CObList>, CObject*, void*>;

public:
    explicit CTypedPtrList(INT_PTR nBlockSize = 10) : BASE_CLASS(nBlockSize) {}
    // Views the stored slot itself as a TYPE, so the caller can assign through the result. TYPE
    // must therefore be a pointer with the same size and address value as the one stored.
    TYPE& GetHead() { return reinterpret_cast<TYPE&>(Base::GetHead()); }
    // On a const list the pointer is returned by value, so the slot cannot be changed through it.
    TYPE GetHead() const { return static_cast<TYPE>(Base::GetHead()); }
    TYPE& GetTail() { return reinterpret_cast<TYPE&>(Base::GetTail()); }
    TYPE GetTail() const { return static_cast<TYPE>(Base::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(Base::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(Base::RemoveTail()); }
    // The cast to Elem picks void* or CObject* to suit the base list.
    POSITION AddHead(TYPE newElement) { return Base::AddHead(static_cast<Elem>(newElement)); }
    POSITION AddTail(TYPE newElement) { return Base::AddTail(static_cast<Elem>(newElement)); }
    TYPE& GetNext(POSITION& rPosition) { return reinterpret_cast<TYPE&>(Base::GetNext(rPosition)); }
    TYPE GetNext(POSITION& rPosition) const { return static_cast<TYPE>(Base::GetNext(rPosition)); }
    TYPE& GetPrev(POSITION& rPosition) { return reinterpret_cast<TYPE&>(Base::GetPrev(rPosition)); }
    TYPE GetPrev(POSITION& rPosition) const { return static_cast<TYPE>(Base::GetPrev(rPosition)); }
    TYPE& GetAt(POSITION position) { return reinterpret_cast<TYPE&>(Base::GetAt(position)); }
    TYPE GetAt(POSITION position) const { return static_cast<TYPE>(Base::GetAt(position)); }
    void SetAt(POSITION pos, TYPE newElement) { Base::SetAt(pos, static_cast<Elem>(newElement)); }
    POSITION InsertBefore(POSITION pos, TYPE newElement) {
        return Base::InsertBefore(pos, static_cast<Elem>(newElement));
    }
    POSITION InsertAfter(POSITION pos, TYPE newElement) {
        return Base::InsertAfter(pos, static_cast<Elem>(newElement));
    }
    POSITION Find(TYPE searchValue, POSITION startAfter = nullptr) const {
        return Base::Find(static_cast<Elem>(searchValue), startAfter);
    }
};

template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject {
public:
    CArray() = default;
    ~CArray() override = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    // The last valid index, or -1 when the array is empty.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // New elements are value-initialised (zero for plain types).
    void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
        // Must come before the cast, which would turn -1 into a huge unsigned size.
        if (nNewSize < 0) AfxThrowInvalidArgException();
        // The default of -1 leaves the stored step as it is.
        if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
        m_data.resize(static_cast<std::size_t>(nNewSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    // Drops the elements but keeps the memory for reuse; FreeExtra is what asks for it to be given
    // back.
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR nIndex) const { return m_data[Index(nIndex)]; }
    TYPE& GetAt(INT_PTR nIndex) { return m_data[Index(nIndex)]; }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_data[Index(nIndex)] = newElement; }
    TYPE& ElementAt(INT_PTR nIndex) { return m_data[Index(nIndex)]; }
    const TYPE& ElementAt(INT_PTR nIndex) const { return m_data[Index(nIndex)]; }
    // The pointer is good only until the array grows or is otherwise reallocated, and must not be
    // read through when the array is empty.
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
    const TYPE& operator[](INT_PTR nIndex) const { return ElementAt(nIndex); }

    void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
        if (nIndex < 0) AfxThrowInvalidArgException();
        // Copied first because newElement may refer to an element of this array, which SetSize can
        // move.
        TYPE copy(newElement);
        // Setting index 5 in an array of 2 makes its size 6, with value-initialised elements at 2
        // to 4.
        if (nIndex >= GetSize()) SetSize(nIndex + 1);
        m_data[static_cast<std::size_t>(nIndex)] = std::move(copy);
    }
    INT_PTR Add(ARG_TYPE newElement) {
        m_data.push_back(TYPE(newElement));
        return GetSize() - 1;
    }
    // Appends the elements of src; returns the index of the first one.
    INT_PTR Append(const CArray& src) {
        // The old size is also the index at which the first appended element lands.
        INT_PTR old = GetSize();
        std::vector<TYPE> copy(src.m_data); // src may be *this
        m_data.insert(m_data.end(), copy.begin(), copy.end());
        return old;
    }
    void Copy(const CArray& src) {
        if (&src != this) m_data = src.m_data;
    }
    // Inserts nCount copies at nIndex; an index past the end grows the array first.
    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
        if (nIndex < 0 || nCount < 0) AfxThrowInvalidArgException();
        // The copy guards against newElement lying in the storage that is about to be resized.
        TYPE copy(newElement);
        // With 2 elements and index 4, the array first grows to 4 and the insertion then makes it
        // 5.
        if (nIndex > GetSize()) SetSize(nIndex);
        m_data.insert(m_data.begin() + nIndex, static_cast<std::size_t>(nCount), copy);
    }
    void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
        if (nStartIndex < 0 || !pNewArray) AfxThrowInvalidArgException();
        // The copy allows an array to be inserted into itself.
        std::vector<TYPE> copy(pNewArray->m_data);
        if (nStartIndex > GetSize()) SetSize(nStartIndex);
        m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
        // The range may reach the end but not pass it: of 5 elements, 2 can be removed from index
        // 3, while 3 throw.
        if (nIndex < 0 || nCount < 0 || nIndex + nCount > GetSize()) AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
    }

    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
        } else {
            DWORD_PTR count = ar.ReadCount();
            ar.CheckRoom(count, MinStoredSize<TYPE>());
            // Sets the size to the stored count, so the array ends up with just the loaded
            // elements, where a list would append them.
            SetSize(static_cast<INT_PTR>(count));
        }
        // Serves both directions. Plain types go as one block of raw bytes and strings one by one,
        // so the size must be right before this call.
        SerializeElements<TYPE>(ar, m_data.data(), GetSize());
    }

protected:
    // The one check behind GetAt, SetAt, ElementAt and the subscripts; these never grow the array,
    // which is left to SetAtGrow and the inserting calls.
    std::size_t Index(INT_PTR nIndex) const {
        if (nIndex < 0 || nIndex >= GetSize()) AfxThrowInvalidArgException();
        return static_cast<std::size_t>(nIndex);
    }

    std::vector<TYPE> m_data;
    INT_PTR m_nGrowBy = 0;
};

// Makes a named class of one array type and declares it to the archive's run-time class system,
// which a bare template instance has no name for.
#define KEV_DECLARE_ARRAY_CLASS(class_name, TYPE, ARG_TYPE)                                        \
    class class_name : public CArray<TYPE, ARG_TYPE> {                                             \
        DECLARE_SERIAL(class_name)                                                                 \
    };

// The small number types are passed by value, CString by reference to spare a copy.
KEV_DECLARE_ARRAY_CLASS(CByteArray, BYTE, BYTE)
KEV_DECLARE_ARRAY_CLASS(CWordArray, WORD, WORD)
KEV_DECLARE_ARRAY_CLASS(CDWordArray, DWORD, DWORD)
KEV_DECLARE_ARRAY_CLASS(CUIntArray, UINT, UINT)
KEV_DECLARE_ARRAY_CLASS(CStringArray, CString, const CString&)

class CPtrArray : public CArray<void*, void*> {
    DECLARE_DYNAMIC(CPtrArray)
};

// Stores through the base class and converts pointers on the way out. Its members hide those of
// the same name in the base, so callers see TYPE and not the stored pointer type.
template <class BASE_CLASS, class TYPE> class CTypedPtrArray : public BASE_CLASS {
    using Base = BASE_CLASS;

public:
    TYPE GetAt(INT_PTR nIndex) const { return static_cast<TYPE>(Base::GetAt(nIndex)); }
    // Refers to the slot itself, after the base has checked the index.
    TYPE& ElementAt(INT_PTR nIndex) { return reinterpret_cast<TYPE&>(Base::ElementAt(nIndex)); }
    void SetAt(INT_PTR nIndex, TYPE ptr) { Base::SetAt(nIndex, ptr); }
    void SetAtGrow(INT_PTR nIndex, TYPE newElement) { Base::SetAtGrow(nIndex, newElement); }
    INT_PTR Add(TYPE newElement) { return Base::Add(newElement); }
    void InsertAt(INT_PTR nIndex, TYPE newElement, INT_PTR nCount = 1) {
        Base::InsertAt(nIndex, newElement, nCount);
    }
    TYPE operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
    // Returns a reference so that an element can be assigned by subscript; the const form above
    // gives only the pointer's value.
    TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
};
