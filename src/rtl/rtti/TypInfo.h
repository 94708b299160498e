// Run-time type information of published properties.
//
// Every class that publishes properties describes itself once with a
// ClassInfo: its name as streamed, its parent, its published properties in
// property-index order (inherited ones first, then its own in declaration
// order) and the factories of its virtual constructors. A PropInfo carries the
// name, the type, a getter, an optional setter and the stored specifier; a
// TypeInfo carries the kind in the platform's numbering with what that kind
// needs (ordinal range and sign, enumeration names, float type, short-string
// length, class). The serialiser, the property copy and comparison and the
// class registry work only through these descriptors.
//
// Values travel through the typed accessors below, one representation per
// kind: ordinals (integer, char, enumeration, set, wide char) as int32_t,
// Int64 as int64_t, floats as double, short and long strings as std::string,
// wide strings as std::u16string, objects as TObject*, variants as Variant,
// methods as TMethod; arrays, records, interfaces and dynamic arrays are held
// as their own C++ type and reached only through GetPropValue/SetPropValue.
// Each descriptor keeps the C++ type it describes, so an object of a subclass
// that did not describe itself is recognised (CheckDescribed). Descriptors are
// built with ClassBuilder (ClassBuilder.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/rtti/Object.h"

namespace rtl {

class Variant;
class TComponent;

// A property of a wrong kind for the accessor used, or one without the
// getter or setter asked for.
RTL_DECLARE_EXCEPTION(EPropertyError, Exception);

// The platform's numbering of type kinds.
enum TTypeKind : uint8_t {
  tkUnknown = 0,
  tkInteger = 1,
  tkChar = 2,
  tkEnumeration = 3,
  tkFloat = 4,
  tkString = 5,  // short string
  tkSet = 6,
  tkClass = 7,
  tkMethod = 8,
  tkWChar = 9,
  tkLString = 10,
  tkWString = 11,
  tkVariant = 12,
  tkArray = 13,
  tkRecord = 14,
  tkInterface = 15,
  tkInt64 = 16,
  tkDynArray = 17,
};

// The kinds that are declared and described but have no typed accessor of
// their own: arrays, records, interfaces and dynamic arrays. The serialiser
// skips them; GetPropValue/SetPropValue reach their values.
constexpr bool IsOpaqueKind(TTypeKind kind) noexcept {
  return kind == tkArray || kind == tkRecord || kind == tkInterface || kind == tkDynArray;
}

enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// A method value: the routine and the object it is bound to. Published
// methods of a class are named in its ClassInfo, so a method value can be
// written by name and found again by name.
struct TMethod {
  const void* Code = nullptr;
  TObject* Data = nullptr;
  bool Assigned() const noexcept { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

struct TypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string Name;
  // Ordinal kinds (integer, char, enumeration, wide char) and Int64.
  TOrdType OrdType = otSLong;
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
  // Enumerations: the whole enumeration of a subrange (nullptr: the type is
  // its own base) and, on the base type, the names of all its values.
  const TypeInfo* BaseType = nullptr;
  std::vector<std::string> EnumNames;
  // Sets: the element type.
  const TypeInfo* CompType = nullptr;
  // Floats.
  TFloatType FloatType = ftDouble;
  // Short strings: the declared maximum length.
  uint8_t MaxLength = 255;
  // Classes. Resolved on use, so a class can publish a property of its own type.
  const ClassInfo* (*ClassTypeOf)() = nullptr;

  const ClassInfo* ClassType() const { return ClassTypeOf ? ClassTypeOf() : nullptr; }
  const TypeInfo& Base() const noexcept { return BaseType ? *BaseType : *this; }
  // True for the kinds whose value is an ordinal of at most 32 bits.
  bool IsOrdinal() const noexcept;
  // Lower-bound signedness of an ordinal type.
  bool IsSigned() const noexcept { return MinValue < 0; }
};

// Built-in types. TDateTime is a double-precision float of its own identity:
// "is the type exactly TDateTime" is `&prop.PropType() == &TypeInfo_TDateTime()`.
const TypeInfo& TypeInfo_Integer();    // int32_t
const TypeInfo& TypeInfo_Cardinal();   // uint32_t
const TypeInfo& TypeInfo_ShortInt();   // int8_t
const TypeInfo& TypeInfo_Byte();       // uint8_t
const TypeInfo& TypeInfo_SmallInt();   // int16_t
const TypeInfo& TypeInfo_Word();       // uint16_t
const TypeInfo& TypeInfo_Int64();
const TypeInfo& TypeInfo_Boolean();    // enumeration False, True
const TypeInfo& TypeInfo_Char();
const TypeInfo& TypeInfo_WideChar();
const TypeInfo& TypeInfo_Single();
const TypeInfo& TypeInfo_Double();
const TypeInfo& TypeInfo_Extended();
const TypeInfo& TypeInfo_Currency();
const TypeInfo& TypeInfo_Comp();
const TypeInfo& TypeInfo_TDateTime();
const TypeInfo& TypeInfo_TDate();
const TypeInfo& TypeInfo_ShortString();  // String[255]
const TypeInfo& TypeInfo_AnsiString();
const TypeInfo& TypeInfo_WideString();
const TypeInfo& TypeInfo_Variant();
const TypeInfo& TypeInfo_TNotifyEvent();

// Makers of user types; the caller keeps the result alive (a function-local
// static) for as long as descriptors refer to it.
TypeInfo MakeEnumType(std::string name, std::vector<std::string> names);
TypeInfo MakeEnumSubrange(std::string name, const TypeInfo& base, int32_t minValue, int32_t maxValue);
TypeInfo MakeSetType(std::string name, const TypeInfo& elementType);
TypeInfo MakeIntegerType(std::string name, TOrdType ordType, int64_t minValue, int64_t maxValue);
TypeInfo MakeShortStringType(std::string name, uint8_t maxLength);
TypeInfo MakeFloatType(std::string name, TFloatType floatType);
TypeInfo MakeMethodType(std::string name);
TypeInfo MakeKindType(std::string name, TTypeKind kind);  // array, record, interface, ...

enum class TStoredKind : uint8_t { Constant, Method, Field };

struct PropInfo {
  std::string Name;
  // Position in the class's property list (property-index order).
  int32_t Index = 0;
  // The class that declared it, resolved on use.
  const ClassInfo* (*OwnerOf)() = nullptr;
  // The type: given directly, or resolved on use (class types, so that a class
  // can publish a property of its own type).
  const TypeInfo* Type = nullptr;
  const TypeInfo* (*TypeOf)() = nullptr;
  // Getter: writes the value, in the kind's representation, to `out`.
  std::function<void(const TObject&, void* out)> Get;
  // Setter: reads the value from `in`; empty for a read-only property.
  std::function<void(TObject&, const void* in)> Set;
  // The same setter taking the value over (it may move from `in`), for the
  // kinds whose values own memory (strings, variants); empty otherwise.
  std::function<void(TObject&, void* in)> Take;
  // True when setting only stores into a data member: no code of the class runs.
  bool SetsField = false;
  // The C++ type of the value Get writes and Set reads (the kind's
  // representation, or the value type itself for the opaque kinds).
  const std::type_info* ValueType = nullptr;
  TStoredKind StoredKind = TStoredKind::Constant;
  bool StoredConstant = true;
  std::function<bool(const TObject&)> StoredBy;  // method or field specifier

