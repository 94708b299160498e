// The kinds that are declared but skipped by the serialiser, integer
// constants by identifier, and components made with their owner.
#include <gtest/gtest.h>

#include <string>

#include "SampleClasses.h"
#include "SampleKinds.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/Component.h"
#include "rtl/rtti/IdentToInt.h"

namespace rtl {
namespace {

using testing::TSampleComponent;
using testing::TSampleKinds;
using testing::TSampleSubComponent;

// The test hands over the address of a local one, so whatever keeps the pointer must not free it.
struct TFortyTwo : testing::ISampleIntf {
  int32_t Answer() const override { return 42; }
};

TEST(OpaqueKinds, AreDescribedAndReachedOnlyByTheirOwnType) {
  const ClassInfo& cls = TSampleKinds::StaticClass();
  struct Case {
    const char* Name;
    TTypeKind Kind;
    const char* TypeName;
  } cases[] = {
      {"Span", tkRecord, "TSpan"},
      {"Triple", tkArray, "TTriple"},
      {"Values", tkDynArray, "TIntArray"},
      {"Intf", tkInterface, "ISampleIntf"},
  };
  TSampleKinds k;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const PropInfo* p = cls.FindProp(c.Name);
    // Stops the test here if the name is not found, because the lines below dereference p.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind(), c.Kind);
    EXPECT_EQ(p->PropType().Name, c.TypeName);
    EXPECT_TRUE(IsOpaqueKind(p->Kind()));
    // Both accessors exist, so the errors below come from asking with the wrong type and not from
    // a property that can't be read.
    EXPECT_TRUE(p->HasGetter() && p->HasSetter());
    // No typed accessor treats them as something else.
    EXPECT_THROW(GetOrdProp(k, *p), EPropertyError);
    EXPECT_THROW(GetStrProp(k, *p), EPropertyError);
    EXPECT_THROW(GetObjectProp(k, *p), EPropertyError);
    EXPECT_THROW(GetPropValue<int32_t>(k, *p), EPropertyError);
  }
  EXPECT_FALSE(IsOpaqueKind(tkClass));

  TFortyTwo answer;
  SetPropValue(k, *cls.FindProp("Span"), testing::TSpan{3, 9});
  SetPropValue(k, *cls.FindProp("Triple"), testing::TTriple{1, -2, 3});
  SetPropValue(k, *cls.FindProp("Values"), testing::TIntArray{5, 6, 7});
  // The type is spelled out because &answer alone would be deduced as TFortyTwo*, which is not the
  // type the property was declared with.
  SetPropValue<testing::ISampleIntf*>(k, *cls.FindProp("Intf"), &answer);
  EXPECT_EQ(k.Span, (testing::TSpan{3, 9}));
  EXPECT_EQ(k.Triple, (testing::TTriple{1, -2, 3}));
  EXPECT_EQ(GetPropValue<testing::TIntArray>(k, *cls.FindProp("Values")), (testing::TIntArray{5, 6, 7}));
  EXPECT_EQ(GetPropValue<testing::ISampleIntf*>(k, *cls.FindProp("Intf"))->Answer(), 42);
  // A TSpan is refused for the array property, and the three numbers set above must still be
  // there.
  EXPECT_THROW(SetPropValue(k, *cls.FindProp("Values"), testing::TSpan{}), EPropertyError);
  EXPECT_EQ(k.Values.size(), 3u);

