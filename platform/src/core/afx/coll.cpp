#include "plat/classlib/coll.h"

#include <vector>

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
        // On a failure part-way, the objects this call created are deleted and its nodes
        // removed, so that the list is as it was; references to objects read before this
        // list stay with their owners.
        std::vector<std::size_t> created; // slots of the archive's load map
        INT_PTR before = GetCount();
        try {
            while (count--) {
                const std::size_t known = ar.m_loadArray.size();
                CObject* pOb = nullptr;
                ar >> pOb;
                // A new object sits in the first new slot, or after its new class entry.
                for (std::size_t i = known; pOb && i < known + 2 && i < ar.m_loadArray.size();
                     ++i) {
                    if (ar.m_loadArray[i] == pOb && !ar.m_loadIsClass[i]) {
                        created.push_back(i);
                        break;
                    }
                }
                AddTail(pOb);
            }
        } catch (...) {
            while (GetCount() > before)
                RemoveTail();
            for (std::size_t i : created) {
                delete static_cast<CObject*>(const_cast<void*>(ar.m_loadArray[i]));
                ar.m_loadArray[i] = nullptr;
            }
            throw;
        }
    }
}
