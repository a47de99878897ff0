#include "util/browser_origins.h"

#include <gtest/gtest.h>

namespace tr {
namespace {

// Which requests a browser sent may be answered, by the host of their Origin and their Host: IP
// addresses, localhost and listed names; any other name, an opaque origin or no Host at all is
// refused. Requests no browser sent are always answered.
TEST(BrowserOriginsTest, OnlyTheServicesOwnNames) {
  Result<BrowserOrigins> origins = BrowserOrigins::Parse({"desk.shop.lan", "caja."});
  ASSERT_TRUE(origins.ok()) << origins.error().text();
  struct {
    const char* origin;  // nullptr: none
    const char* host;
    bool fetch_metadata;
    bool allowed;
  } cases[] = {
      {nullptr, "evil.example", false, true},
      {nullptr, "", false, true},
      {nullptr, "evil.example", true, false},
      {nullptr, "192.168.1.5:8080", true, true},
      {"http://evil.example", "192.168.1.5:8080", false, false},
      {"http://evil.example", "evil.example", true, false},
      {"null", "192.168.1.5:8080", false, false},
      {"http://192.168.1.5:8080", "192.168.1.5:8080", true, true},
      {"http://[::1]:8080", "[::1]:8080", false, true},
      {"http://[fe80::1%25eth0]:8080", "[::1]:8080", false, false},
      {"http://LocalHost:3000", "localhost:8080", false, true},
      {"https://desk.shop.lan", "DESK.SHOP.LAN.:8080", false, true},
      {"http://caja:8080", "caja", false, true},
      {"http://desk.shop.lan.evil.example", "desk.shop.lan", false, false},
      {"http://desk.shop.lan", "", false, false},
      {"http://192.168.1.5.evil.example", "192.168.1.5", false, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> origin;
    if (c.origin != nullptr) origin = c.origin;
    EXPECT_EQ(origins->Allows(origin, c.host, c.fetch_metadata), c.allowed)
        << (c.origin ? c.origin : "no Origin") << " / " << c.host << " / " << c.fetch_metadata;
  }
}

TEST(BrowserOriginsTest, AnEntryThatIsNoHostNameIsNamed) {
  for (const char* bad : {"", ".", "http://desk.shop.lan", "desk.shop.lan:8080", "-desk",
                          "desk shop", "*.shop.lan", ".shop.lan"}) {
    Result<BrowserOrigins> origins = BrowserOrigins::Parse({"desk", bad});
    ASSERT_FALSE(origins.ok()) << bad;
    EXPECT_EQ(origins.error().text(), fmt::format("server.origins 中的条目无效: {:?}", bad));
  }
}

}  // namespace
}  // namespace tr
