// Basic types of the host boundary: calling conventions, the host's Boolean,
// short strings, interface identities and the COM-style interface base.
//
// Everything here is laid out as the 32-bit host lays it out. On i686 the two
// calling conventions are the host's own: VSTDCALL is stdcall, VREGISTER the
// host's register convention (first three arguments in EAX, EDX, ECX, the
// rest pushed left to right, callee pops). GCC's regparm(3)+stdcall pushes the
// remaining arguments right to left, so every VREGISTER declaration lists its
// pushed arguments in reverse order. On x86-64 both sides are our own code and
// both macros are empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__i386__)
#define VSTDCALL __attribute__((stdcall))
#define VREGISTER __attribute__((regparm(3), stdcall))
#else
#define VSTDCALL
#define VREGISTER
#endif

namespace vantor {

// One byte, 0 = false; any non-zero byte reads as true.
using VBool = uint8_t;
inline constexpr VBool VTrue = 1;
inline constexpr VBool VFalse = 0;

#pragma pack(push, 1)
// A length-prefixed text of at most N characters: byte 0 the length, then the
// characters; the rest is undefined.
template <size_t N>
struct tShortString {
  static_assert(N >= 1 && N <= 255);
  uint8_t Len;
  char Chars[N];

  std::string str() const { return std::string(Chars, std::min<size_t>(Len, N)); }
  // Keeps the first N characters of a longer text; bytes after them are left alone.
  void assign(std::string_view s) {
    const size_t n = std::min(s.size(), N);
    if (n) std::memcpy(Chars, s.data(), n);
    Len = static_cast<uint8_t>(n);
  }
};

struct tGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};
#pragma pack(pop)

static_assert(sizeof(tShortString<255>) == 256);
static_assert(sizeof(tShortString<127>) == 128);
static_assert(sizeof(tGUID) == 16);

inline bool operator==(const tGUID& a, const tGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline constexpr tGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// COM result codes the boundary uses.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The first three slots of every interface table (standard convention).
template <class Self>
struct tUnknownSlots {
  int32_t(VSTDCALL* QueryInterface)(Self* self, const tGUID* iid, void** obj);
  int32_t(VSTDCALL* AddRef)(Self* self);
  int32_t(VSTDCALL* Release)(Self* self);
};

// A slot the plug-in never calls; its position only fixes the table.
using tUnusedSlot = void (*)();

}  // namespace vantor
