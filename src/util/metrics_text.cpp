#include "util/metrics_text.h"

#include <fmt/format.h>

namespace tr::metrics {
namespace {

void Name(std::string& out, std::string_view name, Labels labels) {
  out += name;
  if (labels.size() == 0) return;
  char sep = '{';
  for (const auto& [key, value] : labels) {
    out += sep;
    out += key;
    out += "=\"";
    for (char c : value) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else {
        out += c;
      }
    }
    out += '"';
    sep = ',';
  }
  out += '}';
}

}  // namespace

void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

void Sample(std::string& out, std::string_view name, Labels labels, uint64_t value) {
  Name(out, name, labels);
  fmt::format_to(std::back_inserter(out), " {}\n", value);
}

void Sample(std::string& out, std::string_view name, Labels labels, double value) {
  Name(out, name, labels);
  fmt::format_to(std::back_inserter(out), " {}\n", value);
}

}  // namespace tr::metrics
