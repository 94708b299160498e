/*
 * Holds the run-time descriptions of types and classes and reads or writes properties of objects
 * through them. A typed accessor first checks that the property's kind suits it, then passes a
 * pointer to a local or caller's value to Read, Write or Take, which check the instance and call
 * the property's own getter or setter. The pointer is untyped, so the kind check is what keeps
 * both sides agreed on the C++ type behind it. Failed checks end in an EPropertyError naming the
 * property. Type descriptions refer to each other by address and so must stay in place while in
 * use.
 */
#include "rtl/rtti/TypInfo.h"

#include <cstdlib>
#include <limits>
#include <memory>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define RTL_HAVE_CXXABI 1
#endif

#include "rtl/StrUtils.h"
#include "rtl/rtti/FloatTypes.h"

namespace rtl {

namespace {

// Shared start of the ordinal-style descriptions; callers add what is special to them, such as
// enumeration names or a set's element type.
TypeInfo Ordinal(TTypeKind kind, std::string name, TOrdType ord, int64_t lo, int64_t hi) {
  TypeInfo t;
  t.Kind = kind;
  t.Name = std::move(name);
  t.OrdType = ord;
  t.MinValue = lo;
  t.MaxValue = hi;
  return t;
}

[[noreturn]] void Refuse(const PropInfo& prop, const char* why) {
  throw EPropertyError("Property " + prop.Name + ": " + why);
}

// A getter or setter works on the class that declares the property, so an instance of an unrelated
// class must be stopped before the call. OwnerOf is tested first, so a property without an owner
// is refused rather than asked for one.
void CheckInstance(const TObject& instance, const PropInfo& prop) {
  if (!prop.OwnerOf || !instance.InheritsFrom(prop.Owner())) {
    Refuse(prop, "not a property of the instance's class");
  }
}

// out must point to the C++ type that goes with the property's kind: int32_t for ordinals, double
// for every float type, std::string for the narrow strings. The caller's kind check ensures this.
void Read(const TObject& instance, const PropInfo& prop, void* out) {
  CheckInstance(instance, prop);
  if (!prop.Get) Refuse(prop, "no getter");
  prop.Get(instance, out);
}

// Pass instanceChecked as true only when this instance has already been found to belong to the
// property's owner; the class test is then skipped. The test for a missing setter is made in
// either case.
void Write(TObject& instance, const PropInfo& prop, const void* in, bool instanceChecked = false) {
  if (!instanceChecked) CheckInstance(instance, prop);
  if (!prop.Set) Refuse(prop, "read-only");
  prop.Set(instance, in);
}

// As Write, handing the value over where the setter can take it.
void Take(TObject& instance, const PropInfo& prop, void* in, bool instanceChecked = false) {
  if (!instanceChecked) CheckInstance(instance, prop);
  if (!prop.Set) Refuse(prop, "read-only");
  // Take is optional. Without it the ordinary setter receives the same pointer, so callers need
  // not know which one exists. They should not use the value afterwards, as it may have been moved
  // from.
  if (prop.Take) {
    prop.Take(instance, in);
  } else {
    prop.Set(instance, in);
  }
}

void CheckKind(const PropInfo& prop, bool ok) {
  if (!ok) Refuse(prop, "wrong kind for this accessor");
}

}  // namespace

bool SameTextAscii(std::string_view a, std::string_view b) noexcept { return SameText(a, b); }

// These are the kinds whose values travel as int32_t through GetOrdProp and SetOrdProp. tkInt64 is
// left out because it has 64-bit accessors of its own.
bool TypeInfo::IsOrdinal() const noexcept {
  switch (Kind) {
    case tkInteger:
    case tkChar:
    case tkEnumeration:
    case tkSet:
    case tkWChar:
      return true;
    default:
      return false;
  }
}

// ---- Built-in types -----------------------------------------------------------

#define RTL_BUILTIN_TYPE(Fn, expr) \
  const TypeInfo& Fn() {           \
    static const TypeInfo t = expr; \
    return t;                      \
  }

// Each function builds its description on the first call and returns the same object from then on,
// so the address can be kept and compared. Being local statics, they can also be used while other
// statics are initialised, whatever the order.
RTL_BUILTIN_TYPE(TypeInfo_Integer, Ordinal(tkInteger, "Integer", otSLong, INT32_MIN, INT32_MAX))
RTL_BUILTIN_TYPE(TypeInfo_Cardinal, Ordinal(tkInteger, "Cardinal", otULong, 0, UINT32_MAX))
RTL_BUILTIN_TYPE(TypeInfo_ShortInt, Ordinal(tkInteger, "ShortInt", otSByte, INT8_MIN, INT8_MAX))
RTL_BUILTIN_TYPE(TypeInfo_Byte, Ordinal(tkInteger, "Byte", otUByte, 0, UINT8_MAX))
RTL_BUILTIN_TYPE(TypeInfo_SmallInt, Ordinal(tkInteger, "SmallInt", otSWord, INT16_MIN, INT16_MAX))
RTL_BUILTIN_TYPE(TypeInfo_Word, Ordinal(tkInteger, "Word", otUWord, 0, UINT16_MAX))
RTL_BUILTIN_TYPE(TypeInfo_Int64, Ordinal(tkInt64, "Int64", otSLong, INT64_MIN, INT64_MAX))
RTL_BUILTIN_TYPE(TypeInfo_Boolean, MakeEnumType("Boolean", {"False", "True"}))
RTL_BUILTIN_TYPE(TypeInfo_Char, Ordinal(tkChar, "Char", otUByte, 0, 255))
RTL_BUILTIN_TYPE(TypeInfo_WideChar, Ordinal(tkWChar, "WideChar", otUWord, 0, 65535))
RTL_BUILTIN_TYPE(TypeInfo_Single, MakeFloatType("Single", ftSingle))
RTL_BUILTIN_TYPE(TypeInfo_Double, MakeFloatType("Double", ftDouble))
RTL_BUILTIN_TYPE(TypeInfo_Extended, MakeFloatType("Extended", ftExtended))
RTL_BUILTIN_TYPE(TypeInfo_Currency, MakeFloatType("Currency", ftCurr))
RTL_BUILTIN_TYPE(TypeInfo_Comp, MakeFloatType("Comp", ftComp))
RTL_BUILTIN_TYPE(TypeInfo_TDateTime, MakeFloatType("TDateTime", ftDouble))
RTL_BUILTIN_TYPE(TypeInfo_TDate, MakeFloatType("TDate", ftDouble))
RTL_BUILTIN_TYPE(TypeInfo_ShortString, MakeShortStringType("ShortString", 255))
RTL_BUILTIN_TYPE(TypeInfo_AnsiString, MakeKindType("AnsiString", tkLString))
RTL_BUILTIN_TYPE(TypeInfo_WideString, MakeKindType("WideString", tkWString))
RTL_BUILTIN_TYPE(TypeInfo_Variant, MakeKindType("Variant", tkVariant))
RTL_BUILTIN_TYPE(TypeInfo_TNotifyEvent, MakeMethodType("TNotifyEvent"))

#undef RTL_BUILTIN_TYPE

TypeInfo MakeEnumType(std::string name, std::vector<std::string> names) {
  // Values run from 0 to the last name's position: three names give 0 to 2. Up to 256 names fit an
  // unsigned byte, as the highest value is then 255; the 257th name moves the type to a word.
  const int64_t hi = static_cast<int64_t>(names.size()) - 1;
  TypeInfo t = Ordinal(tkEnumeration, std::move(name),
                       names.size() <= 256 ? otUByte : (names.size() <= 65536 ? otUWord : otULong), 0, hi);
  t.EnumNames = std::move(names);
  return t;
}

// The names are not copied: name lookups go through the base, so values keep the base's numbering.
// For a base of A, B, C and a range of 1 to 2, value 1 is still B.
TypeInfo MakeEnumSubrange(std::string name, const TypeInfo& base, int32_t minValue, int32_t maxValue) {
  TypeInfo t = Ordinal(tkEnumeration, std::move(name), base.Base().OrdType, minValue, maxValue);
  // Only the address is kept, so the base description must outlive this one.
  t.BaseType = &base.Base();
  return t;
}

TypeInfo MakeSetType(std::string name, const TypeInfo& elementType) {
  TypeInfo t = Ordinal(tkSet, std::move(name), otULong, 0, 0);
  // Stores the address of elementType, so a temporary must not be passed.
  t.CompType = &elementType;
  return t;
}

TypeInfo MakeIntegerType(std::string name, TOrdType ordType, int64_t minValue, int64_t maxValue) {
  return Ordinal(tkInteger, std::move(name), ordType, minValue, maxValue);
}

// The length is a uint8_t, so 255 is the longest possible; the string setters cut longer values to
// it.
TypeInfo MakeShortStringType(std::string name, uint8_t maxLength) {
  TypeInfo t = MakeKindType(std::move(name), tkString);
  t.MaxLength = maxLength;
  return t;
}

// Values of every float type are passed as double; FloatType only decides how SetFloat rounds them
// before storing.
TypeInfo MakeFloatType(std::string name, TFloatType floatType) {
  TypeInfo t = MakeKindType(std::move(name), tkFloat);
  t.FloatType = floatType;
  return t;
}

TypeInfo MakeMethodType(std::string name) { return MakeKindType(std::move(name), tkMethod); }

TypeInfo MakeKindType(std::string name, TTypeKind kind) {
  TypeInfo t;
  t.Kind = kind;
  t.Name = std::move(name);
  return t;
}

// ---- Classes ---------------------------------------------------------------------

const ClassInfo& TObject::StaticClass() {
  // Built once by a lambda, because the fields need several statements. ClassTypeOf is a function
  // rather than a pointer, so StaticClass is called again only after this initialisation is done.
  static const ClassInfo info = [] {
    ClassInfo ci;
    ci.Name = "TObject";
    ci.Type.Kind = tkClass;
    ci.Type.Name = ci.Name;
    ci.Type.ClassTypeOf = [] { return &TObject::StaticClass(); };
    ci.CppType = &typeid(TObject);
    ci.Create = [] { return new TObject(); };
    return ci;
  }();
  return info;
}

bool TObject::InheritsFrom(const ClassInfo& ancestor) const noexcept {
  return ClassType().InheritsFrom(ancestor);
}

// A C++ class derived from a described one but without its own description reports its ancestor's
// ClassInfo. Comparing the recorded C++ type with the object's real type reveals that; a
// description with no C++ type also gives false.
bool IsDescribed(const TObject& instance) noexcept {
  const std::type_info* described = instance.ClassType().CppType;
  return described && *described == typeid(instance);
}

void CheckDescribed(const TObject& instance) {
  if (IsDescribed(instance)) return;
  throw EClassNotFound("Class " + CppTypeName(typeid(instance)) + " is not described (it reports " +
                       instance.ClassType().Name + ")");
}

std::string CppTypeName(const std::type_info& type) {
#ifdef RTL_HAVE_CXXABI
  int status = 0;
  // __cxa_demangle returns memory from malloc, so the pointer is released with free, not delete.
  // If demangling fails, the raw type name is returned below.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  if (status == 0 && readable) return readable.get();
#endif
  return type.name();
}

// Walks from this class up through Parent and compares addresses, not names. A class counts as
// inheriting from itself, and each class must have just one ClassInfo for this to work.
bool ClassInfo::InheritsFrom(const ClassInfo& ancestor) const noexcept {
  for (const ClassInfo* c = this; c; c = c->Parent) {
    if (c == &ancestor) return true;
  }
  return false;
}

// Linear search without regard to ASCII case. The first match wins, so the order of Props matters
// if a name occurs twice.
const PropInfo* ClassInfo::FindProp(std::string_view name) const {
  for (const PropInfo* p : Props) {
    if (SameTextAscii(p->Name, name)) return p;
  }
  return nullptr;
}

std::string ClassInfo::MethodName(const void* code) const {
  // Null means no method, so it returns early and cannot match an entry whose Code is null.
  if (!code) return {};
  for (const MethodEntry& m : Methods) {
    if (m.Code == code) return m.Name;
  }
  return {};
}

// The reverse of MethodName: ignores ASCII case in the name and returns null when there is no
// match.
const void* ClassInfo::MethodAddress(std::string_view name) const {
  for (const MethodEntry& m : Methods) {
    if (SameTextAscii(m.Name, name)) return m.Code;
  }
  return nullptr;
}

// ---- Property access ---------------------------------------------------------------

const PropInfo* GetPropInfo(const ClassInfo& cls, std::string_view name) { return cls.FindProp(name); }

const ClassInfo* GetFieldClass(const ClassInfo& cls, std::string_view name) {
  for (const auto& classOf : cls.FieldClasses) {
    const ClassInfo* field = classOf();
    // An entry's function may return null; such entries are skipped.
    if (field && SameTextAscii(field->Name, name)) return field;
  }
  return nullptr;
}

const PropInfo* GetPropInfo(const TObject& instance, std::string_view name) {
  return instance.ClassType().FindProp(name);
}

// The getter fills an int32_t whatever the declared size of the type, so a Byte or Boolean
// property is read the same way as an Integer.
int32_t GetOrdProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.PropType().IsOrdinal());
  int32_t v = 0;
  Read(instance, prop, &v);
  return v;
}

