#include "controllers/products/product_changes.h"

#include <algorithm>

#include "log/go_format.h"
#include "records/number_helpers.h"

namespace tr {

std::vector<Change> ChangesOf(const UpdateProductRequest& req) {
  std::vector<Change> changes;
  auto text = [&](const char* column, const std::string& v) {
    if (!v.empty()) changes.push_back({column, v, v});
  };
  auto real = [&](const char* column, const std::string& v) {
    if (v.empty()) return;
    const double d = parseFloat64(v);
    changes.push_back({column, d, FormatRealV(d)});
  };
  auto integer = [&](const char* column, const std::string& v) {
    if (v.empty()) return;
    const int64_t n = parseInt(v);
    changes.push_back({column, n, std::to_string(n)});
  };
  text("UserCode", req.UserCode);
  text("BarCode", req.BarCode);
  text("ProductName", req.ProductName);
  text("ProductName2", req.ProductName2);
  real("PricePurchase", req.PricePurchase);
  real("UnitPrice", req.UnitPrice);
  if (!req.UnitPrice2.empty()) {
    const std::optional<double> d = parseFloat64Ptr(req.UnitPrice2);
    changes.push_back({"UnitPrice2", d ? db::Value(*d) : db::Value::Null(db::Kind::kReal),
                       d ? FormatRealV(*d) : "<nil>"});
  }
  integer("CategoryID", req.CategoryID);
  integer("SupplierID", req.SupplierID);
  real("UnitsInStock", req.UnitsInStock);
  integer("Discount", req.Discount);
  if (!req.Tax.empty()) {
    const float f = parseFloat32(req.Tax);
    changes.push_back({"Tax", f, FormatReal32V(f)});
  }
  return changes;
}

std::string ChangeMapText(std::vector<Change> changes) {
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.column < b.column; });
  std::string out = "map[";
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) out += ' ';
    out += changes[i].column + ":" + changes[i].text;
  }
  return out + "]";
}

}  // namespace tr
