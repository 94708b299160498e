// SipHash-1-3: a keyed 64-bit hash of a byte string. Without the key nobody
// can choose inputs that collide, so a table that hashes outside input with
// it cannot be driven into long probe runs. ProcessHashKey is drawn once
// from the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtl {

struct SipKey {
  uint64_t K0;
  uint64_t K1;
};

uint64_t SipHash13(const void* aData, size_t aSize, const SipKey& aKey) noexcept;
// The same with the rounds of the original definition (2 and 4), slower.
uint64_t SipHash24(const void* aData, size_t aSize, const SipKey& aKey) noexcept;

// A random key for this process, the same on every call.
const SipKey& ProcessHashKey() noexcept;

}  // namespace rtl
