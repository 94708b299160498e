// The root of the platform-style object family and its lifetime pattern.
//
// A Pascal destructor may call virtual methods (a collection frees its items
// through an overridable FreeItem); a C++ destructor cannot. So the work that
// needs the dynamic type goes into BeforeDestruction(), and objects of this
// family are ended with Free(), which calls it before deleting. Owning
// pointers use TObjectDeleter so that destruction always goes that way.
// Destructors never throw.
#pragma once

#include <memory>

namespace rtl {

struct ClassInfo;  // the class descriptor (rtl/rtti/TypInfo.h)

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // Class name as the platform would report it (and as streamed).
  virtual const char* ClassName() const noexcept { return "TObject"; }
  // The class descriptor. Classes that describe themselves override it
  // (RTL_DESCRIBED_CLASS); others report TObject's.
  static const ClassInfo& StaticClass();
  virtual const ClassInfo& ClassType() const noexcept { return StaticClass(); }
  bool InheritsFrom(const ClassInfo& ancestor) const noexcept;
  // Runs once, before the destructor, while the dynamic type is still whole.
  virtual void BeforeDestruction() {}
};

// Ends an object of the family: BeforeDestruction, then delete. Nil is allowed.
// An exception from BeforeDestruction still frees the object and then leaves.
template <class T>
void Free(T* object) {
  if (!object) return;
  struct Deleter {
    T* p;
    ~Deleter() { delete p; }
  } guard{object};
  object->BeforeDestruction();
}

struct TObjectDeleter {
  template <class T>
  void operator()(T* object) const {
    try {
      Free(object);
    } catch (...) {
      // A deleter must not throw; the object is freed all the same.
    }
  }
};

template <class T>
using Owned = std::unique_ptr<T, TObjectDeleter>;

template <class T, class... Args>
Owned<T> MakeOwned(Args&&... args) {
  return Owned<T>(new T(std::forward<Args>(args)...));
}

}  // namespace rtl
