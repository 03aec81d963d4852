// Reading an archive the program did not write: the first byte chooses what is read (the
// collections, strings, objects, text lines, counts); the rest is the archive. A damaged
// archive must fail with a class-library exception, allocate no more than it holds and
// leave nothing behind.
#include "plat/classlib.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// Deletes a loaded object and, for lists, the objects inside (each once: lists may refer
// to each other and to themselves).
void DeleteLoaded(CObject* ob, std::set<CObject*>& done) {
    if (!ob || !done.insert(ob).second) return;
    if (ob->IsKindOf(RUNTIME_CLASS(CObList))) {
        auto* list = static_cast<CObList*>(ob);
        for (POSITION pos = list->GetHeadPosition(); pos;)
            DeleteLoaded(list->GetNext(pos), done);
    }
    delete ob;
}

void Read(CArchive& ar, int what) {
    switch (what) {
    case 0: {
        CStringArray a;
        a.Serialize(ar);
        break;
    }
    case 1: {
        CStringList l;
        l.Serialize(ar);
        break;
    }
    case 2: {
        CByteArray a;
        a.Serialize(ar);
        break;
    }
    case 3: {
        CDWordArray a;
        a.Serialize(ar);
        break;
    }
    case 4: {
        CObList l;
        l.Serialize(ar);
        std::set<CObject*> done;
        for (POSITION pos = l.GetHeadPosition(); pos;)
            DeleteLoaded(l.GetNext(pos), done);
        break;
    }
    case 5:
        for (int i = 0; i < 64; ++i) {
            CString s;
            ar >> s;
        }
        break;
    case 6: {
        std::vector<CObject*> read;
        std::set<CObject*> done;
        try {
            for (int i = 0; i < 16; ++i)
                read.push_back(ar.ReadObject(nullptr));
        } catch (...) {
            for (CObject* ob : read)
                DeleteLoaded(ob, done);
            throw;
        }
        for (CObject* ob : read)
            DeleteLoaded(ob, done);
        break;
    }
    case 7: {
        CString line;
        for (int i = 0; i < 256 && ar.ReadString(line); ++i) {
        }
        break;
    }
    case 8: {
        CWordArray a;
        a.Serialize(ar);
        break;
    }
    default:
        for (int i = 0; i < 16; ++i)
            ar.CheckRoom(ar.ReadCount(), 1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int what = data[0] % 10;
    std::vector<BYTE> bytes(data + 1, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        Read(ar, what);
    } catch (CException* e) {
        e->Delete();
    }
    ar.Abort();
    file.Detach();
    return 0;
}
