// Builds the records a reporting module hands to faultlog32.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/faultlog32/faultlog32.h"

namespace testing_faultlog {

// dst needs room for the length byte plus up to 255 characters; longer text is cut. The test on n
// avoids memcpy from the null pointer an empty view may hold.
inline void PutShort(uint8_t* dst, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  dst[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(dst + 1, text.data(), n);
}

// The exception text is stored twice with different bounds: 300 characters leave 255 in the short
// field and all 300 in the long one, which is cut at 2048.
inline tNewErrorInfo Record(int32_t code, std::string_view format, std::string_view exceptionText = {},
                            uint8_t state = 0, uint8_t level = 3) {
  tNewErrorInfo r{};
  r.Size = sizeof(tNewErrorInfo);
  r.Code = code;
  PutShort(r.ErrorMessage, format);
  PutShort(r.OldExceptionText, exceptionText);
  const size_t n = std::min<size_t>(exceptionText.size(), 2048);
  if (n) std::memcpy(r.OldExceptionLongText, exceptionText.data(), n);
  r.OldExceptionLongTextLen = static_cast<int32_t>(n);
  r.State = state;
  r.LogLevel = level;
  return r;
}

inline std::string LastMessage() {
  char buffer[256];
  LastErrorMessage(buffer, sizeof buffer);
  return buffer;
}

}  // namespace testing_faultlog
