// The shortfall remark written into a purchase when it is settled to what was received: one piece
// per line received short, in the order the lines were read,
//   " 条码：<BarCode> 差数：<received - ordered> 数量：<ordered> 收货：<received> ;"
// each number rounded on its own to an integer, halves to even, with "-0" for a small negative
// difference. A null received quantity counts as 0 (the joined line reads it so); a line without
// a bar code shows an empty one. Empty when no line is short.
#pragma once

#include <string>
#include <vector>

#include "records/tables.h"

namespace tr {

std::string ShortfallRemark(const std::vector<PurchaseDetailsWithProduct>& lines);

}  // namespace tr
