// The run-time exception family every module raises and catches.
//
// Exceptions are thrown by value and caught by reference; they are copyable
// (anything heavy they carry is shared), and count no references. ClassName()
// is the class name as the platform would report it: error reporting tells an
// abort apart by it, case-insensitively.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
  explicit Exception(std::string message = {}) : FMessage(std::move(message)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return FMessage.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

private:
  std::string FMessage;
};

// Declares an exception class that adds nothing but its name.
#define RTL_DECLARE_EXCEPTION(Name, Parent)                             \
  class Name : public Parent {                                          \
  public:                                                               \
    using Parent::Parent;                                               \
    const char* ClassName() const noexcept override { return #Name; }   \
  }

RTL_DECLARE_EXCEPTION(EAbort, Exception);
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EIntError, Exception);
RTL_DECLARE_EXCEPTION(ERangeError, EIntError);
RTL_DECLARE_EXCEPTION(EIntOverflow, EIntError);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RTL_DECLARE_EXCEPTION(EFilerError, EStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EFilerError);
RTL_DECLARE_EXCEPTION(EWriteError, EFilerError);
RTL_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EStringListError, Exception);
RTL_DECLARE_EXCEPTION(EParserError, Exception);
RTL_DECLARE_EXCEPTION(EComponentError, Exception);
RTL_DECLARE_EXCEPTION(EInvalidCast, Exception);
RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION(EOSError, Exception);

// Raises the platform's abort: a silent exception that error reporting does
// not treat as a failure of its own.
[[noreturn]] inline void Abort() { throw EAbort("Operation aborted"); }

// Internal consistency check that names the source file and line, in the
// platform's form: "<message> (<file>, line <n>)". The file is named without
// its folders: the build machine's paths have no place in a log.
[[noreturn]] void AssertFailed(const std::string& message, const char* file, int line);

}  // namespace rtl

#define RTL_ASSERT(cond, message)                                   \
  do {                                                              \
    if (!(cond)) ::rtl::AssertFailed((message), __FILE__, __LINE__); \
  } while (0)