// The value goes to the setter as given; it is not compared with MinValue or MaxValue here.
void SetOrdProp(TObject& instance, const PropInfo& prop, int32_t value) {
  CheckKind(prop, prop.PropType().IsOrdinal());
  Write(instance, prop, &value);
}

// The TInstanceChecked tag selects the variant for callers that have already matched the instance
// with the property's class. The kind is still checked, because the int32_t pointer depends on it.
void SetOrdProp(TInstanceChecked, TObject& instance, const PropInfo& prop, int32_t value) {
  CheckKind(prop, prop.PropType().IsOrdinal());
  Write(instance, prop, &value, true);
}

int64_t GetInt64Prop(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.Kind() == tkInt64);
  int64_t v = 0;
  Read(instance, prop, &v);
  return v;
}

void SetInt64Prop(TObject& instance, const PropInfo& prop, int64_t value) {
  CheckKind(prop, prop.Kind() == tkInt64);
  Write(instance, prop, &value);
}

void SetInt64Prop(TInstanceChecked, TObject& instance, const PropInfo& prop, int64_t value) {
  CheckKind(prop, prop.Kind() == tkInt64);
  Write(instance, prop, &value, true);
}

double GetFloatProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.Kind() == tkFloat);
  double v = 0;
  Read(instance, prop, &v);
  return v;
}

