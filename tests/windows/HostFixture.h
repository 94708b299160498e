// A loaded plug-in and a host with the parameters a configured interface has.
#pragma once

#include <gtest/gtest.h>

#include "TestHost.h"

namespace winhost {

// The host's answers for a configured interface.
inline void Configure(TestHost& host) {
  host.IntSysParams["#SYS#CheckDBVersion"] = 89;
  host.IntOwnParams[3] = 1;  // LogLevel
  host.IntOwnParams[4] = 0;  // DeletionMode
  host.StrOwnParams[0] = "http://127.0.0.1:9/orders/";
  host.StrOwnParams[1] = "user";
  host.StrOwnParams[2] = "secret";
}

class HostFixture : public ::testing::Test {
protected:
  void SetUp() override { Configure(Host); }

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
  static void Release(void* intf) { ReleaseInterface(intf); }

  Plugin Dll;
  TestHost Host;
};

}  // namespace winhost
