#include "base/errors_faultlog.h"

#include "base/errors.h"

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

// Protocol-stack brackets this thread has opened but not yet handed to the
// library. They are always the innermost ones, so they are handed over, in
// order, before anything else of this thread reaches the library; one that
// closes before that never needs the library at all. A bracket around a value
// that reports nothing (the serialiser opens one per property) thus costs no
// call, while every report, every look at the code stack and every look at
// the thread's block sees exactly the brackets that are open.
thread_local int32_t tlsPendingBrackets = 0;

void HandOverPendingBrackets(IFaultLog& table) {
  while (tlsPendingBrackets > 0) {
    --tlsPendingBrackets;
    table.EnterProtocolStack();
  }
}

}  // namespace

IFaultLog& FaultLog() {
  IFaultLog& table = *gTable.load(std::memory_order_acquire);
  if (tlsPendingBrackets > 0) HandOverPendingBrackets(table);
  return table;
}

IFaultLog* SetFaultLog(IFaultLog* table) {
  // This thread's open brackets belong to the table they were opened under.
  HandOverPendingBrackets(*gTable.load(std::memory_order_acquire));
  return gTable.exchange(table ? table : &gFaultLog32, std::memory_order_acq_rel);
}

void EnterProtocolStack() { ++tlsPendingBrackets; }

void LeaveProtocolStack() {
  if (tlsPendingBrackets > 0) {
    --tlsPendingBrackets;
    return;
  }
  FaultLog().LeaveProtocolStack();
}

}  // namespace base
