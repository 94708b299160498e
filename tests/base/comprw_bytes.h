// Byte helpers shared by the serialiser's tests: bytes as spaced hex for
// readable comparisons, hex text back to bytes for hand-built streams, and
// what the value layer's writer makes of a sequence of writes.
#pragma once

#include <cstdio>
#include <string>

#include "rtl/Streams.h"
#include "rtl/rtti/ValueStream.h"

namespace comprw_bytes {

// "0A FF 00": two digits a byte, a space between.
inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
    out += buf;
  }
  return out;
}

// The bytes of hex text such as "0A FF 00".
inline std::string Bytes(const char* hex) {
  std::string out;
  unsigned v;
  int n;
  while (std::sscanf(hex, " %2x%n", &v, &n) == 1) {
    out.push_back(static_cast<char>(v));
    hex += n;
  }
  return out;
}

// The bytes `write` makes through a value writer, flushed.
template <class F>
std::string Written(F&& write) {
  rtl::TStringStream s;
  {
    rtl::TValueWriter w(s);
    write(w);
    w.FlushBuffer();
  }
  return s.DataString();
}

}  // namespace comprw_bytes
