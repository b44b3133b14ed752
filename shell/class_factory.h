// The class factory of the context-menu handler.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace kavrol::shell {

// One factory lives as long as the library. Every CreateInstance makes a new handler
// object. References to the factory and LockServer both keep the library loaded.
class TKavrolContextMenuFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

TKavrolContextMenuFactory& TheContextMenuFactory();

} // namespace kavrol::shell
