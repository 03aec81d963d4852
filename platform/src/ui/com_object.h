// The reference count and interface lookup of the window layer's objects behind interfaces.
#pragma once

#include "plat/ui/picture.h"

#include <atomic>

namespace plat::ui {

// An object behind the interface Iface, answering IID_IUnknown and the ids Ids with it. It
// starts with one reference and deletes itself when the last one is released; whatever it
// holds is given back by the destructors of the classes built on it.
template <class Iface, const IID&... Ids> class ComObject : public Iface {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) final {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !(IsEqualGUID(riid, Ids) || ...))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<Iface*>(this);
        return S_OK;
    }
    ULONG AddRef() final { return ++refs_; }
    ULONG Release() final {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

} // namespace plat::ui
