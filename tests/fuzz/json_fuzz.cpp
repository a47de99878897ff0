// Fuzz target for request-body binding: the JSON reader and the binding rules, for a record with
// texts, numbers, optionals and date-times (Purchase), one with a nested list
// (SubmitReturnGoodsRequest) and a list body (BatchItem).
//
// Checks, besides memory safety: binding is deterministic, and a record that binds writes JSON
// that the reader takes back.
// Built by scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/bind.h"
#include "json/record_json.h"
#include "json/value.h"
#include "records/requests.h"
#include "records/tables.h"

namespace {

template <typename R>
void BindTwice(std::string_view body) {
  R first, second;
  const tr::Status a = tr::json::BindBody(body, &first);
  const tr::Status b = tr::json::BindBody(body, &second);
  if (a.ok() != b.ok() || (!a.ok() && a.error().text() != b.error().text())) std::abort();
  if (!a.ok()) return;
  tr::json::Writer w;
  tr::json::WriteRecord(first, w);
  if (!w.ok()) return;  // a real that is not finite is refused by the writer, as answers are
  if (!tr::json::ParseWhole(w.Take()).ok()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  BindTwice<tr::Purchase>(body);
  BindTwice<tr::SubmitReturnGoodsRequest>(body);
  std::vector<tr::BatchItem> items;
  (void)tr::json::BindBodyList(body, &items);
  return 0;
}