  const TypeInfo& PropType() const { return Type ? *Type : *TypeOf(); }
  const ClassInfo& Owner() const { return *OwnerOf(); }
  TTypeKind Kind() const { return PropType().Kind; }
  bool HasGetter() const noexcept { return static_cast<bool>(Get); }
  bool HasSetter() const noexcept { return static_cast<bool>(Set); }
};

// A published method: its name and the routine's identity.
struct MethodEntry {
  std::string Name;
  const void* Code = nullptr;
};

struct ClassInfo {
  std::string Name;
  const ClassInfo* Parent = nullptr;
  // All published properties, inherited ones first (a redeclared property
  // keeps its inherited slot), then the class's own in declaration order.
  std::vector<const PropInfo*> Props;
  std::vector<std::unique_ptr<PropInfo>> OwnProps;
  std::vector<MethodEntry> Methods;
  TypeInfo Type;  // tkClass, resolving to this class
  // The C++ type the descriptor describes (set by ClassBuilder). An object
  // whose dynamic type is not this one belongs to a subclass that did not
  // describe itself and would report this class's name and properties.
  const std::type_info* CppType = nullptr;
  // Virtual constructors; empty where the class offers none.
  std::function<TObject*()> Create;
  std::function<TObject*(int32_t)> CreateWithID;
  std::function<TObject*(TComponent*)> CreateComponent;
  // The classes of the class's own published fields (the components a
  // component class declares it holds), resolved on use; inherited ones are
  // found through the parent.
  std::vector<const ClassInfo* (*)()> FieldClasses;

  ClassInfo() = default;
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;
  ClassInfo(ClassInfo&&) = default;

