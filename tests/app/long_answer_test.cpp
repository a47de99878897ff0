// Long answers leave in pieces written in kept memory: answer after answer of the same length,
// the service keeps one answer's memory rather than adding a new answer's worth each time.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controllers/envelope.h"
#include "json/record_json.h"
#include "records/tables.h"
#include "util/spare_buffers.h"

namespace tr {
namespace {

TEST(LongAnswerTest, TheNextAnswerWritesIntoTheMemoryOfTheLastOne) {
  std::vector<Purchase> purchases(4000);
  for (size_t i = 0; i < purchases.size(); ++i) {
    purchases[i].OrderId = static_cast<int64_t>(i + 1);
    purchases[i].Remark = "Almacén " + std::string(i % 200, 'r');
  }
  json::Writer whole;
  whole.BeginObject();
  whole.Key("code");
  whole.Int(200);
  whole.Key("data");
  json::WriteRecords(purchases, whole);
  whole.Key("message");
  whole.String("获取订单列表成功");
  whole.EndObject();
  const std::string expected = whole.Take();
  ASSERT_GT(expected.size(), size_t{2} << 20);

  // The memory of the previous answer's long pieces; each piece of the next lies in it.
  std::set<const char*> previous;
  size_t kept_after_first = 0;
  for (int round = 0; round < 4; ++round) {
    http::Context c(http::Request{});
    Respond(c, 200,
            {.code = 200, .message = "获取订单列表成功", .data = ScannedRecordsData(purchases)});
    http::BodyPieces body = c.TakeResponseBody();
    EXPECT_GE(body.count(), 3u);
    EXPECT_TRUE(body.Joined() == expected);
    std::set<const char*> pieces;
    for (size_t i = 0; i < body.count(); ++i) {
      if (body.piece(i).capacity() < kMinSpareRoom) continue;
      pieces.insert(body.piece(i).data());
      if (round > 0) {
        EXPECT_TRUE(previous.contains(body.piece(i).data())) << "round " << round << " piece " << i;
      }
    }
    EXPECT_GE(pieces.size(), 2u) << "round " << round;
    previous = std::move(pieces);
    body = http::BodyPieces();  // sent: its memory is kept for the next long answer
    if (round == 0) {
      kept_after_first = SpareBufferBytes();
      // All of the answer but its short envelope text is kept.
      EXPECT_GE(kept_after_first, expected.size() - 4096);
    }
    EXPECT_EQ(SpareBufferBytes(), kept_after_first) << "round " << round;
  }
}

}  // namespace
}  // namespace tr
