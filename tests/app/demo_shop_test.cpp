// The demo shop that `make run` starts with (made by build/seed): every list route a newcomer tries
// from the README answers with rows, none with an error or an empty list.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "running_service.h"

namespace tr {
namespace {

using testing::RunningService;

TEST(DemoShop, EveryListRouteHasRows) {
  testing::TempDir dir;
  const std::string db = (dir.path() / "tallyrack.db").string();
  const std::string seed = std::string(SEED_BINARY) + " " + db + " >/dev/null";
  ASSERT_EQ(std::system(seed.c_str()), 0) << seed;
  RunningService service(db);
  const struct {
    const char* method;
    const char* target;
  } lists[] = {
      {"GET", "/purchase/all"},
      {"GET", "/purchaseDetails/all"},
      {"GET", "/purchaseDetails/byOrderId?orderId=1"},
      {"GET", "/inventory/getPurchaseListByNodeCash"},
      {"POST", "/returnGoods/listReturnGoods"},
      {"GET", "/returnGoods/listReturnedArticulos?documentoNo=5"},
  };
  for (const auto& list : lists) {
    testing::RawResponse r = service.Send(list.method, list.target);
    EXPECT_EQ(r.status, 200) << list.target << ": " << r.body;
    EXPECT_NE(r.body.find(R"("data":[{)"), std::string::npos) << list.target << ": " << r.body;
  }
}

}  // namespace
}  // namespace tr
