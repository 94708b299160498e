// The host simulator's order book, which the order tasks' tests rely on to
// tell "the host has this order" from "it has not": which query names which
// booked order, and the answer text the plug-in reads.
#include <gtest/gtest.h>

#include "tools/hostsim/hostsim.h"

namespace hostsim {
namespace {

using namespace vantor;

// Both arguments are inserted without escaping, so a caller must pass markup that is already
// escaped, as the entities case below does with &amp; and &quot;.
std::string Query(const std::string& cmd, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorQuery><VantorCMD CMD=\"" + cmd + "\">" + inner +
         "</VantorCMD></VantorQuery>";
}

std::string AnswerWith(const std::string& status) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorAnswer Status=\"" + status + "\"/>";
}

TEST(OrderBook, AnswersGetOrderByTheOrdersAttributes) {
  TOrderBook book;
  book.Book({{"OrderID", "BR-1"}, {"Table", "4"}});
  // Booked values are plain text, so this order is found only if the book decodes the query's
  // entities before comparing.
  book.Book({{"OrderID", "A&B \"7\""}});
  struct Case {
    const char* name;
    std::string query;
    const char* status;
  };
  // Every booked attribute must appear in the query with the same value, while attribute order,
  // quote style and extra attributes do not matter. For BR-1 at table 4, adding Guests still gives
  // Ok, but table 5 or no Table at all gives NotFound. Error is kept for input that is not a
  // GetOrder query with an Order element, so an empty Order element is still NotFound.
  const Case cases[] = {
      {"same attributes", Query("GetOrder", "\r\n<Order OrderID=\"BR-1\" Table=\"4\"/>"), "Ok"},
      {"more attributes, other order", Query("GetOrder", "<Order Table='4' Guests=\"2\" OrderID='BR-1'/>"), "Ok"},
      {"one attribute differs", Query("GetOrder", "<Order OrderID=\"BR-1\" Table=\"5\"/>"), "NotFound"},
      {"one attribute missing", Query("GetOrder", "<Order OrderID=\"BR-1\"/>"), "NotFound"},
      {"entities decoded", Query("GetOrder", "<Order OrderID=\"A&amp;B &quot;7&quot;\"/>"), "Ok"},
      {"no attributes", Query("GetOrder", "<Order/>"), "NotFound"},
      {"an element whose name begins with Order", Query("GetOrder", "<OrderX OrderID=\"BR-1\" Table=\"4\"/>"),
       "Error"},
      {"no order", Query("GetOrder", ""), "Error"},
      {"another command", Query("GotoOrder", "<Order OrderID=\"BR-1\" Table=\"4\"/>"), "Error"},
      {"not a query", "hello", "Error"},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(book.Answer(c.query), AnswerWith(c.status));
  }
}

TEST(OrderBook, AnswersThroughTheXmlService) {
  TCallBack host;
  // The order book answers through the same XML service interface, so no handler function is
  // passed in here.
  host.EnableOrderBook();
  host.Orders().Book({{"OrderID", "BR-9"}});
  iVantorInterfaceCallBack* cb = host.Interface();
  void* xml = nullptr;
  ASSERT_EQ(cb->vtbl->Unknown.QueryInterface(cb, &IID_iVantorXMLRPCServer, &xml), S_OK);
  auto* service = static_cast<iVantorXMLRPCServer*>(xml);
  const std::string query = Query("GetOrder", "<Order OrderID=\"BR-9\"/>");
  void* answer = nullptr;
  // The query's length is passed separately and must match the text, so it is taken from the same
  // string.
  service->vtbl->CallVantorXMLRPCString(service, nullptr, query.c_str(), &answer, static_cast<int32_t>(query.size()));
  EXPECT_EQ(host.Strings().Text(answer), AnswerWith("Ok"));
  // The host records the query exactly as it was sent, XML declaration included.
  EXPECT_EQ(host.XmlQueries(), std::vector<std::string>{query});
  host.Strings().Release(answer);
  service->vtbl->Unknown.Release(service);
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
}  // namespace hostsim
