// The seam between error reporting and faultlog32.
//
// Error reporting talks to the error library only through IFaultLog. At
// start-up the table over the real faultlog32 is in place; a test installs a
// recording fake instead (SetFaultLog) to see exactly what a report hands over
// and to script the library's answers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/faultlog32/faultlog32.h"
#include "rtl/Format.h"

namespace base {

class IFaultLog {
public:
  virtual ~IFaultLog() = default;
  virtual void ProcessFormatErrorRec(tNewErrorInfo& rec, bool& needRaise, rtl::ArrayOfConst params) = 0;
  virtual bool NeedProcessForCode(int32_t code) = 0;
  virtual std::string TranslateErrorMessage(int32_t code, const std::string& format) = 0;
  virtual void CutErrorFileIfNeed() = 0;
  virtual void OutStringToLog(uint8_t logType, const char* text) = 0;
  virtual void IgnoreError(int32_t code) = 0;
  virtual void ExceptError(int32_t code) = 0;
  virtual int32_t LastError() = 0;
  virtual std::string LastErrorMessage() = 0;
  virtual void EnterProtocolStack() = 0;
  virtual void LeaveProtocolStack() = 0;
  virtual int32_t ErrorsInStack() = 0;
  virtual int32_t ErrorInStackPos(int32_t pos) = 0;
  virtual tErrorInfo* GetErrorInfoPtr() = 0;
  virtual int32_t GetErrorInfoSize() = 0;
};

// The table in use. Never null.
IFaultLog& FaultLog();
// Installs a table (nullptr: the real library's again); gives the previous
// one. Install before the reports it should see and keep it alive meanwhile.
IFaultLog* SetFaultLog(IFaultLog* table);

}  // namespace base
