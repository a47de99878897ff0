#include "util/networks.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace tr {
namespace {

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsIpv4Mapped(const Address16& a) {
  for (size_t i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xFF && a[11] == 0xFF;
}

}  // namespace

Result<Address16> ParseAddress(std::string_view text) {
  const std::string s(text);
  Address16 out{};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xFF;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return Errorf("not an address: {:?}", text);
}

Result<AllowList> AllowList::Parse(const std::vector<std::string>& entries) {
  AllowList list;
  for (const std::string& entry : entries) {
    const auto invalid = [&entry] { return Errorf("server.allow 中的条目无效: {:?}", entry); };
    const size_t slash = entry.find('/');
    Result<Address16> base = ParseAddress(std::string_view(entry).substr(0, slash));
    if (!base) return invalid();
    const bool v4 = entry.substr(0, slash).find(':') == std::string::npos;
    Network network{.base = *base, .prefix = 128};
    if (slash != std::string::npos) {
      // Digits only: no sign ("/-0" would read as /0), nothing past the family's length.
      const std::string_view digits = std::string_view(entry).substr(slash + 1);
      int bits = -1;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      if (digits.empty() || !IsAsciiDigit(digits.front()) || ec != std::errc() ||
          end != digits.data() + digits.size() || bits > (v4 ? 32 : 128)) {
        return invalid();
      }
      network.prefix = v4 ? 96 + bits : bits;
    }
    // An IPv4-mapped base written as IPv6 with a prefix shorter than the mapping itself would
    // take in every IPv4 client ("::ffff:10.0.0.0/8"), not the network it seems to name.
    if (!v4 && IsIpv4Mapped(*base) && network.prefix < 96) return invalid();
    list.networks_.push_back(network);
  }
  return list;
}

bool AllowList::Allows(const Address16& address) const {
  for (const Network& n : networks_) {
    int bits = n.prefix;
    size_t i = 0;
    for (; bits >= 8; bits -= 8, ++i) {
      if (address[i] != n.base[i]) break;
    }
    if (bits >= 8) continue;
    if (bits == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - bits));
    if ((address[i] & mask) == (n.base[i] & mask)) return true;
  }
  return false;
}

}  // namespace tr
