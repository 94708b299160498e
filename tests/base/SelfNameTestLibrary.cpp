// A library that asks which module it is: the module tests load it from
// folders of their choosing and compare its answers with where it lies.
#include <cstring>
#include <string>

#include "base/SelfName.h"

#if defined(_WIN32)
#define SELFNAME_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define SELFNAME_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
int Copy(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return -1;
  const size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(text.size());
}
}  // namespace

SELFNAME_TEST_EXPORT int SelfNameTestPathName(char* buffer, int size) {
  return Copy(base::GetModuleSelfPathName(), buffer, size);
}
SELFNAME_TEST_EXPORT int SelfNameTestName(char* buffer, int size) {
  return Copy(base::GetModuleSelfName(), buffer, size);
}
