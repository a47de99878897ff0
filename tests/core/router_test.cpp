/*
 * Sends requests through a Router and a Dispatcher in memory and compares the whole answer as one
 * string. The fixture registers its routes first, each with a handler that answers its method,
 * pattern and captured parameters. Run then splits a target into path and query, dispatches it,
 * and joins status, body and any Location. A row of the table therefore shows which route matched
 * and what it captured, or which redirect or 404 came instead.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include "http/dispatch.h"
#include "url/query.h"

namespace tr::http {
namespace {

// A router with the shapes of the service's routes; each handler answers its own name.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    // Registered before /purchase/all, so a match on the fixed path cannot be owed to the order of
    // registration.
    Add("GET", "/purchase/:orderId");
    Add("GET", "/purchase/all");
    Add("DELETE", "/purchase/delete/:orderId");
    Add("POST", "/articulo/scan");
    Add("GET", "/purchaseDetails/byOrderId");
    Add("GET", "/img/*filepath");
  }
  void Add(std::string method, std::string path) {
    router_.Add(method, path, [method, path](Context& c) {
      std::string params;
      // Both names are asked of every route, and one it lacks gives empty text: "123||" is an
      // orderId of 123 and no filepath.
      for (auto name : {"orderId", "filepath"}) params += std::string(c.Param(name)) + "|";
      c.Data(200, "text/plain", method + " " + path + " " + params);
    });
  }
  // Runs a request through a dispatcher and returns "status body" plus Location.
  std::string Run(std::string method, std::string target) {
    Request req;
    req.method = method;
    size_t q = target.find('?');
    req.raw_path = target.substr(0, q);
    // Without the npos test, npos + 1 would wrap to 0 and the whole target would become the query.
    req.raw_query = q == std::string::npos ? "" : target.substr(q + 1);
    req.path = url::PathUnescape(req.raw_path).value();
    Context c(std::move(req));
    Dispatcher(router_, [](Context&) {}).Run(c);
    // An empty body still leaves its space, hence the two spaces after 307 in the table.
    std::string out = std::to_string(c.status()) + " " + c.response_body();
    for (const auto& [k, v] : c.response_headers()) {
      if (k == "Location") out += " -> " + v;
    }
    return out;
  }
  Router router_;
};

// Fixed text wins over a parameter, yet /purchase/al and /purchase/allx, which share letters with
// /purchase/all, still reach :orderId. A parameter needs at least one character, so /purchase/ is
// not found, whereas *filepath includes its leading slash and matches /img/ as "/".
TEST_F(RouterTest, Matching) {
  struct {
    const char* method;
    const char* target;
    const char* want;
  } cases[] = {
      {"GET", "/purchase/all", "200 GET /purchase/all ||"},
      {"GET", "/purchase/123", "200 GET /purchase/:orderId 123||"},
      {"GET", "/purchase/allx", "200 GET /purchase/:orderId allx||"},
      {"GET", "/purchase/al", "200 GET /purchase/:orderId al||"},
      {"GET", "/purchaseDetails/byOrderId?orderId=5", "200 GET /purchaseDetails/byOrderId ||"},
      {"GET", "/img/a/b.jpg", "200 GET /img/*filepath |/a/b.jpg|"},
      {"GET", "/img/", "200 GET /img/*filepath |/|"},
      {"DELETE", "/purchase/delete/9", "200 DELETE /purchase/delete/:orderId 9||"},
      // Redirects: 301 for GET, 307 otherwise, the query kept.
      {"GET", "/purchase/all/",
       "301 <a href=\"/purchase/all\">Moved Permanently</a>.\n\n -> /purchase/all"},
      {"GET", "/purchase/all/?x=1&y=2",
       "301 <a href=\"/purchase/all?x=1&amp;y=2\">Moved Permanently</a>.\n\n -> "
       "/purchase/all?x=1&y=2"},
      {"POST", "/articulo/scan/", "307  -> /articulo/scan"},
      {"GET", "/img", "301 <a href=\"/img/\">Moved Permanently</a>.\n\n -> /img/"},
      // Not found: unknown paths, other methods (never 405), letter case, no cleaning.
      {"GET", "/articulo/scan", "404 404 page not found"},
      {"DELETE", "/purchase/all", "404 404 page not found"},
      {"HEAD", "/purchase/all", "404 404 page not found"},
      {"POST", "/Articulo/scan", "404 404 page not found"},
      {"POST", "//articulo/scan", "404 404 page not found"},
      {"POST", "/articulo/../articulo/scan", "404 404 page not found"},
      {"GET", "/purchase/", "404 404 page not found"},
      {"GET", "/nothing", "404 404 page not found"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Run(c.method, c.target), c.want) << c.method << " " << c.target;
}

}  // namespace
}  // namespace tr::http
