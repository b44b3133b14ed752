// The library as a COM in-process server, loaded unregistered the way Explorer loads it.
#include "harness.h"

#include <gtest/gtest.h>

namespace kavrol::shelltest {
namespace {

// The same value as ContextMenuClassId in shell/module.h; as it is repeated here, changing it only
// there makes the factory requests below fail.
constexpr CLSID KavrolClass = {0xdc8fafe3, 0xe47f, 0x4202, {0x80, 0x6b, 0xde, 0xfe, 0x3b, 0x13, 0x10, 0x32}};
// Some other class (the shell's own desktop folder).
constexpr CLSID OtherClass = {0x00021400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

TEST(ComServer, ExportsTheFourServerFunctionsByName) {
    PrivateExtension copy;
    // The lookup uses the plain name, so an export that carries a decorated name, as 32-bit
    // stdcall functions get by default, is not found.
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(::GetProcAddress(copy.Extension().Module(), name), nullptr) << name;
}

TEST(ComServer, HandsOutTheFactoryOfItsOwnClassOnly) {
    PrivateExtension copy;
    // A non-null junk value, so the null check below proves that the failing call itself cleared
    // the pointer.
    void* object = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(copy.Extension().GetClassObject(OtherClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    object = reinterpret_cast<void*>(0x1234);
    // The class is known this time but its factory lacks the interface, so the error must differ
    // from the one for an unknown class.
    EXPECT_EQ(copy.Extension().GetClassObject(KavrolClass, IID_IContextMenu, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ComRef<IClassFactory> factory;
    ASSERT_EQ(copy.Extension().GetClassObject(KavrolClass, IID_IClassFactory, factory.put_void()), S_OK);
    ASSERT_TRUE(factory);

    ComRef<IUnknown> aggregated;
    ComRef<IUnknown> outer(nullptr);
    // The factory merely serves as a non-null outer object; the request to aggregate is what must
    // be refused.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.get()), IID_IUnknown, aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);

    // Every request makes a new object; both shell interfaces belong to the same object.
    ComRef<IContextMenu> first, second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, first.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, second.put_void()), S_OK);
    EXPECT_NE(first.get(), second.get());
    ComRef<IShellExtInit> init;
    ASSERT_EQ(first->QueryInterface(IID_IShellExtInit, init.put_void()), S_OK);
    // COM requires one object to give the same IUnknown pointer through each of its interfaces, so
    // identity is compared on these. Comparing first with init would prove nothing, as two
    // interfaces of one object may have different addresses.
    ComRef<IUnknown> identityA, identityB;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, identityA.put_void()), S_OK);
    ASSERT_EQ(init->QueryInterface(IID_IUnknown, identityB.put_void()), S_OK);
    EXPECT_EQ(identityA.get(), identityB.get());
    ComRef<IUnknown> none;
    // The factory is an object apart from the handlers it makes, so a handler must not answer for
    // its interface.
    EXPECT_EQ(first->QueryInterface(IID_IClassFactory, none.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(none);
}

TEST(ComServer, CannotUnloadWhileAnObjectLivesOrTheServerIsLocked) {
    PrivateExtension copy;
    const LoadedExtension& library = copy.Extension();
    // The starting point: with nothing held yet, each later S_FALSE comes from a reference or lock
    // taken in this test.
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
    {
        ComRef<IContextMenu> handler = library.CreateHandler();
        ASSERT_TRUE(handler);
        EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
        ComRef<IShellExtInit> second;
        ASSERT_EQ(handler->QueryInterface(IID_IShellExtInit, second.put_void()), S_OK);
        handler = ComRef<IContextMenu>();
        EXPECT_EQ(library.CanUnloadNow(), S_FALSE); // still referenced through IShellExtInit
    }
    // Leaving the block dropped the last interface pointer, and with it the handler.
    EXPECT_EQ(library.CanUnloadNow(), S_OK);

    ComRef<IClassFactory> factory;
    ASSERT_EQ(library.GetClassObject(KavrolClass, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE); // a client holds the factory
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // With the factory released, the lock alone must keep the library loaded.
    factory = ComRef<IClassFactory>();
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE); // locked
    ASSERT_EQ(library.GetClassObject(KavrolClass, IID_IClassFactory, factory.put_void()), S_OK);
    // The lock was taken through an earlier factory reference and is undone through a new one, so
    // its count must outlive the pointer it was made with.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    // This reference has to go as well, since a held factory blocks unloading even without a lock.
    factory = ComRef<IClassFactory>();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

} // namespace
} // namespace kavrol::shelltest
