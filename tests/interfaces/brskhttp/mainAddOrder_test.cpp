// What a checked order document becomes: one order task for the station's
// server, with the card and the document as received.
#include <gtest/gtest.h>

#include "TestDriverClass.h"
#include "TestFiles.h"
#include "interfaces/brskhttp/main.h"
#include "tools/hostsim/hostsim.h"
#include "xml/xmltree_document.h"

namespace brsk {
namespace {

using namespace vantor;
using testing::ReadFile;
using testing::TTempFolder;
using testing::TTestDriverClass;


// Runs the driver inside the test process against a simulated host, so a test can call AddOrder
// directly and inspect the task queue. SetUp configures the host before it creates the driver, and
// TearDown undoes the steps in reverse.
class AddOrder : public ::testing::Test {
protected:
  void SetUp() override {
    xml::InitModule_xmltree();
    InitModule_intfcom();
    InitModule_main();
    // Must be set before GetServerInterface, because the driver class hands this path to the
    // driver when it creates it.
    driverClass.LogFile = dir / "driver.LOG";
    SetInterfaceClass(driverClass);
    host.SetSysIntParam(SysParCheckDBVersion, 89);
    host.AddStation(5, "CASH05");
    host.SetOwnParam(1, 0, "http://127.0.0.1:1/orders/");
    host.SetOwnIntParam(1, 3, 1);
    int32_t version = 22;
    iVantorServerInterface* p = nullptr;
    // The pending number is set only around the creating call; once the interface exists,
    // BindInterface ties it to number 1.
    host.SetPendingNumber(1);
    ASSERT_EQ(GetServerInterface(&version, host.Interface(), 1, &p), ierOk);
    host.SetPendingNumber(-1);
    host.BindInterface(p, 1);
    intf = hostsim::TServerInterface(p, &host);
    // The reference cast throws if the object behind the interface is of another class. The
    // pointer does not own the driver and must not be used after intf is released.
    driver = &dynamic_cast<TBriskoInt&>(*OwnerOf(p));
  }
  void TearDown() override {
    // The interface goes first, while the library and the modules it was created under are still
    // initialised.
    intf.Release();
    DoneDLL();
    DoneModule_main();
    DoneModule_intfcom();
    xml::DoneModule_xmltree();
  }

  TTempFolder dir;
  TTestDriverClass driverClass;
  hostsim::TCallBack host;
  hostsim::TServerInterface intf;
  TBriskoInt* driver = nullptr;
};

TEST_F(AddOrder, AnOrderBecomesOneTaskForTheStationsServer) {
  const std::string order = "<?xml version=\"1.0\"?>\r\n<Order Id=\"7\"><Item Code=\"1\"/></Order>\r\n";
  ASSERT_TRUE(driver->AddOrder(5, order, "0012345"));
  ASSERT_EQ(driver->Tasks().Count(), 1);
  // Extracting hands the task to the test, and open only points into it, so task must outlive
  // open.
  auto task = driver->Tasks().ExtractFirst();
  auto* open = dynamic_cast<TOpenOrderAtCashTask*>(task.get());
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->NetName(), "CASH05");
  EXPECT_EQ(open->CardID(), "0012345");
  EXPECT_EQ(open->OrderXML(), order);  // the document as received, not as parsed
}

TEST_F(AddOrder, AStationTheHostDoesNotKnowHasNoNetworkName) {
  // Station 99 was never added to the host, yet the order is still accepted, with an empty network
  // name.
  ASSERT_TRUE(driver->AddOrder(99, "<Order/>", "1"));
  auto task = driver->Tasks().ExtractFirst();
  EXPECT_EQ(dynamic_cast<TOpenOrderAtCashTask&>(*task).NetName(), "");
}

TEST_F(AddOrder, ARefusedDocumentQueuesNothing) {
  // In turn: empty text, no XML at all, a root in the wrong case, an unclosed root, and a
  // declaration without a root.
  for (const char* text : {"", "plain text", "<order/>", "<Order>", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(driver->AddOrder(5, text, "1"));
    EXPECT_EQ(driver->Tasks().Count(), 0);
  }
  // Buffered log lines must reach the file first, or the missing success line would prove nothing.
  driver->Log().FlushLogBuf();
  EXPECT_EQ(ReadFile(driverClass.LogFile).find("XML data successfully added"), std::string::npos);
}

}  // namespace
}  // namespace brsk
