// The keyed hash: the published vectors of the original definition (key
// 00..0f, messages 00, 00 01, ...), which share every step with the faster
// variant but the round counts, and the key changing every result.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rtl/SipHash.h"

namespace {

const rtl::SipKey kVectorKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

std::string Message(size_t n) {
  std::string m;
  for (size_t i = 0; i < n; ++i) m += char(i);
  return m;
}

TEST(SipHash, PublishedVectors) {
  const struct { size_t length; uint64_t hash; } cases[] = {
      {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull}, {7, 0xab0200f58b01d137ull},
      {8, 0x93f5f5799a932462ull}, {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull}};
  for (const auto& c : cases) {
    const std::string m = Message(c.length);
    EXPECT_EQ(rtl::SipHash24(m.data(), m.size(), kVectorKey), c.hash) << c.length;
  }
}

TEST(SipHash, KeyAndEveryByteCount) {
  const std::string m = "Order";
  const rtl::SipKey other{kVectorKey.K0 ^ 1, kVectorKey.K1};
  EXPECT_NE(rtl::SipHash13(m.data(), m.size(), kVectorKey), rtl::SipHash13(m.data(), m.size(), other));
  EXPECT_EQ(rtl::SipHash13(m.data(), m.size(), rtl::ProcessHashKey()),
            rtl::SipHash13(m.data(), m.size(), rtl::ProcessHashKey()));
  // Prefixes of one text (the length is hashed too, so trailing zero bytes count).
  std::set<uint64_t> seen;
  const std::string zeros(40, '\0');
  for (size_t n = 0; n <= zeros.size(); ++n) seen.insert(rtl::SipHash13(zeros.data(), n, kVectorKey));
  EXPECT_EQ(seen.size(), zeros.size() + 1);
}

}  // namespace
