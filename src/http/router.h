// Router: method -> path tree, matching requests to handlers the way the desk's clients expect:
//   - paths are matched as sent (decoded, letter case included, no cleaning);
//   - a literal segment wins over a parameter (":orderId") at the same place, and matching falls
//     back to the parameter when the literal branch does not match to the end;
//   - a final "*name" segment takes the rest of the path, slashes included, with its leading "/";
//   - when nothing matches but the path with a trailing slash added or removed does, the request
//     is redirected there (the server answers 301 for GET, 307 otherwise);
//   - anything else is not found (404), also for a known path under another method.
// Built once at start-up, then only read: safe for concurrent Find calls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/context.h"

namespace tr::http {

// Where a request's handler runs. Handlers that only run a few short statements that never wait
// on a lock are answered in place, on the connection's I/O thread with no thread switch; anything
// that may take long goes to a pool of threads, so it never holds up the other connections an I/O
// thread serves: write transactions (which can wait for the database's write lock) to the
// workers, supplier downloads and document parsing to the import threads of their own, so a
// supplier that sends slowly holds only other imports, never receiving, stock takes or returns.
enum class Lane : unsigned char { kInPlace, kWorker, kImport };

// Chooses the lane of each request of a route. Empty: the workers.
using Placement = std::function<Lane(const Request&)>;

struct Route {
  Handler handler;
  Placement lane;
  size_t index = 0;  // its place in Router::routes()
};

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // REQUIRES: path starts with "/"; a "*name" segment only last.
  void Add(std::string_view method, std::string_view path, Handler handler, Placement lane = {});

  enum class Outcome { kFound, kRedirect, kNotFound };
  struct Match {
    Outcome outcome = Outcome::kNotFound;
    const Route* route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    bool redirect_add_slash = false;  // kRedirect: add (true) or remove (false) the last "/"
  };
  Match Find(std::string_view method, std::string_view path) const;

  // Registered routes in registration order, for the start-up listing.
  const std::vector<std::pair<std::string, std::string>>& routes() const { return routes_; }

 private:
  struct Node;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> trees_;
  std::vector<std::pair<std::string, std::string>> routes_;
};

}  // namespace tr::http