namespace {

// Brings the value to the precision of the declared type before the setter sees it. For a Single,
// 0.1 becomes about 0.100000001490116, the nearest float; Double and Extended values pass
// unchanged.
void SetFloat(TObject& instance, const PropInfo& prop, double value, bool instanceChecked) {
  CheckKind(prop, prop.Kind() == tkFloat);
  switch (prop.PropType().FloatType) {
    case ftSingle:
      value = static_cast<double>(static_cast<float>(value));
      break;
    case ftCurr:
      value = RoundCurrency(value);
      break;
    case ftComp:
      value = RoundComp(value);
      break;
    default:
      break;
  }
  Write(instance, prop, &value, instanceChecked);
}

void SetStr(TObject& instance, const PropInfo& prop, std::string&& value, bool instanceChecked) {
  const TTypeKind kind = prop.Kind();
  CheckKind(prop, kind == tkString || kind == tkLString);
  // Only the short string kind has a limit: with MaxLength 10, a value of 12 bytes keeps its first
  // 10. The length counts bytes, not characters. The cut is made in place, which is possible
  // because the caller has given the string up.
  if (kind == tkString && value.size() > prop.PropType().MaxLength) value.resize(prop.PropType().MaxLength);
  Take(instance, prop, &value, instanceChecked);
}

}  // namespace

