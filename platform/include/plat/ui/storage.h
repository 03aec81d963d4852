// Compound files in memory: byte arrays over movable memory and a storage of streams written
// in the compound-file format (512-byte sectors, the allocation table, the directory, streams
// under 4,096 bytes in the short stream). Whole streams only: no sub-storages, no reading
// of an existing file.
#pragma once

#include "plat/ui/picture.h"

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STGTY_STORAGE 1
#define STGTY_STREAM 2
#define STGTY_LOCKBYTES 3
#define STGC_DEFAULT 0

#define STG_E_INVALIDNAME static_cast<HRESULT>(0x800300FCL)
#define STG_E_INVALIDFLAG static_cast<HRESULT>(0x800300FFL)
#define STG_E_FILEALREADYEXISTS static_cast<HRESULT>(0x80030050L)
#define STG_E_ACCESSDENIED static_cast<HRESULT>(0x80030005L)

extern const IID IID_ILockBytes;
extern const IID IID_IStorage;

struct STATSTG {
    LPSTR pwcsName; // always null here (STATFLAG_NONAME)
    DWORD type;
    ULONGLONG cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    GUID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// A growable byte array.
struct ILockBytes : IUnknown {
    virtual HRESULT ReadAt(ULONGLONG ulOffset, void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT WriteAt(ULONGLONG ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(ULONGLONG cb) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;

protected:
    ~ILockBytes() = default;
};
using LPLOCKBYTES = ILockBytes*;

// A storage of named streams. Its file on the byte array is brought up to date whenever a
// stream or the storage is committed or released.
struct IStorage : IUnknown {
    virtual HRESULT CreateStream(LPCSTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                 IStream** ppstm) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;

protected:
    ~IStorage() = default;
};
using LPSTORAGE = IStorage*;

// A byte array over a movable block (a new one when hGlobal is null); with fDeleteOnRelease
// the block is freed with it.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPLOCKBYTES* pplkbyt);
// A new, empty compound file on the byte array (grfMode needs STGM_CREATE and write access).
HRESULT StgCreateDocfileOnILockBytes(LPLOCKBYTES plkbyt, DWORD grfMode, DWORD reserved,
                                     LPSTORAGE* ppstgOpen);
