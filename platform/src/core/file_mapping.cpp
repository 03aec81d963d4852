// File mappings backed by POSIX shared memory, and the security-descriptor stand-in.
//
// A named section is the shm object "/kev-<root hash>-<name>". Its lock file
// "<root>/kernel/ipc/section-<name>.lock" coordinates the processes: byte 0 guards
// creation and removal, byte 1 carries one read lock per process that holds the section.
// Whoever can take byte 1 exclusively while holding byte 0 is alone with it.
#include "plat/kernel.h"

#include "plat/machine.h"
#include "platform/src/core/core_internal.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// The section as this process holds it; released when the last handle and view go.
class Section {
public:
    // Takes over both descriptors. An unnamed section passes an empty name and lockFd -1, which
    // turns ReleaseName into a no-op.
    Section(int shmFd, std::size_t size, bool writable, std::string shmName, int lockFd)
        : shmFd_(shmFd), size_(size), writable_(writable), shmName_(std::move(shmName)),
          lockFd_(lockFd) {}
    ~Section();
    Section(const Section&) = delete;
    // This process lets go of the name: the last holder removes it. Once.
    void ReleaseName();
    Section& operator=(const Section&) = delete;

    int Fd() const { return shmFd_; }
    std::size_t Size() const { return size_; }
    bool Writable() const { return writable_; }

private:
    int shmFd_;
    std::size_t size_;
    bool writable_;
    std::string shmName_; // empty for unnamed sections
    int lockFd_;
};

// What a handle refers to: the section and the access granted through this handle.
class MappingHandle : public KernelObject {
public:
    MappingHandle(std::shared_ptr<Section> s, bool canWrite)
        : section(std::move(s)), canWrite(canWrite) {}
    std::shared_ptr<Section> section;
    bool canWrite;
};

// One mapping made by MapViewOfFile. base and length are what mmap was given and may start before
// the address handed out. The section reference lets a view outlive the handle it came from.
struct View {
    std::shared_ptr<Section> section;
    void* base;
    std::size_t length;
};

struct MappingState {
    // Recursive because dropping the last reference to a Section runs ReleaseName, which takes
    // this lock again, and that can happen in a function that already holds it.
    std::recursive_mutex lock;
    struct Entry {
        // Weak, so the table alone does not keep a section alive.
        std::weak_ptr<Section> section;
        // The process that attached. A forked child inherits the table but not the fcntl locks, so
        // LiveNamed ignores entries with another pid.
        pid_t pid;
    };
    std::unordered_map<std::string, Entry> named;
    std::map<const void*, View> views; // by the address handed out
};

// Allocated once and not destroyed, so Section destructors that run during process exit still find
// a valid lock.
MappingState& State() {
    static MappingState* s = new MappingState;
    return *s;
}

// Byte 0 keeps others from attaching while this decides. Byte 1 is then tried exclusively without
// waiting: it fails while another process still has its read lock, and the object stays for that
// process.
void Section::ReleaseName() {
    if (shmName_.empty()) return;
    std::lock_guard<std::recursive_mutex> g(State().lock);
    core::LockByte(lockFd_, 0, true, true);
    if (core::LockByte(lockFd_, 1, true, false)) ::shm_unlink(shmName_.c_str());
    core::UnlockByte(lockFd_, 1);
    core::UnlockByte(lockFd_, 0);
    // The empty name marks the release as done, so the destructor does nothing after
    // ReleaseNamedSections has been here.
    shmName_.clear();
}

Section::~Section() {
    ReleaseName();
    if (lockFd_ >= 0) ::close(lockFd_);
    if (shmFd_ >= 0) ::close(shmFd_);
}

// The root hash keeps equal section names of different machine roots apart. Its first 12 hex
// digits are used.
std::string ShmName(const std::string& name) {
    std::string n =
        "/kev-" + core::HashHex(MachineRoot()).substr(0, 12) + "-" + core::SafeFileName(name);
    return n;
}

HANDLE Fail(DWORD err) {
    SetLastError(err);
    return nullptr;
}

// Returns null when the name is unknown, was attached before a fork, or its section is already
// gone. The caller holds State().lock.
std::shared_ptr<Section> LiveNamed(const std::string& name) {
    auto& st = State();
    auto it = st.named.find(name);
    if (it == st.named.end() || it->second.pid != ::getpid()) return nullptr;
    return it->second.section.lock();
}

