// The builder with which a class describes itself.
//
//   const rtl::ClassInfo& TFoo::StaticClass() {
//     static const rtl::ClassInfo info = rtl::ClassBuilder<TFoo, TPersistent>("TFoo")
//         .Property("Count", &TFoo::GetCount, &TFoo::SetCount)
//         .Property("Kind", &TFoo::FKind, &TFoo::FKind, &KindType())
//         .Property("Note", &TFoo::FNote, &TFoo::FNote).Stored(false)
//         .Build();
//     return info;
//   }
//
// A getter or setter is a member function or a data member. The type of a
// property follows from the C++ type of its value (int32_t Integer, bool
// Boolean, double Double, std::string AnsiString, TBar* class TBar, ...);
// enumerations, sets, subranges, short strings and TDateTime name their
// TypeInfo explicitly. The default constructor of a concrete class becomes its
// virtual parameterless constructor (and, with a CreateWithID(int32_t) member,
// its constructor with an identity), and the constructor of a component class
// that takes the owner its constructor with an owner; other constructors are
// given explicitly.
#pragma once

#include <concepts>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "rtl/rtti/TypInfo.h"

namespace rtl {

class TComponent;

namespace detail {

// Representation and default type of a property value type. A value type the
// layer has no representation for (a record, a static or dynamic array, an
// interface) is held as itself and needs an explicit TypeInfo of one of those
// kinds; it is reached only through GetPropValue/SetPropValue.
template <class V>
struct PropTraits {
  using Rep = V;
  static constexpr bool IsClass = false;
  static constexpr bool IsOpaque = true;
  static const TypeInfo* DefaultType() { return nullptr; }
};

template <class V, class R, const TypeInfo& (*Type)()>
struct PropTraitsBase {
  using Rep = R;
  static constexpr bool IsClass = false;
  static constexpr bool IsOpaque = false;
  static const TypeInfo* DefaultType() { return &Type(); }
};

template <> struct PropTraits<int32_t> : PropTraitsBase<int32_t, int32_t, TypeInfo_Integer> {};
template <> struct PropTraits<uint32_t> : PropTraitsBase<uint32_t, int32_t, TypeInfo_Cardinal> {};
template <> struct PropTraits<int16_t> : PropTraitsBase<int16_t, int32_t, TypeInfo_SmallInt> {};
template <> struct PropTraits<uint16_t> : PropTraitsBase<uint16_t, int32_t, TypeInfo_Word> {};
template <> struct PropTraits<int8_t> : PropTraitsBase<int8_t, int32_t, TypeInfo_ShortInt> {};
template <> struct PropTraits<uint8_t> : PropTraitsBase<uint8_t, int32_t, TypeInfo_Byte> {};
template <> struct PropTraits<bool> : PropTraitsBase<bool, int32_t, TypeInfo_Boolean> {};
template <> struct PropTraits<char> : PropTraitsBase<char, int32_t, TypeInfo_Char> {};
template <> struct PropTraits<char16_t> : PropTraitsBase<char16_t, int32_t, TypeInfo_WideChar> {};
template <> struct PropTraits<int64_t> : PropTraitsBase<int64_t, int64_t, TypeInfo_Int64> {};
template <> struct PropTraits<double> : PropTraitsBase<double, double, TypeInfo_Double> {};
template <> struct PropTraits<float> : PropTraitsBase<float, double, TypeInfo_Single> {};
template <> struct PropTraits<std::string> : PropTraitsBase<std::string, std::string, TypeInfo_AnsiString> {};
template <> struct PropTraits<std::u16string>
    : PropTraitsBase<std::u16string, std::u16string, TypeInfo_WideString> {};
template <> struct PropTraits<Variant> : PropTraitsBase<Variant, Variant, TypeInfo_Variant> {};
template <> struct PropTraits<TMethod> : PropTraitsBase<TMethod, TMethod, TypeInfo_TNotifyEvent> {};

// Enumerations and sets held as C++ enums or plain bit masks: an ordinal whose
// TypeInfo is always given explicitly.
template <class V>
  requires std::is_enum_v<V>
struct PropTraits<V> {
  using Rep = int32_t;
  static constexpr bool IsClass = false;
  static constexpr bool IsOpaque = false;
  static const TypeInfo* DefaultType() { return nullptr; }
};

template <class C>
  requires std::derived_from<C, TObject>
struct PropTraits<C*> {
  using Rep = TObject*;
  static constexpr bool IsClass = true;
  static constexpr bool IsOpaque = false;
  static const TypeInfo* ClassTypeInfo() { return &C::StaticClass().Type; }
};

template <class Rep, class V>
Rep ToRep(const V& v) {
  if constexpr (std::is_same_v<Rep, V>) {
    return v;
  } else if constexpr (std::is_pointer_v<V>) {
    return static_cast<TObject*>(v);
  } else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) {
    return static_cast<Rep>(v);
  } else {
    return Rep(v);
  }
}

template <class V, class Rep>
V FromRep(const Rep& r) {
  if constexpr (std::is_same_v<Rep, V>) {
    return r;
  } else if constexpr (std::is_pointer_v<V>) {
    return static_cast<V>(r);  // the accessor checked the class before
  } else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) {
    return static_cast<V>(r);
  } else {
    return V(r);
  }
}

