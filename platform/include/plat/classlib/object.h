// CObject, run-time class information and the DYNAMIC / DYNCREATE / SERIAL macros.
#pragma once

#include "plat/win_types.h"

// Gives classes a common base and one constant record each, through which objects can be
// identified, created by name and read from an archive. A DECLARE macro in the class body goes
// with the IMPLEMENT macro of the same level in one source file, which defines the record and
// links it to that of the base. The DYNCREATE and SERIAL levels also add a factory function and a
// static object that registers the record during start-up. The checking and tracing macros at the
// end depend on NDEBUG.
class CObject;
class CArchive;

// The IMPLEMENT macros fill this aggregate by position, so the order of the fields must match
// KEV_IMPLEMENT_RUNTIMECLASS.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // 0xFFFF for classes that cannot be serialised
    // Null for classes declared only as DYNAMIC; otherwise it makes the object with new, and the
    // caller owns the result.
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;
    // Mutable because the records themselves are const. IMPLEMENT_DYNCREATE classes are registered
    // too, with schema 0xFFFF, so being registered does not imply being serialisable.
    mutable const CRuntimeClass* m_pNextClass; // registry of serialisable classes

    // A new object of the class, or nullptr when it has no default construction.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    // A class registered by IMPLEMENT_SERIAL / IMPLEMENT_DYNCREATE, by name.
    static const CRuntimeClass* FromName(LPCSTR lpszClassName);
};

// Registers a class for FromName (used by the macros).
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(const CRuntimeClass* pNewClass);
};

class CObject {
public:
    // Virtual so that an object held as a CObject*, such as one from CreateObject, is destroyed
    // through its real class.
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    BOOL IsSerializable() const;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    // Objects of the class library are not copied implicitly.
    CObject(const CObject&) = delete;
    // Deleting the copy operations here also deletes the implicit ones of every derived class.
    CObject& operator=(const CObject&) = delete;
};

// Pastes the name, so CFile gives &CFile::classCFile; a name qualified with a namespace would not
// paste correctly. The cast drops const only to suit the pointer type, as the record is still a
// const object.
#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

// Leaves the access level at public, so members that follow it need their own access label if they
// are to be private.
#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                                 \
    DECLARE_DYNCREATE(class_name)                                                                  \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

// The initialiser holds only constants and addresses, so records are ready before any registering
// object runs. The base is taken from the macro argument and is not checked against the real base
// class.
#define KEV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                   \
    const CRuntimeClass class_name::class##class_name = {                                          \
        #class_name, static_cast<int>(sizeof(class_name)), wSchema,                                \
        pfnNew,      RUNTIME_CLASS(base_class_name),       nullptr};                               \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                           \
        return RUNTIME_CLASS(class_name);                                                          \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    KEV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

// Needs a default constructor for the new expression. FromName can depend on start-up order,
// because registration in another source file may not have run yet.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    KEV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)      \
    static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));

// The static_cast makes no run-time check, so the operator relies on ReadObject returning null or
// an object of this class or one derived from it. CArchive must be a complete type where the macro
// is used.
#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                                     \
    CObject* class_name::CreateObject() {                                                          \
        return new class_name;                                                                     \
    }                                                                                              \
    KEV_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)     \
    static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));                      \
    CArchive& operator>>(CArchive& ar, class_name*& pOb) {                                         \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));                  \
        return ar;                                                                                 \
    }

// Checks and trace output.
#ifdef NDEBUG
#define ASSERT(f) ((void)0)
// Still evaluates its argument with NDEBUG, unlike ASSERT, so a call whose side effect is needed
// belongs here.
#define VERIFY(f) ((void)(f))
#define TRACE(...) ((void)0)
#else
#define ASSERT(f) ((f) ? (void)0 : ::plat::AfxAssertFailed(__FILE__, __LINE__, #f))
#define VERIFY(f) ASSERT(f)
#define TRACE(...) ::plat::AfxTrace(__VA_ARGS__)
#endif
#define ASSERT_VALID(p) ((void)(p))
// Passes the text as an argument rather than as the format, so a percent sign in it prints
// literally; TRACE1 to TRACE3 use sz as the format.
#define TRACE0(sz) TRACE("%s", sz)
#define TRACE1(sz, p1) TRACE(sz, p1)
#define TRACE2(sz, p1, p2) TRACE(sz, p1, p2)
#define TRACE3(sz, p1, p2, p3) TRACE(sz, p1, p2, p3)

namespace plat {
// Reports a failed check on stderr and aborts.
[[noreturn]] void AfxAssertFailed(const char* file, int line, const char* expr);
// printf-style trace line to stderr.
void AfxTrace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
} // namespace plat