  bool InheritsFrom(const ClassInfo& ancestor) const noexcept;
  // Case-insensitive (ASCII) lookup of a published property; nullptr when none.
  const PropInfo* FindProp(std::string_view name) const;
  // The published name of a method of this class or an ancestor; "" when none.
  std::string MethodName(const void* code) const;
  // The routine published under `name` (case-insensitive); nullptr when none.
  const void* MethodAddress(std::string_view name) const;
};

// Declares the descriptor plumbing of a described class. The descriptor is
// defined by `const rtl::ClassInfo& Name::StaticClass()`, which builds it once
// with ClassBuilder on first use.
#define RTL_DESCRIBED_CLASS(Cls)                                                    \
public:                                                                             \
  static const ::rtl::ClassInfo& StaticClass();                                     \
  const ::rtl::ClassInfo& ClassType() const noexcept override { return StaticClass(); } \
  const char* ClassName() const noexcept override { return StaticClass().Name.c_str(); }

// The class named `name` (ASCII case ignored) among the classes of the
// published fields `cls` declares itself; nullptr when none.
const ClassInfo* GetFieldClass(const ClassInfo& cls, std::string_view name);

// True when the object's dynamic C++ type is the one its descriptor
// describes, so that its class name and published properties are its own.
bool IsDescribed(const TObject& instance) noexcept;
// Raises EClassNotFound "Class <C++ type> is not described (it reports <class
// name>)" for an object of a subclass that did not describe itself. The
// serialiser calls it for every object it writes or creates.
void CheckDescribed(const TObject& instance);
// The C++ name of a type, readable where the compiler can tell it.
std::string CppTypeName(const std::type_info& type);

// ASCII case-insensitive equality, the rule for class and property names.
bool SameTextAscii(std::string_view a, std::string_view b) noexcept;

// ---- Property access ---------------------------------------------------------
// Properties of the wrong kind, a missing getter or setter, or an instance that
// is not of the property's class raise EPropertyError.

const PropInfo* GetPropInfo(const ClassInfo& cls, std::string_view name);
const PropInfo* GetPropInfo(const TObject& instance, std::string_view name);

int32_t GetOrdProp(const TObject& instance, const PropInfo& prop);
void SetOrdProp(TObject& instance, const PropInfo& prop, int32_t value);
int64_t GetInt64Prop(const TObject& instance, const PropInfo& prop);
void SetInt64Prop(TObject& instance, const PropInfo& prop, int64_t value);
double GetFloatProp(const TObject& instance, const PropInfo& prop);
// A Single is rounded to single precision, a Currency to 1/10000 and a Comp to
// a whole number (ERangeError beyond their range; FloatTypes.h).
void SetFloatProp(TObject& instance, const PropInfo& prop, double value);
// Short and long strings. A short string is cut to its declared length when set.
std::string GetStrProp(const TObject& instance, const PropInfo& prop);
void SetStrProp(TObject& instance, const PropInfo& prop, const std::string& value);
// The same, moving the text into the property where its setter allows.
void SetStrProp(TObject& instance, const PropInfo& prop, std::string&& value);
std::u16string GetWideStrProp(const TObject& instance, const PropInfo& prop);
void SetWideStrProp(TObject& instance, const PropInfo& prop, const std::u16string& value);
void SetWideStrProp(TObject& instance, const PropInfo& prop, std::u16string&& value);
TObject* GetObjectProp(const TObject& instance, const PropInfo& prop);
// Refuses (EPropertyError) an object that is not of the property's class.
void SetObjectProp(TObject& instance, const PropInfo& prop, TObject* value);
void GetVariantProp(const TObject& instance, const PropInfo& prop, Variant& out);
void SetVariantProp(TObject& instance, const PropInfo& prop, const Variant& value);
void SetVariantProp(TObject& instance, const PropInfo& prop, Variant&& value);
TMethod GetMethodProp(const TObject& instance, const PropInfo& prop);
void SetMethodProp(TObject& instance, const PropInfo& prop, const TMethod& value);
// The same setters for a caller that has made sure, once for many values,
// that the instance's class has the property (its descriptor was found on the
// instance's own class, or InheritsFrom(prop.Owner()) held): the instance is
// not checked again. The kind, the setter and what is done to the value
// (cut, rounding) are as above.
struct TInstanceChecked {};
inline constexpr TInstanceChecked InstanceChecked{};
void SetOrdProp(TInstanceChecked, TObject& instance, const PropInfo& prop, int32_t value);
void SetInt64Prop(TInstanceChecked, TObject& instance, const PropInfo& prop, int64_t value);
void SetFloatProp(TInstanceChecked, TObject& instance, const PropInfo& prop, double value);
void SetStrProp(TInstanceChecked, TObject& instance, const PropInfo& prop, std::string&& value);
void SetWideStrProp(TInstanceChecked, TObject& instance, const PropInfo& prop, std::u16string&& value);
void SetVariantProp(TInstanceChecked, TObject& instance, const PropInfo& prop, Variant&& value);
// Any kind, by the value's C++ representation (int32_t for ordinals, the
// declared type itself for arrays, records, interfaces and dynamic arrays):
// EPropertyError when V is not the property's representation.
void GetPropRaw(const TObject& instance, const PropInfo& prop, const std::type_info& as, void* out);
void SetPropRaw(TObject& instance, const PropInfo& prop, const std::type_info& as, const void* in);
template <class V>
V GetPropValue(const TObject& instance, const PropInfo& prop) {
  V value{};
  GetPropRaw(instance, prop, typeid(V), &value);
  return value;
}
template <class V>
void SetPropValue(TObject& instance, const PropInfo& prop, const V& value) {
  SetPropRaw(instance, prop, typeid(V), &value);
}
// The stored specifier evaluated for the instance.
bool IsStoredProp(const TObject& instance, const PropInfo& prop);

// Name of an ordinal value: the decimal text for an integer type, the
// enumeration's name otherwise; "" for a value outside the names.
std::string GetEnumName(const TypeInfo& type, int32_t value);
// The value of an enumeration name (case-insensitive), -1 when none.
int32_t GetEnumValue(const TypeInfo& type, std::string_view name);

}  // namespace rtl
