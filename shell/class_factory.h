// The class factories of the library's COM classes (the context-menu handler and the
// thumbnail handler), one per class, looked up by class identifier.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace kavrol::shell {

// Makes a new object of one class and hands out the requested interface of it.
using ObjectCreator = HRESULT (*)(REFIID interfaceId, void** object);

// One factory lives as long as the library. Every CreateInstance makes a new object.
// References to the factory and LockServer both keep the library loaded.
class TKavrolClassFactory final : public IClassFactory {
public:
    explicit constexpr TKavrolClassFactory(ObjectCreator create) : create_(create) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interfaceId, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ObjectCreator create_;
};

// The factory of a class of this library; nullptr for any other class.
TKavrolClassFactory* FactoryOf(REFCLSID classId);

} // namespace kavrol::shell
