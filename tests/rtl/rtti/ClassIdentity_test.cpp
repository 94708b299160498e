// A subclass that does not describe itself reports its parent's name and
// properties; the identity kept in the descriptor tells it apart wherever an
// object is written or a class is registered.
#include <gtest/gtest.h>

#include "SampleClasses.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/Component.h"

namespace rtl {
namespace {

using testing::TSample;
using testing::TSampleDerived;

// Derives from a described class and forgets to describe itself.
class TForgetful : public TSample {};

// Describes itself by hand, but its class type resolves to its parent's
// descriptor, as a copied descriptor would.
class THalfDescribed : public TPersistent {
  RTL_DESCRIBED_CLASS(THalfDescribed)
};
const ClassInfo& THalfDescribed::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo ci;
    ci.Name = "THalfDescribed";
    ci.Parent = &TPersistent::StaticClass();
    ci.CppType = &typeid(THalfDescribed);
    ci.Type = TPersistent::StaticClass().Type;
    return ci;
  }();
  return info;
}

// A second descriptor of TSample under another name.
class TAlias : public TPersistent {
  RTL_DESCRIBED_CLASS(TAlias)
};
const ClassInfo& TAlias::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo ci;
    ci.Name = "TAlias";
    ci.Parent = &TPersistent::StaticClass();
    ci.CppType = &typeid(TSample);
    ci.Type.Kind = tkClass;
    ci.Type.ClassTypeOf = [] { return &TAlias::StaticClass(); };
    return ci;
  }();
  return info;
}

TEST(ClassIdentity, ObjectsOfDescribedClassesPassAndOthersAreNamed) {
  // Ended through Free, as objects of the family are.
  Owned<TObject> plain = MakeOwned<TObject>();
  Owned<TSample> sample = MakeOwned<TSample>();
  Owned<TSampleDerived> derived = MakeOwned<TSampleDerived>();
  Owned<TForgetful> forgetfulOwner = MakeOwned<TForgetful>();
  Owned<TCollection> collection = MakeOwned<TCollection>();
  Owned<TComponent> component = MakeOwned<TComponent>();
  const TForgetful& forgetful = *forgetfulOwner;
  for (const TObject* o : {static_cast<const TObject*>(plain.get()), static_cast<const TObject*>(sample.get()),
                           static_cast<const TObject*>(derived.get()), static_cast<const TObject*>(collection.get()),
                           static_cast<const TObject*>(component.get())}) {
    SCOPED_TRACE(o->ClassName());
    EXPECT_TRUE(IsDescribed(*o));
    EXPECT_NO_THROW(CheckDescribed(*o));
  }
  // It would be written as a TSample and read back as one.
  EXPECT_STREQ(forgetful.ClassName(), "TSample");
  EXPECT_FALSE(IsDescribed(forgetful));
  try {
    CheckDescribed(forgetful);
    FAIL() << "no exception";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class rtl::(anonymous namespace)::TForgetful is not described (it reports TSample)");
  }
  EXPECT_EQ(TSample::StaticClass().CppType, &typeid(TSample));
  EXPECT_EQ(*TObject::StaticClass().CppType, typeid(TObject));
}

TEST(ClassIdentity, TheRegistryRefusesDescriptorsWithoutAnIdentityOfTheirOwn) {
  struct Case {
    const ClassInfo* Cls;
    const char* Message;
  } cases[] = {
      {&THalfDescribed::StaticClass(),
       "Class rtl::(anonymous namespace)::THalfDescribed is not described (it reports TPersistent)"},
      {&TAlias::StaticClass(), "Class rtl::testing::TSample is already registered as TSample"},
  };
  RegisterClass(TSample::StaticClass());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cls->Name);
    try {
      RegisterClass(*c.Cls);
      ADD_FAILURE() << "no exception";
    } catch (const EClassNotFound& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(GetClass(c.Cls->Name), nullptr);
  }
  UnRegisterClass(TSample::StaticClass());
  // Without TSample registered the alias is the only descriptor of that type.
  EXPECT_NO_THROW(RegisterClass(TAlias::StaticClass()));
  UnRegisterClass(TAlias::StaticClass());

  ClassInfo bare;
  bare.Name = "TBare";
  EXPECT_THROW(RegisterClass(bare), EClassNotFound);
  EXPECT_EQ(GetClass("TBare"), nullptr);
}

}  // namespace
}  // namespace rtl
