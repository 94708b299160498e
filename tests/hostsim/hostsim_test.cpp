// The host simulator's own checks, which the plug-in's tests rely on: host
// strings are accounted for, and the buffer protocol is answered as a host does.
#include "tools/hostsim/hostsim.h"

#include <gtest/gtest.h>

namespace hostsim {
namespace {

using namespace vantor;

// AllocateString both makes and gives back host strings. A positive length makes a string, while a
// length of 0 returns the one passed in, nulls the caller's pointer and lowers the live count.
// Returning the same string again is counted as a bad release instead of being ignored.
TEST(HostStrings, EveryStringIsAccountedForUntilItComesBack) {
  TCallBack host;
  iVantorInterfaceCallBack* cb = host.Interface();
  void* p = nullptr;
  cb->vtbl->AllocateString(cb, &p, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(cb->vtbl->StringLength(cb, p), 4);
  EXPECT_EQ(host.Strings().Live(), 1);
  // The release below clears p, so the old address must be kept here for the second release.
  void* copy = p;
  cb->vtbl->AllocateString(cb, &p, 0);  // given back
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(host.Strings().Live(), 0);
  cb->vtbl->AllocateString(cb, &copy, 0);  // given back twice: noticed
  EXPECT_EQ(host.Strings().BadReleases(), 1);
  EXPECT_EQ(cb->vtbl->StringLength(cb, copy), 0);
}

TEST(HostParameters, BufferProtocolReportsTheFullLength) {
  TCallBack host;
  iVantorInterfaceCallBack* cb = host.Interface();
  host.SetSysParam("#SYS#Name", "abcdef");
  char buffer[4] = {'-', '-', '-', '-'};
  // The length goes in as the buffer's capacity and comes out as the value's full length. Here 4
  // goes in and 6 comes out with a true result, so a caller sees from 6 > 4 that the value did not
  // fit.
  int32_t len = 4;
  EXPECT_TRUE(cb->vtbl->GetStrSysParameter(cb, nullptr, 0, "#SYS#Name", buffer, &len));
  EXPECT_EQ(len, 6);
  EXPECT_EQ(std::string(buffer, 4), "----") << "a value that does not fit is not written";
  // The call above left 6 here, which would overstate the 4-byte buffer.
  len = 4;
  EXPECT_FALSE(cb->vtbl->GetStrSysParameter(cb, nullptr, 0, "#SYS#Other", buffer, &len));
  int32_t value = -1;
  EXPECT_FALSE(cb->vtbl->GetIntSysParameter(cb, nullptr, 0, "#SYS#Name", &value)) << "a string is no integer";
}

TEST(XmlService, OfferedOnlyWhenEnabled) {
  TCallBack host;
  iVantorInterfaceCallBack* cb = host.Interface();
  void* xml = nullptr;
  EXPECT_EQ(cb->vtbl->Unknown.QueryInterface(cb, &IID_iVantorXMLRPCServer, &xml), E_NOINTERFACE);
  host.EnableXmlService([](const std::string& q) { return "answer to " + q; });
  ASSERT_EQ(cb->vtbl->Unknown.QueryInterface(cb, &IID_iVantorXMLRPCServer, &xml), S_OK);
  auto* service = static_cast<iVantorXMLRPCServer*>(xml);
  void* answer = nullptr;
  service->vtbl->CallVantorXMLRPCString(service, nullptr, "q1", &answer, 2);
  EXPECT_EQ(host.Strings().Text(answer), "answer to q1");
  EXPECT_EQ(host.XmlQueries(), std::vector<std::string>{"q1"});
  // The answer is a host string the caller must give back, and QueryInterface added a reference
  // that needs its own Release before the count can return to 0.
  host.Strings().Release(answer);
  service->vtbl->Unknown.Release(service);
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
}  // namespace hostsim
