#include "http/router.h"

namespace tr::http {

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> param;
  std::string param_name;
  std::string catch_all_name;
  std::unique_ptr<Route> catch_all;
  std::unique_ptr<Route> route;
};

namespace {

// "/a/b" -> {"a", "b"}; "/" -> {""}; "/a/" -> {"a", ""}.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  out.reserve(8);  // deeper paths are rare: one allocation, not one per doubling
  path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

Router::Router() = default;
Router::~Router() = default;

void Router::Add(std::string_view method, std::string_view path, Handler handler, Placement lane) {
  const size_t index = routes_.size();
  routes_.emplace_back(method, path);
  auto& root = trees_[std::string(method)];
  if (!root) root = std::make_unique<Node>();
  Node* node = root.get();
  for (std::string_view seg : Segments(path)) {
    if (!seg.empty() && seg[0] == '*') {
      node->catch_all_name = seg.substr(1);
      node->catch_all = std::make_unique<Route>(std::move(handler), std::move(lane), index);
      return;
    }
    if (!seg.empty() && seg[0] == ':') {
      if (!node->param) node->param = std::make_unique<Node>();
      node->param_name = seg.substr(1);
      node = node->param.get();
      continue;
    }
    auto it = node->literals.find(seg);
    if (it == node->literals.end()) {
      it = node->literals.emplace(std::string(seg), std::make_unique<Node>()).first;
    }
    node = it->second.get();
  }
  node->route = std::make_unique<Route>(std::move(handler), std::move(lane), index);
}

namespace {

// Depth-first match: literal first, then the parameter, then a catch-all.
template <typename N>
const Route* MatchFrom(const N* node, const std::vector<std::string_view>& segs, size_t i,
                       std::string_view path, size_t offset,
                       std::vector<std::pair<std::string, std::string>>* params) {
  if (i == segs.size()) return node->route.get();
  std::string_view seg = segs[i];
  size_t next_offset = offset + 1 + seg.size();
  if (auto it = node->literals.find(seg); it != node->literals.end()) {
    if (const Route* r = MatchFrom(it->second.get(), segs, i + 1, path, next_offset, params)) {
      return r;
    }
  }
  if (node->param && !seg.empty()) {
    params->emplace_back(node->param_name, std::string(seg));
    if (const Route* r = MatchFrom(node->param.get(), segs, i + 1, path, next_offset, params)) {
      return r;
    }
    params->pop_back();
  }
  if (node->catch_all) {
    params->emplace_back(node->catch_all_name, std::string(path.substr(offset)));
    return node->catch_all.get();
  }
  return nullptr;
}

}  // namespace

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  Match m;
  auto tree = trees_.find(method);
  if (tree == trees_.end() || path.empty() || path[0] != '/') return m;
  const Node* root = tree->second.get();
  if (const Route* r = MatchFrom(root, Segments(path), 0, path, 0, &m.params)) {
    m.outcome = Outcome::kFound;
    m.route = r;
    return m;
  }
  m.params.clear();
  // The same path with the trailing slash toggled.
  std::string other(path);
  bool add = other.back() != '/';
  if (add) {
    other.push_back('/');
  } else if (other.size() > 1) {
    other.pop_back();
  } else {
    return m;
  }
  std::vector<std::pair<std::string, std::string>> ignored;
  if (MatchFrom(root, Segments(other), 0, other, 0, &ignored) != nullptr) {
    m.outcome = Outcome::kRedirect;
    m.redirect_add_slash = add;
  }
  return m;
}

}  // namespace tr::http
