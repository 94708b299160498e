// The driver's class for in-process tests: the real driver, with its log in
// the test's folder instead of beside the library.
#pragma once

#include <string>

#include "interfaces/brskhttp/main.h"

namespace brsk::testing {

class TTestDriverClass final : public vantor::tInterfaceClass {
public:
  std::string LogFile;
  void FillDLLInfo(vantor::tDLLInfo* info) const override { BriskoIntClass().FillDLLInfo(info); }
  int32_t CurrentDLLVersion() const override { return BriskoIntClass().CurrentDLLVersion(); }
  vantor::tInterfaceCommon* Create(int32_t aNumber) const override { return new TBriskoInt(aNumber, LogFile); }
};

}  // namespace brsk::testing