// The class that declares a member: `&T::ClassType` names T only when T
// declares it itself (RTL_DESCRIBED_CLASS), and its parent otherwise.
template <class M>
struct MemberClass;
template <class R, class C>
struct MemberClass<R C::*> {
  using type = C;
};

// The value type a getter yields for a `const T&`.
template <class T, class Get>
using GetterValue = std::remove_cvref_t<std::invoke_result_t<Get, const T&>>;

}  // namespace detail

template <class T, class Parent>
  requires std::derived_from<T, Parent>
class ClassBuilder {
public:
  explicit ClassBuilder(std::string name) {
    static_assert(std::is_same_v<typename detail::MemberClass<decltype(&T::ClassType)>::type, T>,
                  "a described class declares RTL_DESCRIBED_CLASS itself");
    FInfo.Name = std::move(name);
    FInfo.CppType = &typeid(T);
    FInfo.Parent = &Parent::StaticClass();
    FInfo.Props = FInfo.Parent->Props;
    FInfo.Methods = FInfo.Parent->Methods;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      FInfo.Create = [] { return static_cast<TObject*>(new T()); };
      // A class whose construction can take an identity (a keyed item): the
      // object is made, then CreateWithID gives it the identity.
      if constexpr (requires(T& t, int32_t id) { t.CreateWithID(id); }) {
        FInfo.CreateWithID = [](int32_t id) {
          Owned<T> made(new T());
          made->CreateWithID(id);
          return static_cast<TObject*>(made.release());
        };
      }
    }
    // A component class is made with its owner, through its own constructor.
    if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*> &&
                  !std::is_abstract_v<T>) {
      FInfo.CreateComponent = [](TComponent* owner) { return static_cast<TObject*>(new T(owner)); };
    }
  }

  // A published property. `type` names the TypeInfo where the C++ type does
  // not say it (enumerations, sets, subranges, short strings, TDateTime).
  template <class Get, class Set = std::nullptr_t>
  ClassBuilder& Property(std::string name, Get get, Set set = nullptr, const TypeInfo* type = nullptr) {
    using V = detail::GetterValue<T, Get>;
    using Traits = detail::PropTraits<V>;
    using Rep = typename Traits::Rep;
    auto prop = std::make_unique<PropInfo>();
    prop->Name = std::move(name);
    if (type) {
      prop->Type = type;
    } else if constexpr (Traits::IsClass) {
      prop->TypeOf = &Traits::ClassTypeInfo;
    } else {
      prop->Type = Traits::DefaultType();
      if (!prop->Type) throw std::logic_error("property " + prop->Name + " needs an explicit type");
    }
    if constexpr (Traits::IsOpaque) {
      // Only the kinds that no typed accessor reads may be held as themselves.
      if (!IsOpaqueKind(prop->PropType().Kind)) {
        throw std::logic_error("property " + prop->Name + " has no representation for its kind");
      }
    }
    prop->ValueType = &typeid(Rep);
    prop->Get = [get](const TObject& obj, void* out) {
      *static_cast<Rep*>(out) = detail::ToRep<Rep>(std::invoke(get, static_cast<const T&>(obj)));
    };
    if constexpr (!std::is_same_v<Set, std::nullptr_t>) {
      prop->Set = [set](TObject& obj, const void* in) {
        T& self = static_cast<T&>(obj);
        V value = detail::FromRep<V>(*static_cast<const Rep*>(in));
        if constexpr (std::is_member_object_pointer_v<Set>) {
          self.*set = std::move(value);
        } else {
          std::invoke(set, self, std::move(value));
        }
      };
      prop->SetsField = std::is_member_object_pointer_v<Set>;
      if constexpr (std::is_same_v<Rep, V> && !std::is_trivially_copyable_v<V>) {
        prop->Take = [set](TObject& obj, void* in) {
          T& self = static_cast<T&>(obj);
          if constexpr (std::is_member_object_pointer_v<Set>) {
            self.*set = std::move(*static_cast<V*>(in));
          } else {
            std::invoke(set, self, std::move(*static_cast<V*>(in)));
          }
        };
      }
    }
    FPending.push_back(std::move(prop));
    return *this;
  }

  // Stored specifier of the last property: a constant, a method or a field.
  ClassBuilder& Stored(bool value) {
    Last().StoredKind = TStoredKind::Constant;
    Last().StoredConstant = value;
    return *this;
  }
  template <class S>
    requires std::is_member_function_pointer_v<S> || std::is_member_object_pointer_v<S>
  ClassBuilder& Stored(S specifier) {
    Last().StoredKind =
        std::is_member_function_pointer_v<S> ? TStoredKind::Method : TStoredKind::Field;
    Last().StoredBy = [specifier](const TObject& obj) {
      return static_cast<bool>(std::invoke(specifier, static_cast<const T&>(obj)));
    };
    return *this;
  }

  // A published method, found by name when a method property is read or written.
  ClassBuilder& Method(std::string name, const void* code) {
    FInfo.Methods.push_back({std::move(name), code});
    return *this;
  }

  // The class of a published field (a component the class holds), which a
  // reader of the class's component trees finds by name.
  template <class C>
    requires std::derived_from<C, TObject>
  ClassBuilder& FieldClass() {
    FInfo.FieldClasses.push_back([] { return &C::StaticClass(); });
    return *this;
  }

  ClassBuilder& Constructor(std::function<TObject*()> create) {
    FInfo.Create = std::move(create);
    return *this;
  }
  ClassBuilder& ConstructorWithID(std::function<TObject*(int32_t)> create) {
    FInfo.CreateWithID = std::move(create);
    return *this;
  }
  ClassBuilder& ComponentConstructor(std::function<TObject*(TComponent*)> create) {
    FInfo.CreateComponent = std::move(create);
    return *this;
  }

  // The descriptor, by value: initialise a function-local static with it.
  // Links back to the class (a property's owner, a class type) are resolved
  // through T::StaticClass() on use, so a class may publish a property of its
  // own type.
  ClassInfo Build() {
    FInfo.Type.Kind = tkClass;
    FInfo.Type.Name = FInfo.Name;
    FInfo.Type.ClassTypeOf = [] { return &T::StaticClass(); };
    for (auto& p : FPending) {
      p->OwnerOf = [] { return &T::StaticClass(); };
      Place(p.get());
      FInfo.OwnProps.push_back(std::move(p));
    }
    for (auto& p : FInfo.OwnProps) {
      for (size_t i = 0; i < FInfo.Props.size(); ++i) {
        if (FInfo.Props[i] == p.get()) p->Index = static_cast<int32_t>(i);
      }
    }
    return std::move(FInfo);
  }

private:
  PropInfo& Last() {
    if (FPending.empty()) throw std::logic_error("stored specifier before any property");
    return *FPending.back();
  }

  // Inherited properties keep their slot when redeclared.
  void Place(const PropInfo* p) {
    for (auto& slot : FInfo.Props) {
      if (SameTextAscii(slot->Name, p->Name)) {
        slot = p;
        return;
      }
    }
    FInfo.Props.push_back(p);
  }

  ClassInfo FInfo;
  std::vector<std::unique_ptr<PropInfo>> FPending;
};

}  // namespace rtl
