#include "rtl/Exceptions.h"

#include <string_view>

namespace rtl {

namespace {

// The unit's file without the folders of the machine it was built on (either
// separator, so a cross build's paths are cut too).
std::string_view UnitFileName(const char* file) {
  std::string_view name = file ? file : "";
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  return name;
}

}  // namespace

void AssertFailed(const std::string& message, const char* file, int line) {
  std::string text = message.empty() ? std::string("Assertion failed") : message;
  text += " (";
  text += UnitFileName(file);
  text += ", line ";
  text += std::to_string(line);
  text += ')';
  throw EAssertionFailed(std::move(text));
}

}  // namespace rtl
