// Types every part of the base library shares: the integer array that trusted
// tasks take, and tInterfacedException, the exception base class whose code,
// message and class name another module can read through IExceptionInfo
// without knowing the class.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace base {

using tDynIntegerArray = std::vector<int32_t>;

inline constexpr char IID_IExceptionInfo[] = "{F025C56B-0463-4AD7-B631-449866C8E34B}";
inline constexpr char IID_IExceptionParam[] = "{E0ED0B79-A978-41AE-9EFA-4AEBCDFF58C8}";

// What any exception of the family tells about itself. Exceptions count no
// references: the interface lives exactly as long as the exception object.
class IExceptionInfo {
public:
  virtual int32_t GetErrorCode() const = 0;
  // The message as zero-terminated text, valid while the message is unchanged.
  virtual const char* GetErrorMessage() const = 0;
  // The class name as a short string: length byte, then up to 255 characters.
  virtual const uint8_t* ClassNamePtr() const = 0;

protected:
  ~IExceptionInfo() = default;
};

class tInterfacedException : public rtl::Exception, public IExceptionInfo {
public:
  using rtl::Exception::Exception;

  const char* ClassName() const noexcept override { return "tInterfacedException"; }
  // -1: the base class carries no code of its own.
  int32_t GetErrorCode() const override { return -1; }
  const char* GetErrorMessage() const override { return Message().c_str(); }
  const uint8_t* ClassNamePtr() const override;

private:
  mutable std::array<uint8_t, 256> FClassName{};
};

}  // namespace base
