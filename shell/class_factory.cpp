#include "shell/class_factory.h"
#include "shell/context_menu.h"
#include "shell/module.h"
#include "shell/thumbnail_provider.h"

#include <new>

namespace kavrol::shell {

namespace {

// Creates an object with one reference, hands out the requested interface and drops the
// creation reference: the object then lives on the reference handed out, if any.
template <class T>
HRESULT CreateObject(REFIID interfaceId, void** object) {
    T* created = new T();
    HRESULT result = created->QueryInterface(interfaceId, object);
    created->Release();
    return result;
}

TKavrolClassFactory contextMenuFactory(&CreateObject<TKavrolContextMenu>);
TKavrolClassFactory thumbnailFactory(&CreateObject<TKavrolThumbnailProvider>);

struct FactoryEntry {
    const CLSID* ClassId;
    TKavrolClassFactory* Factory;
};

const FactoryEntry Factories[] = {
    {&ContextMenuClassId, &contextMenuFactory},
    {&ThumbnailClassId, &thumbnailFactory},
};

} // namespace

TKavrolClassFactory* FactoryOf(REFCLSID classId) {
    for (const FactoryEntry& entry : Factories)
        if (IsEqualCLSID(classId, *entry.ClassId)) return entry.Factory;
    return nullptr;
}

HRESULT STDMETHODCALLTYPE TKavrolClassFactory::QueryInterface(REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The factory itself is never freed; its references only count towards keeping the
// library loaded.
ULONG STDMETHODCALLTYPE TKavrolClassFactory::AddRef() {
    ModuleAddRef();
    return 2;
}

ULONG STDMETHODCALLTYPE TKavrolClassFactory::Release() {
    ModuleRelease();
    return 1;
}

HRESULT STDMETHODCALLTYPE TKavrolClassFactory::CreateInstance(IUnknown* outer, REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    try {
        return create_(interfaceId, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE TKavrolClassFactory::LockServer(BOOL lock) {
    if (lock)
        ModuleAddRef();
    else
        ModuleRelease();
    return S_OK;
}

} // namespace kavrol::shell
