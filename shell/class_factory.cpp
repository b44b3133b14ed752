#include "shell/class_factory.h"
#include "shell/context_menu.h"
#include "shell/module.h"

#include <new>

namespace kavrol::shell {

TKavrolContextMenuFactory& TheContextMenuFactory() {
    static TKavrolContextMenuFactory factory;
    return factory;
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenuFactory::QueryInterface(REFIID interfaceId, void** object) {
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
ULONG STDMETHODCALLTYPE TKavrolContextMenuFactory::AddRef() {
    ModuleAddRef();
    return 2;
}

ULONG STDMETHODCALLTYPE TKavrolContextMenuFactory::Release() {
    ModuleRelease();
    return 1;
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenuFactory::CreateInstance(IUnknown* outer, REFIID interfaceId,
                                                                    void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    try {
        auto* handler = new TKavrolContextMenu();
        HRESULT result = handler->QueryInterface(interfaceId, object);
        handler->Release(); // the object now lives on the reference just handed out, if any
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE TKavrolContextMenuFactory::LockServer(BOOL lock) {
    if (lock)
        ModuleAddRef();
    else
        ModuleRelease();
    return S_OK;
}

} // namespace kavrol::shell
