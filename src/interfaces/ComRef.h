// A counted reference to a COM-style interface of the host boundary: AddRef
// and Release through the interface's own table. Used on both sides (the
// plug-in holding the host's callback, a host holding an interface object).
#pragma once

#include <utility>

namespace vantor {

template <class T>
class tComRef {
public:
  tComRef() noexcept = default;
  // Takes a new reference to `p`.
  explicit tComRef(T* p) noexcept : FPtr(p) { if (FPtr) FPtr->vtbl->Unknown.AddRef(FPtr); }
  // Takes over a reference that the caller already owns.
  static tComRef Adopt(T* p) noexcept { tComRef r; r.FPtr = p; return r; }

  tComRef(const tComRef& o) noexcept : tComRef(o.FPtr) {}
  tComRef(tComRef&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  tComRef& operator=(tComRef o) noexcept { std::swap(FPtr, o.FPtr); return *this; }
  ~tComRef() { reset(); }

  void reset() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->vtbl->Unknown.Release(p);
  }
  // Gives the reference away (to a host variable that now owns it).
  T* detach() noexcept { return std::exchange(FPtr, nullptr); }
  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }

private:
  T* FPtr = nullptr;
};

}  // namespace vantor
