/*
 * Gives objects run-time type information: a class descriptor links to its base, and a shared,
 * mutex-guarded list of registered descriptors allows lookup by name. Type checks walk the base
 * links and need no lock. Assertion and trace output also lives here, both going to stderr.
 */
#include "plat/classlib/object.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct ClassRegistry {
    std::mutex lock;
    const CRuntimeClass* first = nullptr;
};

ClassRegistry& Registry() {
    // Built on the first call, so registrations made by static constructors in other source files
    // work in whatever order they run.
    static ClassRegistry r;
    return r;
}

} // namespace

const CRuntimeClass CObject::classCObject = {
    "CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return RUNTIME_CLASS(CObject);
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const {
    return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

void CObject::Serialize(CArchive&) {}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// A class counts as derived from itself. A null argument yields FALSE, because the loop ends
// before it would compare null.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == pBaseClass) return TRUE;
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
    if (!lpszClassName) return nullptr;
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (const CRuntimeClass* c = r.first; c; c = c->m_pNextClass)
        if (std::strcmp(c->m_lpszClassName, lpszClassName) == 0) return c;
    return nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(const CRuntimeClass* pNewClass) {
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Pushes at the head, so of two classes with the same name FromName returns the one registered
    // last.
    pNewClass->m_pNextClass = r.first;
    r.first = pNewClass;
}

namespace plat {

void AfxAssertFailed(const char* file, int line, const char* expr) {
    std::fprintf(stderr, "ASSERT failed: %s (%s:%d)\n", expr, file, line);
    std::abort();
}

void AfxTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace plat
