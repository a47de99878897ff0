// Prometheus' text exposition format (version 0.0.4): each family's HELP and TYPE lines, then
// its samples, "name{label="value",...} number".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tr::metrics {

// The content type a scraper expects for this format.
inline constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The HELP and TYPE lines ("counter", "gauge", "histogram") of the family `name`.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help);
// One sample; label values are escaped as the format wants (backslash, quote, line feed).
void Sample(std::string& out, std::string_view name, Labels labels, uint64_t value);
void Sample(std::string& out, std::string_view name, Labels labels, double value);

}  // namespace tr::metrics
