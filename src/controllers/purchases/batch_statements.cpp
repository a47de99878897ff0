#include "controllers/purchases/batch_statements.h"

#include <fmt/format.h>

#include "db/dialect.h"

namespace tr {

std::string CaseText(std::string_view column, std::string_view then, size_t items,
                     std::string_view end) {
  std::string text = fmt::format("CASE {} ", column);
  for (size_t i = 0; i < items; ++i) text += fmt::format("WHEN ? THEN {} ", then);
  return text + std::string(end);
}

std::string CaseUpdate(std::string_view table, std::string_view column, std::string_view key,
                       const std::string& value, size_t items) {
  return fmt::format("UPDATE {} SET {} = {} WHERE {} IN ({})", table, column, value, key,
                     db::Placeholders(items));
}

std::string StockSum(size_t items) {
  std::string text = "COALESCE(UnitsInStock, 0)";
  for (size_t i = 0; i < items; ++i) text += " + CASE ProductID WHEN ? THEN ? ELSE 0 END";
  return text;
}

}  // namespace tr
