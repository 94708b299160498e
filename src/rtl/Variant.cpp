#include "rtl/Variant.h"

namespace rtl {

namespace {
// The empty values handed out for a variant of another type. Function-local,
// so they are ready even when a variant is read during another unit's static
// initialisation (constinit on std::string is not portable across compilers).
const std::string& NoText() noexcept {
  static const std::string empty;
  return empty;
}
const std::u16string& NoWide() noexcept {
  static const std::u16string empty;
  return empty;
}
const std::vector<uint8_t>& NoBytes() noexcept {
  static const std::vector<uint8_t> empty;
  return empty;
}
}  // namespace

bool Variant::IsInteger() const noexcept {
  switch (FType) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsNumeric() const noexcept {
  switch (FType) {
    case varSingle: case varDouble: case varCurrency: case varDate: case varBoolean:
      return true;
    default:
      return IsInteger();
  }
}

int64_t Variant::RawInt() const noexcept {
  const auto* p = std::get_if<int64_t>(&FData);
  return p ? *p : 0;
}

double Variant::RawReal() const noexcept {
  const auto* p = std::get_if<double>(&FData);
  return p ? *p : 0.0;
}

const std::string& Variant::Str() const noexcept {
  const auto* p = std::get_if<std::string>(&FData);
  return p ? *p : NoText();
}

const std::u16string& Variant::Wide() const noexcept {
  const auto* p = std::get_if<std::u16string>(&FData);
  return p ? *p : NoWide();
}

const std::vector<uint8_t>& Variant::Bytes() const noexcept {
  const auto* p = std::get_if<std::vector<uint8_t>>(&FData);
  return p ? *p : NoBytes();
}

}  // namespace rtl
