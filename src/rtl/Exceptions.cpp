#include "rtl/Exceptions.h"

namespace rtl {

void AssertFailed(const std::string& message, const char* file, int line) {
  std::string text = message.empty() ? std::string("Assertion failed") : message;
  text += " (";
  text += file;
  text += ", line ";
  text += std::to_string(line);
  text += ')';
  throw EAssertionFailed(std::move(text));
}

}  // namespace rtl
