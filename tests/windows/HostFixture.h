// A loaded plug-in and a host with the parameters a configured interface has.
#pragma once

#include <gtest/gtest.h>

#include "TestHost.h"

namespace winhost {

class HostFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Host.IntSysParams["#SYS#CheckDBVersion"] = 89;
    Host.IntOwnParams[3] = 1;  // LogLevel
    Host.IntOwnParams[4] = 0;  // DeletionMode
    Host.StrOwnParams[0] = "http://127.0.0.1:9/orders/";
    Host.StrOwnParams[1] = "user";
    Host.StrOwnParams[2] = "secret";
  }

  // The server interface of that number, as the host asks for it.
  void* Open(int32_t number) {
    int32_t version = 22;
    void* intf = nullptr;
    CallResult r = Dll.GetServerInterface(&version, Host.Callback(), number, &intf);
    EXPECT_EQ(r.StackRemoved, 16);
    EXPECT_EQ(r.Eax, 0u);
    EXPECT_NE(intf, nullptr);
    return intf;
  }
  static void Release(void* intf) { CallStdcall(Slot(intf, 2), {Arg(intf)}); }

  Plugin Dll;
  TestHost Host;
};

}  // namespace winhost
