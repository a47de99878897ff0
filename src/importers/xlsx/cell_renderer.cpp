#include "importers/xlsx/cell_renderer.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "importers/xlsx/excel_date.h"
#include "importers/xlsx/general_format.h"
#include "importers/xlsx/shared_strings.h"

namespace tr::xlsx {
namespace {

template <typename T>
bool ParseWhole(std::string_view text, T* value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<std::string> CellRenderer::Text(const CellXml& cell) const {
  size_t style_index = 0;
  if (!cell.style.empty() && !ParseWhole(cell.style, &style_index)) style_index = 0;
  const NumberFormat& format = context_.styles.ForStyle(style_index);
  const std::string_view raw = cell.value;
  const std::string_view type = cell.type;

  if (type.empty() || type == "n") {
    if (raw.empty() && cell.has_inline_string) {
      return format.FormatText(DecodeEscapes(cell.inline_text));
    }
    double number;
    if (!ParseWhole(raw, &number) || !std::isfinite(number)) return std::string(raw);
    return format.IsGeneral() ? FormatGeneral(number) : format.Format(number, context_.date1904);
  }
  if (type == "s") {
    size_t index;
    const std::vector<std::string>& strings = context_.shared_strings;
    if (!ParseWhole(raw, &index) || index >= strings.size()) {
      return Errorf("shared string {} does not exist ({} strings)", raw, strings.size());
    }
    return format.IsGeneral() ? strings[index] : format.FormatText(strings[index]);
  }
  if (type == "inlineStr") return format.FormatText(DecodeEscapes(cell.inline_text));
  if (type == "str") return format.FormatText(raw);
  if (type == "b") {
    if (raw == "1") return std::string("TRUE");
    if (raw == "0") return std::string("FALSE");
  }
  if (type == "d" && format.IsDate()) {
    if (const std::optional<double> serial = IsoToSerial(raw, context_.date1904)) {
      return format.Format(*serial, context_.date1904);
    }
  }
  return std::string(raw);  // errors ("#N/A") and anything unknown: as stored
}

}  // namespace tr::xlsx