// Opens or creates the named section for this process (State().lock held).
// create = false: only an existing one. *existed tells which happened.
std::shared_ptr<Section> AttachNamed(const std::string& name, bool create, std::size_t size,
                                     bool writable, bool* existed, DWORD* err) {
    const std::string lockPath = core::IpcLockPath("section", name);
    // Without O_CREAT a missing lock file means that nobody made the section, which is reported as
    // ERROR_FILE_NOT_FOUND below.
    const int lockFd = plat::OpenOwnFile(lockPath, O_RDWR | (create ? O_CREAT : 0), 0600);
    if (lockFd < 0) {
        *err = (errno == ENOENT) ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Held until byte 1 is taken, so no other process can remove the object or see it half made in
    // between.
    core::LockByte(lockFd, 0, true, true);
    auto fail = [&](DWORD e) -> std::shared_ptr<Section> {
        core::UnlockByte(lockFd, 0);
        ::close(lockFd);
        *err = e;
        return nullptr;
    };
    const std::string shm = ShmName(name);
    *existed = false;
    // Opened without O_CREAT first, to learn whether the object is already there.
    int fd = ::shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES) return fail(ERROR_ACCESS_DENIED); // another user's
    struct stat sb {};
    if (fd >= 0 && (::fstat(fd, &sb) != 0 || sb.st_uid != ::geteuid())) {
        // Planted by another user: neither used nor removed.
        ::close(fd);
        return fail(ERROR_ACCESS_DENIED);
    }
    // Getting byte 1 exclusively proves that no other process holds the section. A process's own
    // fcntl locks never conflict with each other, which is why callers try LiveNamed first.
    if (fd >= 0 && core::LockByte(lockFd, 1, true, false)) {
        // Left behind by processes that are gone.
        ::close(fd);
        ::shm_unlink(shm.c_str());
        fd = -1;
    }
    if (fd >= 0) {
        *existed = true;
        // A section smaller than its creator asks for would be read past its end.
        if (create && static_cast<std::size_t>(sb.st_size) < size) {
            ::close(fd);
            return fail(ERROR_INVALID_PARAMETER);
        }
        // The size of the existing object wins: asking for 4096 bytes of a 65536 byte section
        // gives Size() 65536.
        size = static_cast<std::size_t>(sb.st_size);
    } else {
        // Also reached when a leftover was just removed, so opening a dead section fails like
        // opening an unknown one.
        if (!create) return fail(ERROR_FILE_NOT_FOUND);
        fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return fail(ERROR_ACCESS_DENIED);
        // A new shm object has length 0. Growing it gives zero-filled memory.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            ::shm_unlink(shm.c_str());
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    // Must come before byte 0 is released, or a process that is leaving could find byte 1 free and
    // unlink the object just attached.
    core::LockByte(lockFd, 1, false, true); // also turns our exclusive lock into a shared one
    core::UnlockByte(lockFd, 0);
    return std::make_shared<Section>(fd, size, writable, shm, lockFd);
}

} // namespace

// Linux shows shm objects as files under /dev/shm. ShmName already starts with the slash that
// joins the two parts.
std::string SectionHostPath(const std::string& name) {
    return "/dev/shm" + ShmName(name);
}

} // namespace plat