void SetFloatProp(TObject& instance, const PropInfo& prop, double value) { SetFloat(instance, prop, value, false); }

void SetFloatProp(TInstanceChecked, TObject& instance, const PropInfo& prop, double value) {
  SetFloat(instance, prop, value, true);
}

std::string GetStrProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.Kind() == tkString || prop.Kind() == tkLString);
  std::string v;
  Read(instance, prop, &v);
  return v;
}

void SetStrProp(TObject& instance, const PropInfo& prop, const std::string& value) {
  CheckKind(prop, prop.Kind() == tkString || prop.Kind() == tkLString);
  if (prop.Kind() == tkString && value.size() > prop.PropType().MaxLength) {
    // The caller's string is const, so the cut needs a copy; a value that fits is written without
    // one. The return keeps the full value from being written after it.
    const std::string cut = value.substr(0, prop.PropType().MaxLength);
    Write(instance, prop, &cut);
    return;
  }
  Write(instance, prop, &value);
}

void SetStrProp(TObject& instance, const PropInfo& prop, std::string&& value) {
  SetStr(instance, prop, std::move(value), false);
}

void SetStrProp(TInstanceChecked, TObject& instance, const PropInfo& prop, std::string&& value) {
  SetStr(instance, prop, std::move(value), true);
}

std::u16string GetWideStrProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.Kind() == tkWString);
  std::u16string v;
  Read(instance, prop, &v);
  return v;
}

void SetWideStrProp(TObject& instance, const PropInfo& prop, const std::u16string& value) {
  CheckKind(prop, prop.Kind() == tkWString);
  Write(instance, prop, &value);
}

// The rvalue overloads go through Take, so the buffer can be handed over instead of copied; the
// const overload has to use Write.
void SetWideStrProp(TObject& instance, const PropInfo& prop, std::u16string&& value) {
  CheckKind(prop, prop.Kind() == tkWString);
  Take(instance, prop, &value);
}

void SetWideStrProp(TInstanceChecked, TObject& instance, const PropInfo& prop, std::u16string&& value) {
  CheckKind(prop, prop.Kind() == tkWString);
  Take(instance, prop, &value, true);
}

// Starts from null, so a getter that leaves the output alone yields no object.
TObject* GetObjectProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.Kind() == tkClass);
  TObject* v = nullptr;
  Read(instance, prop, &v);
  return v;
}