  // The generic accessor works for the other kinds through their representation.
  Owned<testing::TSample> owned = MakeOwned<testing::TSample>();
  testing::TSample& s = *owned;
  SetPropValue<int32_t>(s, *GetPropInfo(s, "Number"), 17);
  EXPECT_EQ(s.FNumber, 17);
  // Fourteen characters go in and the first ten stay.
  SetPropValue<std::string>(s, *GetPropInfo(s, "Code"), "ABCDEFGHIJKLMN");
  EXPECT_EQ(s.Code, "ABCDEFGHIJ");  // cut like SetStrProp
  Owned<testing::TSamplePart> part = MakeOwned<testing::TSamplePart>();
  EXPECT_THROW(SetPropValue<TObject*>(s, *GetPropInfo(s, "Link"), part.get()), EPropertyError);
  EXPECT_EQ(s.Link, nullptr);
  // The type has to match exactly: Number was set above as int32_t, and int64_t is refused
  // although it could hold the value.
  EXPECT_THROW(GetPropValue<int64_t>(s, *GetPropInfo(s, "Number")), EPropertyError);
}

// A value type without a representation may only be declared as one of the
// opaque kinds.
struct TMisdeclared : public TPersistent {
  RTL_DESCRIBED_CLASS(TMisdeclared)
  testing::TSpan Span;
};
// Declares no property, because the builder throws on a wrong declaration. The test below tries
// those on a builder of its own.
const ClassInfo& TMisdeclared::StaticClass() {
  static const ClassInfo info = ClassBuilder<TMisdeclared, TPersistent>("TMisdeclared").Build();
  return info;
}

// The same field is declared three times on one builder: as an integer, with no type given, and as
// the record it is. The first two throw at the declaration itself, before any Build, and leave the
// builder fit to take the third under the same name.
TEST(OpaqueKinds, ARecordDeclaredAsAnOrdinalIsRefused) {
  ClassBuilder<TMisdeclared, TPersistent> builder("TMisdeclared");
  EXPECT_THROW(builder.Property("Span", &TMisdeclared::Span, &TMisdeclared::Span, &TypeInfo_Integer()),
               std::logic_error);
  EXPECT_THROW(builder.Property("Span", &TMisdeclared::Span, &TMisdeclared::Span), std::logic_error);
  EXPECT_NO_THROW(
      builder.Property("Span", &TMisdeclared::Span, &TMisdeclared::Span, &testing::SpanType()));
}

TEST(IdentToInt, AnIntegerTypeMapsItsIdentifiersBothWays) {
  const TypeInfo& colour = testing::SampleColourType();
  // Nothing may be registered for the type yet, so these two lookups come first. The registration
  // outlives a test unless it is undone, which is why the test unregisters before it ends.
  EXPECT_FALSE(FindIdentToInt(colour));
  EXPECT_FALSE(FindIntToIdent(colour));
  testing::RegisterSampleColourIdents();
  const TIdentToInt toInt = FindIdentToInt(colour);
  const TIntToIdent toIdent = FindIntToIdent(colour);
  ASSERT_TRUE(toInt);
  ASSERT_TRUE(toIdent);
  struct Case {
    const char* Ident;
    bool Known;
    int32_t Value;
  } cases[] = {{"clRed", true, 255}, {"CLNONE", true, -1}, {"clblack", true, 0}, {"clPink", false, 0},
               {"", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ident);
    // Starts at a value no row expects, so that "clblack" giving 0 proves the function wrote its
    // result.
    int32_t v = 12345;
    EXPECT_EQ(toInt(c.Ident, v), c.Known);
    if (c.Known) {
      EXPECT_EQ(v, c.Value);
    }
  }
  std::string ident;
  EXPECT_TRUE(toIdent(255, ident));
  // The way back gives the identifier in one fixed spelling, while the way in ignores case, as
  // "CLNONE" and "clblack" show.
  EXPECT_EQ(ident, "clRed");
  EXPECT_FALSE(toIdent(7, ident));
  // Only that very type: another integer type, even of the same range, has none.
  EXPECT_FALSE(FindIdentToInt(TypeInfo_Integer()));
  // The reader's way in: through the property's type.
  const PropInfo& prop = *TSampleKinds::StaticClass().FindProp("Colour");
  int32_t v = 0;
  // Asserted first because calling an empty function object would throw.
  ASSERT_TRUE(FindIdentToInt(prop.PropType()));
  EXPECT_TRUE(FindIdentToInt(prop.PropType())("clRed", v));
  EXPECT_EQ(v, 255);
  testing::UnRegisterSampleColourIdents();
  EXPECT_FALSE(FindIdentToInt(colour));
  EXPECT_THROW(RegisterIntegerConsts(testing::ShadeType(), {}, {}), EPropertyError);
}

TEST(ComponentFactory, EveryComponentClassIsMadeWithItsOwner) {
  Owned<TComponent> root = MakeOwned<TComponent>();
  for (const ClassInfo* cls : {&TComponent::StaticClass(), &TSampleComponent::StaticClass(),
                               &TSampleSubComponent::StaticClass()}) {
    SCOPED_TRACE(cls->Name);
    ASSERT_TRUE(cls->CreateComponent);
    TComponent* made = NewComponent(*cls, root.get());
    EXPECT_EQ(&made->ClassType(), cls);
    EXPECT_EQ(made->Owner(), root.get());
    // A new component goes to the end of its owner's list.
    EXPECT_EQ(root->Components(root->ComponentCount() - 1), made);
  }
  EXPECT_EQ(root->ComponentCount(), 3);
  // Through the registry, as a reader finds it.
  RegisterClass(TSampleSubComponent::StaticClass());
  // The class is found by a lower-case name, so the lookup ignores case. The component stays with
  // root after its class is unregistered on the next line.
  TComponent* found = NewComponent(FindClass("tsamplesubcomponent"), root.get());
  EXPECT_NE(dynamic_cast<TSampleSubComponent*>(found), nullptr);
  UnRegisterClass(TSampleSubComponent::StaticClass());
  // No owner is fine too.
  Owned<TComponent> alone(NewComponent(TSampleComponent::StaticClass(), nullptr));
  // With no owner to free it, the component needs the holder above.
  EXPECT_EQ(alone->Owner(), nullptr);

  struct Refused {
    const ClassInfo* Cls;
    const char* Message;
  } refused[] = {
      {&testing::TSample::StaticClass(), "Class TSample is not a component class"},
      {&TPersistent::StaticClass(), "Class TPersistent is not a component class"},
  };
  // TSample and TPersistent have no way to be made with an owner. The count after the loop is
  // still 4, three from the first loop and one through the registry, so a refusal adds nothing to
  // root.
  for (const Refused& r : refused) {
    try {
      NewComponent(*r.Cls, root.get());
      ADD_FAILURE() << r.Cls->Name;
    } catch (const EClassNotFound& e) {
      EXPECT_EQ(e.Message(), r.Message);
    }
  }
  EXPECT_EQ(root->ComponentCount(), 4);
  EXPECT_FALSE(testing::TSample::StaticClass().CreateComponent);
}

}  // namespace
}  // namespace rtl
