// Client networks: which addresses may use the service (the server.allow setting).
//
// An entry is an address ("192.168.1.20", "::1") or a network in CIDR form ("10.0.0.0/8",
// "fc00::/7"); an address alone is a network of that one address. IPv4 addresses are held as
// IPv4-mapped IPv6 addresses ("::ffff:10.1.2.3"), so a client that reaches a dual-stack listener
// as ::ffff:10.1.2.3 matches "10.0.0.0/8" like one that reaches an IPv4 listener. Pure values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tr {

using Address16 = std::array<uint8_t, 16>;

// The address in textual form ("127.0.0.2", "::1", "::ffff:127.0.0.2"), IPv4 mapped; an error
// when the text is no address.
Result<Address16> ParseAddress(std::string_view text);

class AllowList {
 public:
  // Every entry must parse; fails naming the first that does not: "server.allow 中的条目无效:
  // \"10.0.0.0/33\"".
  static Result<AllowList> Parse(const std::vector<std::string>& entries);

  // No entries: everyone is allowed.
  bool empty() const { return networks_.empty(); }
  bool Allows(const Address16& address) const;

 private:
  struct Network {
    Address16 base{};
    int prefix = 128;  // leading bits that must match
  };
  std::vector<Network> networks_;
};

}  // namespace tr
