#include "plat/classlib/coll.h"

IMPLEMENT_SERIAL(CStringList, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_SERIAL(CByteArray, CObject, 0)
IMPLEMENT_SERIAL(CWordArray, CObject, 0)
IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
IMPLEMENT_SERIAL(CUIntArray, CObject, 0)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)

void CObList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetCount()));
        for (CNode* n = m_pHead; n; n = n->pNext)
            ar << n->data;
    } else {
        DWORD_PTR count = ar.ReadCount();
        ar.CheckRoom(count, sizeof(WORD)); // every element has at least its tag
        // On a failure part-way, the objects created while this list was read (its own
        // and those inside them) are deleted and its nodes removed, so that the list is as
        // it was; objects read before it stay with their owners.
        const std::size_t firstSlot = ar.m_loadArray.size();
        const INT_PTR before = GetCount();
        try {
            while (count--) {
                CObject* pOb = nullptr;
                ar >> pOb;
                AddTail(pOb);
            }
        } catch (...) {
            while (GetCount() > before)
                RemoveTail();
            for (std::size_t i = firstSlot; i < ar.m_loadArray.size(); ++i) {
                if (ar.m_loadIsClass[i] || !ar.m_loadArray[i]) continue;
                delete static_cast<CObject*>(const_cast<void*>(ar.m_loadArray[i]));
                ar.m_loadArray[i] = nullptr;
            }
            throw;
        }
    }
}
