#include "util/browser_origins.h"

#include <algorithm>

#include "util/networks.h"
#include "util/text.h"

namespace tr {
namespace {

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// A name without a final dot ("shop.lan." and "shop.lan" are the same host).
std::string_view WithoutFinalDot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

// The host of an authority ("host", "host:port", "[v6]:port"), without the port.
std::string_view HostOfAuthority(std::string_view authority) {
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// The host of an Origin ("http://desk.shop.lan:8080"); empty for an opaque one ("null").
std::string_view HostOfOrigin(std::string_view origin) {
  const size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = origin.substr(scheme + 3);
  return HostOfAuthority(authority.substr(0, authority.find('/')));
}

}  // namespace

Result<BrowserOrigins> BrowserOrigins::Parse(const std::vector<std::string>& names) {
  BrowserOrigins origins;
  for (const std::string& entry : names) {
    const std::string_view name = WithoutFinalDot(entry);
    if (name.empty() || name.front() == '.' || name.front() == '-' || name.back() == '-' ||
        !std::all_of(name.begin(), name.end(), IsHostNameChar)) {
      return Errorf("server.origins 中的条目无效: {:?}", entry);
    }
    origins.names_.emplace_back(name);
  }
  return origins;
}

bool BrowserOrigins::Allows(std::optional<std::string_view> origin, std::string_view host,
                            bool fetch_metadata) const {
  if (!origin.has_value() && !fetch_metadata) return true;
  if (origin.has_value() && !Trusted(HostOfOrigin(*origin))) return false;
  return Trusted(HostOfAuthority(host));
}

bool BrowserOrigins::Trusted(std::string_view host) const {
  host = WithoutFinalDot(host);
  if (host.empty()) return false;
  if (ParseAddress(host).ok() || EqualFoldAscii(host, "localhost")) return true;
  return std::any_of(names_.begin(), names_.end(),
                     [host](const std::string& name) { return EqualFoldAscii(host, name); });
}

}  // namespace tr
