#include "importers/html/web_address.h"

#include "url/query.h"

#include <algorithm>

#include <fmt/format.h>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "importers/csv/go_quote.h"

namespace tr {
namespace {

// How a part of an address is decoded; the host allows fewer characters and escapes.
enum class Part { kHost, kZone, kUserInfo, kPath, kFragment, kQueryComponent };

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// True when an ASCII character may stand unescaped in a host name (or IPv6 zone).
bool HostCharOk(char c) {
  if (IsAlnum(c)) return true;
  return std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// Checks the escapes (and for a host its characters) and decodes them.
Result<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Errorf("invalid URL escape {}", GoQuote(s.substr(i, 3)));
      }
      std::string_view escape = s.substr(i, 3);
      int v = HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]);
      // A host may escape only non-ASCII bytes (and "%25" in an IPv6 zone); a zone only bytes
      // that could stand in a host anyway.
      bool host_refuses = part == Part::kHost && v < 0x80 && escape != "%25";
      bool zone_refuses =
          part == Part::kZone && escape != "%25" && v != ' ' && !HostCharOk(static_cast<char>(v));
      if (host_refuses || zone_refuses) return Errorf("invalid URL escape {}", GoQuote(escape));
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    if ((part == Part::kHost || part == Part::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        !HostCharOk(c)) {
      return Errorf("invalid character {} in host name", GoQuote(s.substr(i, 1)));
    }
    out += part == Part::kQueryComponent && c == '+' ? ' ' : c;
    ++i;
  }
  return out;
}

// "" or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == host.npos) return Error("missing ']' in host");
    std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return Errorf("invalid port {} after host", GoQuote(port));
    if (size_t zone = host.substr(0, close).find("%25"); zone != host.npos) {
      for (auto [piece, part] : {std::pair{host.substr(0, zone), Part::kHost},
                                 std::pair{host.substr(zone, close - zone), Part::kZone},
                                 std::pair{host.substr(close), Part::kHost}}) {
        Result<std::string> ok = Unescape(piece, part);
        if (!ok.ok()) return ok;
      }
      return std::string(host);
    }
  } else if (size_t colon = host.rfind(':'); colon != host.npos) {
    std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) return Errorf("invalid port {} after host", GoQuote(port));
  }
  Result<std::string> ok = Unescape(host, Part::kHost);
  if (!ok.ok()) return ok;
  return std::string(host);
}

bool ValidUserInfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
  });
}

Result<std::string> ParseAuthority(std::string_view authority) {
  size_t at = authority.rfind('@');
  Result<std::string> host = ParseHost(at == authority.npos ? authority : authority.substr(at + 1));
  if (!host.ok() || at == authority.npos) return host;
  std::string_view user = authority.substr(0, at);
  if (!ValidUserInfo(user)) return Error("net/url: invalid userinfo");
  size_t colon = user.find(':');
  for (std::string_view piece :
       {user.substr(0, colon), colon == user.npos ? std::string_view() : user.substr(colon + 1)}) {
    Result<std::string> ok = Unescape(piece, Part::kUserInfo);
    if (!ok.ok()) return ok;
  }
  return host;
}

// The scheme before ":" when the address starts with one; *rest is what follows it.
Result<std::string> SplitScheme(std::string_view text, std::string_view* rest) {
  *rest = text;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::string();
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error("missing protocol scheme");
      *rest = text.substr(i + 1);
      std::string scheme(text.substr(0, i));
      std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                     [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; });
      return scheme;
    }
    return std::string();
  }
  return std::string();
}

// Everything but the fragment.
Result<WebAddress> ParseReference(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return Error("net/url: invalid control character in URL");
  }
  WebAddress address;
  if (text == "*") {
    address.path = "*";
    return address;
  }
  std::string_view rest;
  Result<std::string> scheme = SplitScheme(text, &rest);
  if (!scheme.ok()) return std::move(scheme).error();
  address.scheme = std::move(*scheme);

  // A lone "?" at the end asks for an empty query; otherwise the query starts at the first "?".
  if (size_t q = rest.find('?'); q != rest.npos) {
    if (q + 1 < rest.size()) address.raw_query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!address.scheme.empty()) {
      address.opaque = rest;
      return address;
    }
    if (rest.substr(0, rest.find('/')).find(':') != rest.npos) {
      return Error("first path segment in URL cannot contain colon");
    }
  }
  bool has_authority =
      rest.substr(0, 2) == "//" && (!address.scheme.empty() || rest.substr(0, 3) != "///");
  if (has_authority) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == authority.npos ? std::string_view() : authority.substr(slash);
    Result<std::string> host = ParseAuthority(authority.substr(0, slash));
    if (!host.ok()) return std::move(host).error();
    address.host = std::move(*host);
  }
  Result<std::string> path = Unescape(rest, Part::kPath);
  if (!path.ok()) return std::move(path).error();
  address.path = std::move(*path);
  return address;
}

}  // namespace

Result<WebAddress> ParseWebAddress(std::string_view text) {
  size_t hash = text.find('#');
  std::string_view before = text.substr(0, hash);
  Result<WebAddress> address = ParseReference(before);
  if (!address.ok()) return Errorf("parse {}: {}", GoQuote(before), address.error());
  if (hash != text.npos) {
    Result<std::string> fragment = Unescape(text.substr(hash + 1), Part::kFragment);
    if (!fragment.ok()) return Errorf("parse {}: {}", GoQuote(text), fragment.error());
    address->fragment = std::move(*fragment);
  }
  return address;
}

std::string FirstQueryValue(std::string_view raw_query, std::string_view key) {
  return url::FirstValue(url::ParseQuery(raw_query), key).value_or("");
}

std::string EncodePath(std::string_view path) {
  static constexpr auto kPathChars = boost::urls::pchars + '/';
  return boost::urls::encode(boost::urls::string_view(path.data(), path.size()), kPathChars);
}

}  // namespace tr