void SetObjectProp(TObject& instance, const PropInfo& prop, TObject* value) {
  CheckKind(prop, prop.Kind() == tkClass);
  const ClassInfo* cls = prop.PropType().ClassType();
  // Null is accepted for any class, which is how a reference is cleared. A non-null object must be
  // of the property's class or a descendant, and is refused if the property's type names no class.
  if (value && (!cls || !value->InheritsFrom(*cls))) {
    Refuse(prop, "object of the wrong class");
  }
  Write(instance, prop, &value);
}

// Fills the caller's Variant directly instead of returning one.
void GetVariantProp(const TObject& instance, const PropInfo& prop, Variant& out) {
  CheckKind(prop, prop.Kind() == tkVariant);
  Read(instance, prop, &out);
}

void SetVariantProp(TObject& instance, const PropInfo& prop, const Variant& value) {
  CheckKind(prop, prop.Kind() == tkVariant);
  Write(instance, prop, &value);
}

void SetVariantProp(TObject& instance, const PropInfo& prop, Variant&& value) {
  CheckKind(prop, prop.Kind() == tkVariant);
  Take(instance, prop, &value);
}

void SetVariantProp(TInstanceChecked, TObject& instance, const PropInfo& prop, Variant&& value) {
  CheckKind(prop, prop.Kind() == tkVariant);
  Take(instance, prop, &value, true);
}

TMethod GetMethodProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, prop.Kind() == tkMethod);
  TMethod v;
  Read(instance, prop, &v);
  return v;
}

void SetMethodProp(TObject& instance, const PropInfo& prop, const TMethod& value) {
  CheckKind(prop, prop.Kind() == tkMethod);
  Write(instance, prop, &value);
}

// There is no kind check here. Instead the caller's C++ type must equal the recorded one exactly,
// since out is written as that type; a property with no recorded type is refused.
void GetPropRaw(const TObject& instance, const PropInfo& prop, const std::type_info& as, void* out) {
  if (!prop.ValueType || *prop.ValueType != as) Refuse(prop, "value of another C++ type");
  Read(instance, prop, out);
}

void SetPropRaw(TObject& instance, const PropInfo& prop, const std::type_info& as, const void* in) {
  if (!prop.ValueType || *prop.ValueType != as) Refuse(prop, "value of another C++ type");
  // What the typed setters do to a value (the class check, the cut of a short
  // string, the rounding of a float type) holds here too.
  switch (prop.Kind()) {
    // For these kinds, in must point to a TObject*, a double or a std::string, as the casts
    // assume. Each case returns, because the typed setter has already done the write.
    case tkClass:
      SetObjectProp(instance, prop, *static_cast<TObject* const*>(in));
      return;
    case tkFloat:
      SetFloatProp(instance, prop, *static_cast<const double*>(in));
      return;
    case tkString:
      SetStrProp(instance, prop, *static_cast<const std::string*>(in));
      return;
    default:
      // The remaining kinds need no adjustment, so the value goes straight to the setter.
      Write(instance, prop, in);
  }
}

bool IsStoredProp(const TObject& instance, const PropInfo& prop) {
  // A constant answer does not depend on the object, so it is given before the instance check.
  // Otherwise the property's own function decides, and without one the property counts as stored.
  if (prop.StoredKind == TStoredKind::Constant) return prop.StoredConstant;
  CheckInstance(instance, prop);
  return prop.StoredBy ? prop.StoredBy(instance) : true;
}

std::string GetEnumName(const TypeInfo& type, int32_t value) {
  // These kinds have no names, so the number itself is the text; a Char of 65 gives "65", not "A".
  if (type.Kind == tkInteger || type.Kind == tkChar || type.Kind == tkWChar || type.Kind == tkInt64) {
    return std::to_string(value);
  }
  const TypeInfo& base = type.Base();
  // A value outside the name list gives an empty string rather than an exception.
  if (value < 0 || static_cast<size_t>(value) >= base.EnumNames.size()) return {};
  return base.EnumNames[static_cast<size_t>(value)];
}

// The result is the name's position in the base enumeration, so for a subrange it may lie outside
// the subrange's own limits. An unknown name gives -1.
int32_t GetEnumValue(const TypeInfo& type, std::string_view name) {
  const TypeInfo& base = type.Base();
  for (size_t i = 0; i < base.EnumNames.size(); ++i) {
    const std::string& candidate = base.EnumNames[i];
    // Names of another length are passed over without comparing them.
    if (candidate.size() == name.size() && SameText(candidate, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace rtl
