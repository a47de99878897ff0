// Browser origins: which requests a web browser sent may be answered (the server.origins
// setting).
//
// A page of any site open in a browser on the shop's network can make that browser send requests
// to the service: a form's post or a script's fetch, and through a name of its own that it makes
// resolve to the service's address (DNS rebinding) even read the answers. A browser marks every
// such request with an Origin header or with Sec-Fetch-* headers; the scanners, the desk's own
// HTTP client and command-line tools send neither, and are never asked. A browser's request is
// answered only when the host of its Origin (when it has one) and its Host are an IP address,
// "localhost", or a name the shop listed for its desk front-end. Pure values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tr {

class BrowserOrigins {
 public:
  // `names`: host names ("desk.shop.lan"), letters, digits, '-' and '.', matched ignoring case.
  // Fails naming the first entry that is no host name: "server.origins 中的条目无效: \"...\"".
  static Result<BrowserOrigins> Parse(const std::vector<std::string>& names);

  // Whether a request may be answered. `origin`: its Origin header, if any; `host`: its Host
  // header; `fetch_metadata`: it carries a Sec-Fetch-* header. A request with neither header is
  // always answered.
  bool Allows(std::optional<std::string_view> origin, std::string_view host,
              bool fetch_metadata) const;

 private:
  // An IP address, "localhost" or a listed name (the host part alone, without a port).
  bool Trusted(std::string_view host) const;

  std::vector<std::string> names_;  // without a final dot
};

}  // namespace tr
