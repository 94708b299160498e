// A fake faultlog32 for error reporting tests: it keeps a copy of every record
// handed over and every call, and answers as the test scripts it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"

namespace testing_errors {

// Stands in for the error log behind base::SetFaultLog, so a test can check what error reporting
// handed over. Calls land in Records, LogLines and the lists of codes; answers come from Ignored,
// AnswerNeedRaise and Block, which a test may fill beforehand. The fixture below installs the fake
// before its test runs and puts the previous log back afterwards.
class RecordingFaultLog : public base::IFaultLog {
public:
  // Script.
  std::set<int32_t> Ignored;
  bool AnswerNeedRaise = false;
  // What the library left as the last message: "last:" + the record's format.
  tErrorInfo Block{};

  // Record.
  std::vector<std::unique_ptr<tNewErrorInfo>> Records;
  std::vector<std::string> LogLines;
  std::vector<int32_t> ExceptErrorCalls;
  std::vector<int32_t> IgnoreErrorCalls;
  int Cuts = 0;
  int ParamsSeen = -1;

  void ProcessFormatErrorRec(tNewErrorInfo& rec, bool& needRaise, rtl::ArrayOfConst params) override {
    Records.push_back(std::make_unique<tNewErrorInfo>(rec));
    ParamsSeen = static_cast<int>(params.size());
    const std::string last = "last:" + Format(rec);
    // Byte 0 holds the length, so at most 255 characters fit: a 252-character format plus the five
    // of "last:" makes 257 and loses its final two.
    const size_t n = std::min<size_t>(last.size(), 255);
    Block.FLastErrorMessage[0] = static_cast<uint8_t>(n);
    std::memcpy(Block.FLastErrorMessage + 1, last.data(), n);
    needRaise = AnswerNeedRaise;
  }
  bool NeedProcessForCode(int32_t code) override { return Ignored.count(code) == 0; }
  std::string TranslateErrorMessage(int32_t, const std::string& format) override { return format; }
  void CutErrorFileIfNeed() override { ++Cuts; }
  void OutStringToLog(uint8_t, const char* text) override { LogLines.push_back(text); }
  void IgnoreError(int32_t code) override {
    IgnoreErrorCalls.push_back(code);
    // From here on NeedProcessForCode answers false for this code; the set absorbs repeats, while
    // IgnoreErrorCalls keeps them.
    Ignored.insert(code);
  }
  void ExceptError(int32_t code) override { ExceptErrorCalls.push_back(code); }
  // ExceptError does not push onto the stack in Block, so a test that wants a code here must set
  // the stack itself.
  int32_t LastError() override { return Block.ErrorStackSize > 0 ? Block.ErrorStack[0] : 0; }
  std::string LastErrorMessage() override {
    return std::string(reinterpret_cast<const char*>(Block.FLastErrorMessage + 1), Block.FLastErrorMessage[0]);
  }
  void EnterProtocolStack() override {}
  void LeaveProtocolStack() override {}
  int32_t ErrorsInStack() override { return Block.ErrorStackSize; }
  int32_t ErrorInStackPos(int32_t pos) override { return Block.ErrorStack[pos]; }
  tErrorInfo* GetErrorInfoPtr() override { return &Block; }
  int32_t GetErrorInfoSize() override { return sizeof(tErrorInfo); }

  static std::string Format(const tNewErrorInfo& rec) {
    return std::string(reinterpret_cast<const char*>(rec.ErrorMessage + 1), rec.ErrorMessage[0]);
  }
  // Needs at least one record: back() on an empty vector is undefined.
  const tNewErrorInfo& Last() const { return *Records.back(); }
};

// Installs a fresh fake for the test's lifetime.
class WithFakeFaultLog : public ::testing::Test {
protected:
  void SetUp() override { FPrevious = base::SetFaultLog(&Fake); }
  void TearDown() override { base::SetFaultLog(FPrevious); }

  RecordingFaultLog Fake;

private:
  base::IFaultLog* FPrevious = nullptr;
};

}  // namespace testing_errors
