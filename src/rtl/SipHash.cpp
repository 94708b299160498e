/*
 * Computes a keyed 64-bit hash of a byte string and keeps one key for the whole process. Input is
 * mixed into a four-word state eight bytes at a time, then a last word with the remaining bytes
 * and the length, then the finishing rounds. Both public hashes run the same template and differ
 * only in their round counts. The process key is drawn on the first request, so hashes made with
 * it are comparable only within one run.
 */
#include "rtl/SipHash.h"

#include <chrono>
#include <random>

namespace rtl {

namespace {

// b must lie in 1..63, as a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  // The steps depend on each other's results, so their order is part of the hash.
  void Round() noexcept {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
  }
  template <int kRounds>
  void Compress(uint64_t m) noexcept {
    v3 ^= m;
    for (int r = 0; r < kRounds; ++r) Round();
    v0 ^= m;
  }
};

// Building the word byte by byte gives the same hash on every byte order and needs no aligned
// pointer.
inline uint64_t LoadLE64(const unsigned char* p) noexcept {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

SipKey DrawKey() noexcept {
  // These values remain only where the random source throws before replacing them.
  SipKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  try {
    std::random_device rd;
    key.K0 = (uint64_t(rd()) << 32) ^ rd();
    key.K1 = (uint64_t(rd()) << 32) ^ rd();
  } catch (...) {
    // No random source: the clock still makes the key differ from run to run.
    const auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.K0 ^= t;
    key.K1 ^= Rotl(t, 29) ^ reinterpret_cast<uintptr_t>(&key);
  }
  return key;
}

template <int kCompression, int kFinal>
uint64_t SipHash(const void* aData, size_t aSize, const SipKey& aKey) noexcept {
  SipState s{0x736f6d6570736575ull ^ aKey.K0, 0x646f72616e646f6dull ^ aKey.K1, 0x6c7967656e657261ull ^ aKey.K0,
             0x7465646279746573ull ^ aKey.K1};
  const auto* p = static_cast<const unsigned char*>(aData);
  size_t left = aSize;
  for (; left >= 8; left -= 8, p += 8) s.Compress<kCompression>(LoadLE64(p));
  // Only the low 8 bits of the size survive the shift. At most 7 bytes are left over, so they
  // never reach the top byte: 10 bytes give one full word, then two bytes below a top byte of 10.
  uint64_t last = uint64_t(aSize) << 56;
  for (size_t i = 0; i < left; ++i) last |= uint64_t(p[i]) << (8 * i);
  s.Compress<kCompression>(last);
  s.v2 ^= 0xff;
  for (int r = 0; r < kFinal; ++r) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t SipHash13(const void* aData, size_t aSize, const SipKey& aKey) noexcept {
  return SipHash<1, 3>(aData, aSize, aKey);
}

uint64_t SipHash24(const void* aData, size_t aSize, const SipKey& aKey) noexcept {
  return SipHash<2, 4>(aData, aSize, aKey);
}

const SipKey& ProcessHashKey() noexcept {
  // A function-local static is initialized once even when several threads make the first call
  // together.
  static const SipKey key = DrawKey();
  return key;
}

}  // namespace rtl
