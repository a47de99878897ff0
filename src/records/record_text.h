// The "%+v" text of a described record in log lines: "{Name:value Name:value ...}" in declared
// order, texts unchanged (an empty text leaves nothing after the colon), reals in their log form,
// absent values as <nil>.
#pragma once

#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

#include "log/go_format.h"
#include "records/field.h"

namespace tr {

template <typename R>
std::string RecordPlusV(const R& record) {
  std::string out = "{";
  bool first = true;
  for (const Field<R>& f : Describe<R>::kFields) {
    if (!first) out += ' ';
    first = false;
    out += f.name;
    out += ':';
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, NestedRef<R>>) {
            out += "{...}";
          } else {
            using V = std::remove_cvref_t<decltype(record.*m)>;
            if constexpr (std::is_same_v<V, DateTime> ||
                          std::is_same_v<V, std::optional<DateTime>> ||
                          std::is_same_v<V, std::optional<Bytes>>) {
              out += "<value>";
            } else if constexpr (std::is_same_v<V, std::string>) {
              out += record.*m;  // a text shows as it is
            } else if constexpr (std::is_same_v<V, double>) {
              out += FormatRealV(record.*m);  // what LogArg's real prints, without fmt
            } else if constexpr (std::is_same_v<V, int64_t>) {
              const fmt::format_int digits(record.*m);
              out.append(digits.data(), digits.size());
            } else {
              fmt::format_to(std::back_inserter(out), "{}", LogArg(record.*m));
            }
          }
        },
        f.member);
  }
  return out + "}";
}

}  // namespace tr
