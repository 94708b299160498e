/*
 * Forwards the calls of the error-library interface to the C functions of faultlog32 and holds the
 * pointer that decides which table callers get. Raw flags and fixed buffers become bool and
 * std::string on the way. FaultLog loads the pointer on each call, so a swap by SetFaultLog shows
 * at the next lookup, not in references already handed out.
 */
#include "base/errors_faultlog.h"

#include <atomic>

namespace base {

namespace {

// The real library, reached through its C interface.
class FaultLog32 final : public IFaultLog {
public:
  void ProcessFormatErrorRec(tNewErrorInfo& rec, bool& needRaise, rtl::ArrayOfConst params) override {
    uint8_t raise = 0;
    ::ProcessFormatErrorRec(&rec, &raise, nullptr, params.data(), static_cast<int32_t>(params.size()));
    needRaise = raise != 0;
  }
  bool NeedProcessForCode(int32_t code) override { return ::NeedProcessForCode(code) != 0; }
  std::string TranslateErrorMessage(int32_t code, const std::string& format) override {
    // Zero filling plus a limit one below the buffer size keeps a terminator in place, provided
    // the library respects the limit.
    char buffer[2048] = {};
    ::TranslateErrorMessage(code, format.c_str(), buffer, 2047);
    return buffer;
  }
  void CutErrorFileIfNeed() override { ::CutErrorFileIfNeed(); }
  void OutStringToLog(uint8_t logType, const char* text) override { ::OutStringToLog(logType, text); }
  void IgnoreError(int32_t code) override { ::IgnoreError(code); }
  void ExceptError(int32_t code) override { ::ExceptError(code); }
  int32_t LastError() override { return ::LastError(); }
  std::string LastErrorMessage() override {
    char buffer[256] = {};
    const int32_t n = ::LastErrorMessage(buffer, sizeof buffer);
    // The reported length is held to 0..255: -1 gives an empty string, 300 gives 255 characters.
    return std::string(buffer, n < 0 ? 0 : n > 255 ? 255 : static_cast<size_t>(n));
  }
  void EnterProtocolStack() override { ::EnterProtocolStack(); }
  void LeaveProtocolStack() override { ::LeaveProtocolStack(); }
  int32_t ErrorsInStack() override { return ::ErrorsInStack(); }
  int32_t ErrorInStackPos(int32_t pos) override { return ::ErrorInStackPos(pos); }
  tErrorInfo* GetErrorInfoPtr() override { return ::GetErrorInfoPtr(); }
  int32_t GetErrorInfoSize() override { return ::GetErrorInfoSize(); }
};

FaultLog32 gFaultLog32;
std::atomic<IFaultLog*> gTable{&gFaultLog32};

}  // namespace

IFaultLog& FaultLog() { return *gTable.load(std::memory_order_acquire); }

IFaultLog* SetFaultLog(IFaultLog* table) {
  return gTable.exchange(table ? table : &gFaultLog32, std::memory_order_acq_rel);
}

}  // namespace base
