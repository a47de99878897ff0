#include "util/networks.h"

#include <gtest/gtest.h>

namespace tr {
namespace {

// Which addresses each list lets in: IPv4 and IPv6 networks, single addresses, prefixes that end
// inside a byte, and IPv4 clients seen as IPv4-mapped IPv6 addresses by a dual-stack listener.
TEST(AllowListTest, AddressesInsideAndOutside) {
  struct {
    std::vector<std::string> list;
    std::string address;
    bool allowed;
  } cases[] = {
      {{"127.0.0.0/8"}, "127.0.0.2", true},
      {{"127.0.0.1"}, "127.0.0.2", false},
      {{"127.0.0.1"}, "::ffff:127.0.0.1", true},
      {{"172.16.0.0/12"}, "172.31.255.255", true},
      {{"172.16.0.0/12"}, "172.32.0.1", false},
      {{"10.0.0.0/8", "192.168.0.0/16"}, "192.168.7.9", true},
      {{"10.0.0.0/8"}, "11.0.0.1", false},
      {{"0.0.0.0/0"}, "8.8.8.8", true},
      {{"0.0.0.0/0"}, "2001:db8::1", false},
      {{"::1"}, "::1", true},
      {{"::1"}, "127.0.0.1", false},
      {{"fc00::/7"}, "fd12:3456::1", true},
      {{"fc00::/7"}, "fe80::1", false},
      {{"::/0"}, "10.1.1.1", true},                 // every IPv6 address, IPv4-mapped ones included
      {{"::ffff:10.0.0.0/104"}, "10.1.1.1", true},  // 10.0.0.0/8 written as IPv6
      {{"::ffff:10.0.0.0/104"}, "11.1.1.1", false},
  };
  for (const auto& c : cases) {
    Result<AllowList> list = AllowList::Parse(c.list);
    ASSERT_TRUE(list.ok()) << list.error().text();
    Result<Address16> address = ParseAddress(c.address);
    ASSERT_TRUE(address.ok()) << c.address;
    EXPECT_EQ(list->Allows(*address), c.allowed) << c.list[0] << " " << c.address;
  }
  EXPECT_TRUE(AllowList::Parse({})->empty());
}

TEST(AllowListTest, ABadEntryIsNamed) {
  for (const char* bad : {"127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0",
                          "localhost", "", "10.0.0.0/-1", " 10.0.0.1", "10.0.0.0/-0", "10.0.0.0/+8",
                          "fe80::1%eth0", "::ffff:10.0.0.0/8", "::ffff:0.0.0.0/95"}) {
    Result<AllowList> list = AllowList::Parse({"::1", bad});
    ASSERT_FALSE(list.ok()) << bad;
    EXPECT_EQ(list.error().text(), fmt::format("server.allow 中的条目无效: {:?}", bad));
  }
}

}  // namespace
}  // namespace tr
