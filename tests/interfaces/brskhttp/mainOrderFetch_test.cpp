// The order address and the time limits every order request gets.
#include "interfaces/brskhttp/mainOrderFetch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brsk {
namespace {

TEST(OrderFetch, TheAddressJoinsTheBaseAndTheEncodedCardAsTheyAre) {
  // The card is percent-encoded but the base is taken literally, so a base without its final slash
  // runs straight into the card. Empty input is no error: two empty strings still give ".xml".
  EXPECT_EQ(OrderFileAddress("https://h/orders/", "4000123412341234"), "https://h/orders/4000123412341234.xml");
  EXPECT_EQ(OrderFileAddress("http://h/orders", "7001"), "http://h/orders7001.xml");  // no separator added
  EXPECT_EQ(OrderFileAddress("http://h/", "a b/c"), "http://h/a%20b%2Fc.xml");
  EXPECT_EQ(OrderFileAddress("", ""), ".xml");
}

TEST(OrderFetch, TheEnvironmentCanOnlyShortenTheRequestLimit) {
  struct Case {
    const char* value;  // nullptr: not set
    uint32_t connectMs, requestMs;
  };
  // The connect limit is the smaller of 10 s and the request limit: "1500" lowers both to 1,500,
  // while "30000" leaves connecting at 10,000. Zero, negative, partly numeric, overflowing or too
  // large values fall back to the defaults instead of being clamped or cut short.
  const Case cases[] = {
      {nullptr, 10'000, 60'000}, {"", 10'000, 60'000},     {"1500", 1'500, 1'500},     {"30000", 10'000, 30'000},
      {"600000", 10'000, 60'000}, {"0", 10'000, 60'000},   {"-5", 10'000, 60'000},     {"12ab", 10'000, 60'000},
      {"99999999999999999999", 10'000, 60'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("BRSKHTTP_REQUEST_TIMEOUT_MS", c.value, 1);
    } else {
      unsetenv("BRSKHTTP_REQUEST_TIMEOUT_MS");
    }
    const rtl::http::TTimeLimits limits = OrderRequestTimeLimits();
    EXPECT_EQ(limits.ConnectMs, c.connectMs);
    EXPECT_EQ(limits.RequestMs, c.requestMs);
  }
  // Leaves the process environment without the variable, so tests that run later get the default
  // limits.
  unsetenv("BRSKHTTP_REQUEST_TIMEOUT_MS");
}

}  // namespace
}  // namespace brsk
