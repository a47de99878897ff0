#include "controllers/purchases/shortfall_remark.h"

#include "util/numbers.h"

namespace tr {

std::string ShortfallRemark(const std::vector<PurchaseDetailsWithProduct>& lines) {
  std::string remark;
  for (const PurchaseDetailsWithProduct& line : lines) {
    if (!(line.Entrada < line.Quantity)) continue;
    remark += " 条码：";
    remark += line.BarCode.value_or("");
    remark += " 差数：" + FormatFixed(line.Entrada - line.Quantity, 0);
    remark += " 数量：" + FormatFixed(line.Quantity, 0);
    remark += " 收货：" + FormatFixed(line.Entrada, 0);
    remark += " ;";
  }
  return remark;
}

}  // namespace tr
