/*
 * Checks the property descriptors of the sample classes and the registry that finds classes by
 * name. A test takes a PropInfo from a class or an instance, hands it to the accessor for its
 * kind, and compares the result with the object's own member or expects a refusal. The descriptor
 * tests first pin down order, kinds and ranges, which the read and write tests then rely on.
 * Objects are made afresh in each test, but the class registry is shared, so the registry tests
 * unregister what they register.
 */
#include "rtl/rtti/TypInfo.h"

#include <gtest/gtest.h>

#include "SampleClasses.h"
#include "rtl/rtti/ClassRegistry.h"

namespace rtl {
namespace {

using testing::TSample;
using testing::TSampleDerived;
using testing::TSamplePart;

// One expected descriptor. The row's position counts too, because it is compared with the
// property's index.
struct KindCase {
  const char* Name;
  TTypeKind Kind;
  const char* TypeName;
};

// The descriptor of every published property: kind in the platform's
// numbering and the type's name, in declaration order.
TEST(TypInfo, DescribesEveryPropertyKindInDeclarationOrder) {
  const KindCase cases[] = {
      {"Number", tkInteger, "Integer"},      {"Small", tkInteger, "SmallInt"},
      {"Tiny", tkInteger, "Byte"},           {"Unsigned", tkInteger, "Cardinal"},
      {"Signed8", tkInteger, "ShortInt"},    {"Word16", tkInteger, "Word"},
      {"Flag", tkEnumeration, "Boolean"},    {"Letter", tkChar, "Char"},
      {"WideLetter", tkWChar, "WideChar"},   {"Shade", tkEnumeration, "TShade"},
      {"Warm", tkEnumeration, "TWarmShade"}, {"Shades", tkSet, "TShades"},
      {"Ratio", tkFloat, "Single"},          {"Price", tkFloat, "Double"},
      {"Stamp", tkFloat, "TDateTime"},       {"Amount", tkFloat, "Currency"},
      {"Code", tkString, "TCode10"},
      {"Title", tkLString, "AnsiString"},    {"Caption", tkWString, "WideString"},
      {"Big", tkInt64, "Int64"},             {"Part", tkClass, "TSamplePart"},
      {"Link", tkClass, "TSample"},          {"Lines", tkClass, "TStringList"},
      {"Value", tkVariant, "Variant"},       {"OnChange", tkMethod, "TNotifyEvent"},
      {"Hidden", tkInteger, "Integer"},      {"Note", tkLString, "AnsiString"},
  };
  const ClassInfo& cls = TSample::StaticClass();
  // Stops the test on a size mismatch, since the loop would otherwise index Props beyond its end.
  ASSERT_EQ(cls.Props.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const PropInfo& p = *cls.Props[i];
    EXPECT_EQ(p.Name, cases[i].Name);
    // Index is the position in Props, counted from zero: Number is 0 and Small is 1.
    EXPECT_EQ(p.Index, static_cast<int32_t>(i));
    EXPECT_EQ(p.Kind(), cases[i].Kind);
    EXPECT_EQ(p.PropType().Name, cases[i].TypeName);
    EXPECT_TRUE(p.HasGetter());
    EXPECT_EQ(&p.Owner(), &cls);
  }
  // Part passed the getter check in the loop, so having no setter makes it read-only.
  EXPECT_FALSE(cls.FindProp("Part")->HasSetter());
  // The upper-case name finds Link, so lookup ignores case. The property's class is TSample
  // itself, which makes the description refer back to itself.
  EXPECT_EQ(cls.FindProp("LINK")->PropType().ClassType(), &cls);
  // TDateTime is told apart from Double by identity, not by float type.
  EXPECT_EQ(&cls.FindProp("Stamp")->PropType(), &TypeInfo_TDateTime());
  // Price and Stamp are both tkFloat, so the kind alone cannot separate them.
  EXPECT_NE(&cls.FindProp("Price")->PropType(), &TypeInfo_TDateTime());
}

TEST(TypInfo, OrdinalRangesAndSign) {
  struct Case {
    const char* Name;
    TOrdType Ord;
    // Held in 64 bits because no 32-bit type covers both INT32_MIN and the Cardinal maximum of
    // 4294967295.
    int64_t Min, Max;
  } cases[] = {
      {"Number", otSLong, INT32_MIN, INT32_MAX}, {"Small", otSWord, -32768, 32767},
      {"Tiny", otUByte, 0, 255},                 {"Unsigned", otULong, 0, 4294967295LL},
      {"Signed8", otSByte, -128, 127},           {"Word16", otUWord, 0, 65535},
      {"Flag", otUByte, 0, 1},                   {"Shade", otUByte, 0, 2},
      {"Warm", otUByte, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TypeInfo& t = TSample::StaticClass().FindProp(c.Name)->PropType();
    EXPECT_EQ(t.OrdType, c.Ord);
    EXPECT_EQ(t.MinValue, c.Min);
    EXPECT_EQ(t.MaxValue, c.Max);
    // The expected sign follows from the minimum: Signed8 starts at -128 and is signed, Word16
    // starts at 0 and is not.
    EXPECT_EQ(t.IsSigned(), c.Min < 0);
  }
  const TypeInfo& warm = testing::WarmShadeType();
  // A subrange points to its full enumeration. Warm ends at 1, while its base still has three
  // names.
  EXPECT_EQ(&warm.Base(), &testing::ShadeType());
  EXPECT_EQ(warm.Base().EnumNames.size(), 3u);
  EXPECT_EQ(testing::ShadesType().CompType, &testing::ShadeType());
  // This length is what cuts the 14-letter Code value to 10 letters in the tests below.
  EXPECT_EQ(testing::Code10Type().MaxLength, 10);
  EXPECT_EQ(TypeInfo_Single().FloatType, ftSingle);
}

TEST(TypInfo, InheritedPropertiesComeFirst) {
  const ClassInfo& derived = TSampleDerived::StaticClass();
  const ClassInfo& base = TSample::StaticClass();
  ASSERT_EQ(derived.Props.size(), base.Props.size() + 1);
  // Pointers are compared, so the derived class must list the very same descriptors and not equal
  // copies. Their indexes therefore hold in both lists.
  for (size_t i = 0; i < base.Props.size(); ++i) EXPECT_EQ(derived.Props[i], base.Props[i]);
  EXPECT_EQ(derived.Props.back()->Name, "Extra");
  // Numbering carries on after the inherited properties: the base has 27, at 0 to 26, so Extra
  // gets 27.
  EXPECT_EQ(derived.Props.back()->Index, static_cast<int32_t>(base.Props.size()));
  EXPECT_TRUE(derived.InheritsFrom(base));
  EXPECT_TRUE(derived.InheritsFrom(TPersistent::StaticClass()));
  EXPECT_FALSE(base.InheritsFrom(derived));
  EXPECT_EQ(derived.Parent, &base);
}

// Every kind written through its descriptor reads back through it and lands
// in the object's own member.
TEST(TypInfo, ReadsAndWritesEveryKindThroughItsDescriptor) {
  Owned<TSample> s = MakeOwned<TSample>();
  Owned<TSample> other = MakeOwned<TSample>();
  // Looks the name up through the instance and dereferences the result at once, so the name must
  // exist; GetPropInfo returns null for an unknown one.
  auto prop = [&](const char* name) -> const PropInfo& { return *GetPropInfo(*s, name); };

  SetOrdProp(*s, prop("Number"), -7);
  // -300 does not fit in one byte, so a write of the wrong width would show up in the member.
  SetOrdProp(*s, prop("Small"), -300);
  // 200 is above 127, so treating the byte as signed would turn it into -56.
  SetOrdProp(*s, prop("Tiny"), 200);
  SetOrdProp(*s, prop("Unsigned"), -1);  // the bits of 4294967295
  SetOrdProp(*s, prop("Flag"), 1);
  SetOrdProp(*s, prop("Letter"), 'Q');
  SetOrdProp(*s, prop("WideLetter"), 0x0416);
  SetOrdProp(*s, prop("Shade"), 2);
  // A set is passed as an ordinal bit mask, here with bits 0 and 2 on and bit 1 off.
  SetOrdProp(*s, prop("Shades"), 0b101);
  SetFloatProp(*s, prop("Ratio"), 0.1);
  SetFloatProp(*s, prop("Price"), 12.5);
  SetFloatProp(*s, prop("Stamp"), 45000.25);
  SetStrProp(*s, prop("Code"), "ABCDEFGHIJKLMN");
  // The explicit length keeps the embedded zero; built from the literal alone, the string would
  // end after "a".
  SetStrProp(*s, prop("Title"), std::string("a\0b", 3));
  SetWideStrProp(*s, prop("Caption"), u"\u0416x");
  // The low 32 bits of this value are all zero, so a cut to 32 bits would read back as 0.
  SetInt64Prop(*s, prop("Big"), INT64_MIN);
  // The link is a plain pointer; the local variable still owns the object.
  SetObjectProp(*s, prop("Link"), other.get());
  // A method value pairs a code address with the object it is called on.
  SetMethodProp(*s, prop("OnChange"), TMethod{TSample::ChangedCode(), s.get()});
  SetFloatProp(*s, prop("Amount"), 1.2345);
  SetVariantProp(*s, prop("Value"), Variant(u"wide"));

  EXPECT_EQ(s->FNumber, -7);
  EXPECT_EQ(s->Small, -300);
  EXPECT_EQ(s->Tiny, 200);
  EXPECT_EQ(s->Unsigned, 4294967295u);
  EXPECT_TRUE(s->Flag);
  EXPECT_EQ(s->Letter, 'Q');
  EXPECT_EQ(s->WideLetter, u'\u0416');
  EXPECT_EQ(s->Shade, testing::TShade::shBlue);
  EXPECT_EQ(s->Shades, 0b101u);
  EXPECT_EQ(s->Ratio, 0.1f);
  EXPECT_EQ(s->Code, "ABCDEFGHIJ");  // cut to the declared length
  EXPECT_EQ(s->Title, std::string("a\0b", 3));
  EXPECT_EQ(s->Big, INT64_MIN);
  EXPECT_EQ(s->Link, other.get());
  EXPECT_EQ(s->Amount, 1.2345);
  EXPECT_EQ(s->Value, Variant(u"wide"));

  EXPECT_EQ(GetOrdProp(*s, prop("Number")), -7);
  EXPECT_EQ(GetOrdProp(*s, prop("Small")), -300);
  // The 32 bits come back as a signed number, so 4294967295 reads as -1 and a caller wanting the
  // Cardinal value must convert it.
  EXPECT_EQ(GetOrdProp(*s, prop("Unsigned")), -1);
  EXPECT_EQ(GetOrdProp(*s, prop("WideLetter")), 0x0416);
  // The value was rounded to Single on the way in, so it equals 0.1f widened to double and not the
  // double 0.1.
  EXPECT_EQ(GetFloatProp(*s, prop("Ratio")), static_cast<double>(0.1f));
  EXPECT_EQ(GetFloatProp(*s, prop("Stamp")), 45000.25);
  EXPECT_EQ(GetStrProp(*s, prop("Code")), "ABCDEFGHIJ");
  EXPECT_EQ(GetWideStrProp(*s, prop("Caption")), u"\u0416x");
  EXPECT_EQ(GetInt64Prop(*s, prop("Big")), INT64_MIN);
  EXPECT_EQ(GetObjectProp(*s, prop("Part")), s->Part);
  EXPECT_EQ(GetObjectProp(*s, prop("Link")), other.get());
  EXPECT_EQ(GetObjectProp(*s, prop("Lines")), s->Lines);
  Variant v;
  GetVariantProp(*s, prop("Value"), v);
  EXPECT_EQ(v, Variant(u"wide"));
  const TMethod m = GetMethodProp(*s, prop("OnChange"));
  // The code address leads back to the published method name. The reverse lookup ignores case, and
  // a null address gives an empty name.
  EXPECT_EQ(s->ClassType().MethodName(m.Code), "Changed");
  EXPECT_EQ(s->ClassType().MethodAddress("CHANGED"), TSample::ChangedCode());
  EXPECT_EQ(s->ClassType().MethodName(nullptr), "");

  // Null is accepted and clears the link. It also drops the pointer before the linked object,
  // declared later and so destroyed first, goes away.
  SetObjectProp(*s, prop("Link"), nullptr);
  EXPECT_EQ(s->Link, nullptr);
}

// A value handed over and a value copied set the same; a copied one stays
// as it was with the caller.
TEST(TypInfo, StringsAndVariantsSetByCopyOrByHandingOver) {
  for (bool handOver : {false, true}) {
    // A new object for each pass, so values left by the copying pass cannot satisfy the checks of
    // the moving one.
    Owned<TSample> s = MakeOwned<TSample>();
    auto prop = [&](const char* name) -> const PropInfo& { return *GetPropInfo(*s, name); };
    std::string code = "ABCDEFGHIJKLMN", title(40, 't');
    // Forty characters exceed the in-place buffer of the common standard libraries, so moving such
    // a string hands over a heap block, whereas the 14-letter code fits in place.
    std::u16string caption(40, u'c');
    Variant value(std::string(40, 'v'));
    if (handOver) {
      // After a move the locals hold unspecified contents, so only the copying branch looks at
      // them again.
      SetStrProp(*s, prop("Code"), std::move(code));
      SetStrProp(*s, prop("Title"), std::move(title));
      SetWideStrProp(*s, prop("Caption"), std::move(caption));
      SetVariantProp(*s, prop("Value"), std::move(value));
    } else {
      SetStrProp(*s, prop("Code"), code);
      SetStrProp(*s, prop("Title"), title);
      SetWideStrProp(*s, prop("Caption"), caption);
      SetVariantProp(*s, prop("Value"), value);
      EXPECT_EQ(code, "ABCDEFGHIJKLMN");
      EXPECT_EQ(title, std::string(40, 't'));
      EXPECT_EQ(caption, std::u16string(40, u'c'));
      EXPECT_EQ(value, Variant(std::string(40, 'v')));
    }
    EXPECT_EQ(s->Code, "ABCDEFGHIJ") << handOver;  // cut to the declared length either way
    EXPECT_EQ(s->Title, std::string(40, 't')) << handOver;
    EXPECT_EQ(s->Caption, std::u16string(40, u'c')) << handOver;
    EXPECT_EQ(s->Value, Variant(std::string(40, 'v'))) << handOver;
  }
}

TEST(TypInfo, RefusesMisuseOfDescriptors) {
  Owned<TSample> s = MakeOwned<TSample>();
  Owned<TSamplePart> part = MakeOwned<TSamplePart>();
  const ClassInfo& cls = TSample::StaticClass();
  // Wrong kind for the accessor.
  EXPECT_THROW(GetOrdProp(*s, *cls.FindProp("Title")), EPropertyError);
  // Accessors do not convert between kinds: the text "1" is not parsed into an integer property.
  EXPECT_THROW(SetStrProp(*s, *cls.FindProp("Number"), "1"), EPropertyError);
  // A 32-bit integer property is refused as well, although its value would fit in 64 bits.
  EXPECT_THROW(GetInt64Prop(*s, *cls.FindProp("Number")), EPropertyError);
  Variant v;
  EXPECT_THROW(GetVariantProp(*s, *cls.FindProp("Title"), v), EPropertyError);
  // Read-only.
  EXPECT_THROW(SetObjectProp(*s, *cls.FindProp("Part"), nullptr), EPropertyError);
  // An object that is not of the property's class is never assigned.
  EXPECT_THROW(SetObjectProp(*s, *cls.FindProp("Link"), part.get()), EPropertyError);
  // The refused assignment left the member as it was, null in a new object.
  EXPECT_EQ(s->Link, nullptr);
  // A property of another class.
  EXPECT_THROW(GetOrdProp(*part, *cls.FindProp("Number")), EPropertyError);
  // An unknown name is no error here but gives null, which callers must test before using the
  // result.
  EXPECT_EQ(GetPropInfo(*s, "NoSuchProperty"), nullptr);
}

// The setters for an instance already checked set what the plain ones set
// and still refuse a wrong kind; the plain ones refuse an instance of another
// class for every kind.
TEST(TypInfo, SettersForACheckedInstance) {
  Owned<TSample> s = MakeOwned<TSample>();
  Owned<TSamplePart> part = MakeOwned<TSamplePart>();
  auto prop = [&](const char* name) -> const PropInfo& { return *GetPropInfo(*s, name); };
  // The descriptor was looked up on this same object, which meets the condition the tag stands
  // for. The property's kind is still checked, as the refusals below show.
  SetOrdProp(InstanceChecked, *s, prop("Number"), -7);
  SetInt64Prop(InstanceChecked, *s, prop("Big"), INT64_MIN);
  SetFloatProp(InstanceChecked, *s, prop("Ratio"), 0.1);
  SetStrProp(InstanceChecked, *s, prop("Code"), "ABCDEFGHIJKLMN");
  SetWideStrProp(InstanceChecked, *s, prop("Caption"), u"\u0416x");
  SetVariantProp(InstanceChecked, *s, prop("Value"), Variant(u"wide"));
  EXPECT_EQ(s->FNumber, -7);
  EXPECT_EQ(s->Big, INT64_MIN);
  EXPECT_EQ(s->Ratio, 0.1f);
  EXPECT_EQ(s->Code, "ABCDEFGHIJ");
  EXPECT_EQ(s->Caption, u"\u0416x");
  EXPECT_EQ(s->Value, Variant(u"wide"));
  EXPECT_THROW(SetStrProp(InstanceChecked, *s, prop("Number"), "1"), EPropertyError);
  EXPECT_THROW(SetOrdProp(InstanceChecked, *s, prop("Title"), 1), EPropertyError);
  EXPECT_THROW(SetFloatProp(InstanceChecked, *s, prop("Number"), 1), EPropertyError);

  // From here on each descriptor suits its setter's kind, so the object's class is the only reason
  // left to refuse.
  EXPECT_THROW(SetOrdProp(*part, prop("Number"), 1), EPropertyError);
  EXPECT_THROW(SetInt64Prop(*part, prop("Big"), 1), EPropertyError);
  EXPECT_THROW(SetFloatProp(*part, prop("Ratio"), 1), EPropertyError);
  EXPECT_THROW(SetStrProp(*part, prop("Code"), "x"), EPropertyError);
  EXPECT_THROW(SetWideStrProp(*part, prop("Caption"), u"x"), EPropertyError);
  EXPECT_THROW(SetVariantProp(*part, prop("Value"), Variant(1)), EPropertyError);
}

TEST(TypInfo, StoredSpecifiers) {
  Owned<TSample> s = MakeOwned<TSample>();
  const ClassInfo& cls = TSample::StaticClass();
  EXPECT_TRUE(IsStoredProp(*s, *cls.FindProp("Number")));
  // The answer is fixed in the descriptor and is the same for every instance.
  EXPECT_EQ(cls.FindProp("Hidden")->StoredKind, TStoredKind::Constant);
  EXPECT_FALSE(IsStoredProp(*s, *cls.FindProp("Hidden")));
  const PropInfo& note = *cls.FindProp("Note");
  EXPECT_EQ(note.StoredKind, TStoredKind::Method);
  EXPECT_FALSE(IsStoredProp(*s, note));
  // The answer comes from the instance at each call, so the same descriptor gives false before
  // this assignment and true after it.
  s->Note = "x";
  EXPECT_TRUE(IsStoredProp(*s, note));
}

TEST(TypInfo, EnumerationNames) {
  const TypeInfo& shade = testing::ShadeType();
  EXPECT_EQ(GetEnumName(shade, 1), "shGreen");
  // Valid ordinals are 0 to 2; one past the end and one before the start both give an empty name
  // instead of throwing.
  EXPECT_EQ(GetEnumName(shade, 3), "");
  EXPECT_EQ(GetEnumName(shade, -1), "");
  // 2 lies beyond the subrange's own maximum of 1 and still has a name.
  EXPECT_EQ(GetEnumName(testing::WarmShadeType(), 2), "shBlue");  // names of the whole enumeration
  EXPECT_EQ(GetEnumName(TypeInfo_Boolean(), 0), "False");
  // A type without names gives the number as decimal text.
  EXPECT_EQ(GetEnumName(TypeInfo_Integer(), -42), "-42");
  EXPECT_EQ(GetEnumValue(shade, "SHBLUE"), 2);
  // -1 means not found, and GetEnumName turns that value into an empty name.
  EXPECT_EQ(GetEnumValue(shade, "shPink"), -1);
}

TEST(ClassRegistry, FindsClassesInAnyCaseAndRefusesUnknownOnes) {
  RegisterClass(TSample::StaticClass());
  RegisterClass(TSample::StaticClass());  // again: nothing changes
  RegisterClass(TSampleDerived::StaticClass());
  EXPECT_EQ(GetClass("TSample"), &TSample::StaticClass());
  EXPECT_EQ(GetClass("tsAMPLEderived"), &TSampleDerived::StaticClass());
  // The whole name must match, not just a beginning. GetClass answers null for an unknown name,
  // whereas FindClass throws.
  EXPECT_EQ(GetClass("TSampl"), nullptr);
  try {
    FindClass("TNope");
    FAIL() << "no exception";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNope not found");
  }
  // The virtual constructor makes an object of the registered class.
  Owned<TObject> made(FindClass("TSAMPLEDERIVED").Create());
  // The object reports the name as declared, not in the spelling used for the lookup.
  EXPECT_STREQ(made->ClassName(), "TSampleDerived");
  EXPECT_NE(dynamic_cast<TSampleDerived*>(made.get()), nullptr);

  UnRegisterClass(TSampleDerived::StaticClass());
  EXPECT_EQ(GetClass("TSampleDerived"), nullptr);
  UnRegisterClass(TSample::StaticClass());
}

// A different class may not take a registered name.
class TOtherSample : public TPersistent {
  // The macro declares StaticClass, which is defined by hand below.
  RTL_DESCRIBED_CLASS(TOtherSample)
};
// The description is built once, on the first call, and later calls return the same object. Its
// address can therefore serve as the identity of the class.
const ClassInfo& TOtherSample::StaticClass() {
  static const ClassInfo info = [] {
    ClassInfo ci;
    // Differs from TSample only in case, which is a clash because the registry ignores case.
    ci.Name = "tsample";
    ci.Parent = &TPersistent::StaticClass();
    ci.CppType = &typeid(TOtherSample);
    ci.Type.Kind = tkClass;
    // A function instead of a pointer, because calling StaticClass here directly would re-enter
    // the initialization of the static it is still building. The lambda puts that call off until
    // the type is asked for.
    ci.Type.ClassTypeOf = [] { return &TOtherSample::StaticClass(); };
    return ci;
  }();
  return info;
}

TEST(ClassRegistry, RefusesASecondClassOfTheSameName) {
  RegisterClass(TSample::StaticClass());
  // Registering the same description again is harmless, but a different one under a taken name
  // throws and the first stays registered.
  EXPECT_THROW(RegisterClass(TOtherSample::StaticClass()), EFilerError);
  EXPECT_EQ(GetClass("TSample"), &TSample::StaticClass());
  // Removal goes by the class itself and not by its name; a match by name would have removed
  // TSample here.
  UnRegisterClass(TOtherSample::StaticClass());  // not the registered one: no effect
  EXPECT_EQ(GetClass("TSample"), &TSample::StaticClass());
  UnRegisterClass(TSample::StaticClass());
}

}  // namespace
}  // namespace rtl