using namespace plat;

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name) {
    if (hFile != INVALID_HANDLE_VALUE) return Fail(ERROR_NOT_SUPPORTED);
    // The page protection sits in the low byte. Section flags above it are dropped, so SEC_COMMIT
    // | PAGE_READWRITE, 0x08000004, becomes 0x04.
    const DWORD page = protect & 0xFF;
    if (page != PAGE_READONLY && page != PAGE_READWRITE) return Fail(ERROR_INVALID_PARAMETER);
    // The two halves form one 64-bit size: high 1 and low 0x10 give 0x100000010.
    const std::size_t size = (static_cast<std::size_t>(sizeHigh) << 32) | sizeLow;
    if (size == 0) return Fail(ERROR_INVALID_PARAMETER);
    const bool writable = page == PAGE_READWRITE;

    // An unnamed section cannot be found by others, so it needs neither a lock file nor an entry
    // in the table.
    if (!name || !*name) {
        const int fd = ::memfd_create("kev-section", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0) ::close(fd);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        auto s = std::make_shared<Section>(fd, size, writable, std::string(), -1);
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::make_shared<MappingHandle>(s, writable));
    }

    auto& st = State();
    std::lock_guard<std::recursive_mutex> g(st.lock);
    if (auto s = LiveNamed(name)) {
        // The same rule AttachNamed applies to a section held by another process: it must be at
        // least as large as asked.
        if (s->Size() < size) return Fail(ERROR_INVALID_PARAMETER);
        // The new handle gets the write right of the existing section, not the protection asked
        // for in this call.
        HANDLE h = InsertHandle(std::make_shared<MappingHandle>(s, s->Writable()));
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    bool existed = false;
    DWORD err = 0;
    auto s = AttachNamed(name, true, size, writable, &existed, &err);
    if (!s) return Fail(err);
    // Overwrites a dead or inherited entry of the same name.
    st.named[name] = MappingState::Entry{s, ::getpid()};
    HANDLE h = InsertHandle(std::make_shared<MappingHandle>(s, writable));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    const bool wantWrite = (access & FILE_MAP_WRITE) != 0;
    auto& st = State();
    std::lock_guard<std::recursive_mutex> g(st.lock);
    auto s = LiveNamed(name);
    if (!s) {
        bool existed = false;
        DWORD err = 0;
        s = AttachNamed(name, false, 0, true, &existed, &err);
        if (!s) return Fail(err);
        st.named[name] = MappingState::Entry{s, ::getpid()};
    }
    if (wantWrite && !s->Writable()) return Fail(ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
    // The right follows the requested access, so a handle opened for reading cannot map a writable
    // view even if the section allows it.
    return InsertHandle(std::make_shared<MappingHandle>(s, wantWrite));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
    auto mh = LookupHandleAs<MappingHandle>(mapping);
    if (!mh) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !mh->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::size_t offset = (static_cast<std::size_t>(offsetHigh) << 32) | offsetLow;
    const std::size_t size = mh->section->Size();
    // offset > size is tested first so that size - offset cannot wrap. With size 10000 and offset
    // 8192, 1808 bytes are left and a request for 2000 fails. Zero bytes means up to the end,
    // which must leave at least one byte because mmap refuses an empty mapping.
    if (offset > size || (bytes && bytes > size - offset) || (!bytes && offset == size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::size_t length = bytes ? bytes : size - offset;
    const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset, so the mapping starts at the page below. With 4096 byte
    // pages, offset 5000 and length 100 map 1004 bytes from 4096, and the caller's address is base
    // + 904.
    const std::size_t aligned = offset - offset % pageSize;
    const std::size_t mapLen = length + (offset - aligned);
    void* base = ::mmap(nullptr, mapLen, write ? (PROT_READ | PROT_WRITE) : PROT_READ, MAP_SHARED,
                        mh->section->Fd(), static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* user = static_cast<char*>(base) + (offset - aligned);
    auto& st = State();
    std::lock_guard<std::recursive_mutex> g(st.lock);
    // Keyed by the caller's address, since that is what UnmapViewOfFile gets back.
    st.views[user] = View{mh->section, base, mapLen};
    return user;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    // Declared outside the locked block, so the section reference goes after the lock is dropped.
    View v;
    {
        auto& st = State();
        std::lock_guard<std::recursive_mutex> g(st.lock);
        auto it = st.views.find(address);
        if (it == st.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        v = std::move(it->second);
        // Erased before munmap: once the range is free, another thread may map at the same address
        // and add its own entry under that key.
        st.views.erase(it);
    }
    ::munmap(v.base, v.length);
    return TRUE; // v.section released here
}

// The text is not interpreted. The caller gets a zeroed block from LocalAlloc and owns it.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG size) {
    if (!sddl || !descriptor || revision != SDDL_REVISION_1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    constexpr ULONG kSize = 20; // the size of an empty self-relative descriptor
    *descriptor = LocalAlloc(LPTR, kSize);
    if (!*descriptor) return FALSE;
    if (size) *size = kSize;
    return TRUE;
}

namespace plat {

// Gives up the names while handles and views stay usable, as unlinking a shm object leaves its
// descriptors and mappings valid. The sections are collected as strong references first, so that
// none is destroyed while the table is being walked.
void ReleaseNamedSections() {
    std::vector<std::shared_ptr<Section>> held;
    {
        std::lock_guard<std::recursive_mutex> g(State().lock);
        for (auto& [name, entry] : State().named)
            if (auto s = entry.section.lock()) held.push_back(std::move(s));
    }
    for (auto& s : held)
        s->ReleaseName();
}

} // namespace plat
