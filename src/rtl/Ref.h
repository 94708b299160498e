// Intrusive reference counting: one atomic count in the object, one smart
// pointer. Used by XML nodes and documents, name tables and queued tasks.
// A back pointer (a node's parent) is a plain pointer and counts nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace rtl {

// Base of a counted object. The count starts at 0; the first Ref takes it to 1
// and the last Release destroys the object.
class TRefCounted {
public:
  TRefCounted() = default;
  TRefCounted(const TRefCounted&) = delete;
  TRefCounted& operator=(const TRefCounted&) = delete;

  int32_t AddRef() const noexcept { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The first reference to an object just made, that no other thread can
  // reach yet: counted without an atomic step.
  void AddFirstRef() const noexcept { FRefCount.store(1, std::memory_order_relaxed); }
  int32_t Release() const noexcept {
    // The only reference needs no atomic step: no other thread can hold the
    // object, so none can count it meanwhile.
    if (Sole()) {
      delete this;
      return 0;
    }
    const int32_t left = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }
  // Whether the caller's reference is the only one (acquire: what earlier
  // holders did to the object is seen, as after a last release).
  bool Sole() const noexcept { return FRefCount.load(std::memory_order_acquire) == 1; }

protected:
  virtual ~TRefCounted() = default;

private:
  mutable std::atomic<int32_t> FRefCount{0};
};

// Smart pointer over anything with AddRef() and Release().
template <class T>
class Ref {
public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : FPtr(p) { if (FPtr) FPtr->AddRef(); }
  Ref(const Ref& o) noexcept : Ref(o.FPtr) {}
  Ref(Ref&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
  ~Ref() { if (FPtr) FPtr->Release(); }

  Ref& operator=(Ref o) noexcept { std::swap(FPtr, o.FPtr); return *this; }

  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  void reset() noexcept { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(FPtr, o.FPtr); }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

private:
  T* FPtr = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace rtl
