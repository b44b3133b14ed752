// Library entry point and the four exported COM server functions.
#include "shell/class_factory.h"
#include "shell/module.h"
#include "shell/registration.h"
#include "shell/worker_thread.h"

#include <atomic>
#include <string>

namespace kavrol::shell {

namespace {

HINSTANCE moduleHandle = nullptr;
std::atomic<long> moduleReferences{0};

} // namespace

HINSTANCE ModuleHandle() { return moduleHandle; }

Path ModulePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(moduleHandle, name.data(), DWORD(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return Path(name);
        }
        name.resize(name.size() * 2);
    }
}

Path ModuleFolder() { return ModulePath().parent_path(); }

void ModuleAddRef() { ++moduleReferences; }
void ModuleRelease() { --moduleReferences; }
long ModuleReferences() { return moduleReferences.load(); }

} // namespace kavrol::shell

using namespace kavrol::shell;

// The C++ runtime's reserve for raising exceptions when memory runs out: allocated when the
// library is loaded, and never given back by the runtime itself.
namespace __gnu_cxx {
void __freeres() noexcept;
}

// Only the module handle is kept here: no file or registry work under the loader lock.
// Thread notifications stay on: the statically linked runtime frees each thread's records
// when the thread ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) kavrol::shell::moduleHandle = instance;
    // Unloaded while the process goes on (FreeLibrary after DllCanUnloadNow): hand the
    // runtime's reserve and thread-local slot back, or every unload and reload would leave
    // them behind. At process exit nothing needs freeing.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        __gnu_cxx::__freeres();
        ReleaseRuntimeSlot();
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    TKavrolClassFactory* factory = FactoryOf(classId);
    if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(interfaceId, object);
}

// With no object or lock left, the worker thread ends here, while the library is still
// loaded: the runtime records of a thread are freed only when the thread ends.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    if (ModuleReferences() != 0) return S_FALSE;
    return StopWorkerThread() ? S_OK : S_FALSE;
}

// Per machine: `regsvr32 KavrolCh.dll`, with administrator rights.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return RegisterServer(RegistrationScope::Machine); }

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return UnregisterServer(RegistrationScope::Machine); }

// `regsvr32 /n /i:user KavrolCh.dll` registers for the current user only, without rights
// (`/u /n /i:user` removes it); "machine" or no text is the same as DllRegisterServer.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
    RegistrationScope scope;
    if (commandLine == nullptr || *commandLine == L'\0' || ::CompareStringOrdinal(commandLine, -1, L"machine", -1, TRUE) == CSTR_EQUAL)
        scope = RegistrationScope::Machine;
    else if (::CompareStringOrdinal(commandLine, -1, L"user", -1, TRUE) == CSTR_EQUAL)
        scope = RegistrationScope::User;
    else
        return E_INVALIDARG;
    return install ? RegisterServer(scope) : UnregisterServer(scope);
}
