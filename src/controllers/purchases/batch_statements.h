// The statements of the batch updates of PurchaseDetailsController, which carry their items in
// CASE expressions: one UPDATE names every item of a run, a CASE picks each row's value.
//
// SQL Server takes at most 2,100 parameters a statement, so a long list is written in several
// statements of the one transaction, kItemsPerStatement items (three parameters each) at a time.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr {

inline constexpr size_t kItemsPerStatement = 600;

// The items of `list` cut into the runs that one statement each writes, in list order.
template <typename T>
std::vector<std::span<const T>> StatementRuns(const std::vector<T>& list) {
  std::vector<std::span<const T>> runs;
  for (size_t from = 0; from < list.size(); from += kItemsPerStatement) {
    runs.emplace_back(list.data() + from, std::min(kItemsPerStatement, list.size() - from));
  }
  return runs;
}

// "CASE <column> WHEN ? THEN <then> ... <end>", one WHEN per item.
std::string CaseText(std::string_view column, std::string_view then, size_t items,
                     std::string_view end);

// "UPDATE <table> SET <column> = <value> WHERE <key> IN (?, ...)".
std::string CaseUpdate(std::string_view table, std::string_view column, std::string_view key,
                       const std::string& value, size_t items);

// The stock after a run of items: every item adds its amount to its product, so a product named
// by several items gains all of them (one CASE per item, each adding 0 to other products).
std::string StockSum(size_t items);

}  // namespace tr
