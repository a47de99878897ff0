#include "http/form.h"

#include <gtest/gtest.h>

namespace tr::http {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Part(std::string_view disposition, std::string_view value) {
  return "--B\r\nContent-Disposition: form-data; " + std::string(disposition) + "\r\n\r\n" +
         std::string(value) + "\r\n";
}

TEST(FormTest, UrlEncodedAndMultipartFields) {
  EXPECT_EQ(ParseFormBody("application/x-www-form-urlencoded", "a=1&b=x+y%21&a=2"),
            (Fields{{"a", "1"}, {"b", "x y!"}, {"a", "2"}}));
  EXPECT_EQ(ParseFormBody("Application/X-WWW-Form-Urlencoded; charset=utf-8", "c=3"),
            (Fields{{"c", "3"}}));
  EXPECT_EQ(ParseFormBody("multipart/form-data; boundary=\"B\"",
                          Part("name=\"documentoNo\"", "12") +
                              Part("name=\"file\"; filename=\"a.txt\"", "skipped") +
                              Part("name=\"nombre\"", "caja\r\nazul") + "--B--\r\n"),
            (Fields{{"documentoNo", "12"}, {"nombre", "caja\r\nazul"}}));
  const struct {
    const char* type;
    std::string body;
  } no_fields[] = {
      {"application/json", R"({"a":1})"},
      {"", "a=1"},
      {"multipart/form-data", Part("name=\"a\"", "1") + "--B--"},         // no boundary
      {"multipart/form-data; boundary=B", "--B\r\nContent-Disposition"},  // cut short
  };
  for (const auto& c : no_fields) EXPECT_TRUE(ParseFormBody(c.type, c.body).empty()) << c.type;
}

TEST(FormTest, HostileMultipartBodiesAreRefusedWhole) {
  std::string many;
  for (int i = 0; i < 10'000; ++i) many += Part("name=\"f\"", "x");
  EXPECT_TRUE(ParseFormBody("multipart/form-data; boundary=B", many + "--B--\r\n").empty());
  const std::string huge =
      Part("name=\"documentoNo\"", "1") + Part("name=\"big\"", std::string(60 << 20, 'x'));
  EXPECT_TRUE(ParseFormBody("multipart/form-data; boundary=B", huge + "--B--\r\n").empty());
}

}  // namespace
}  // namespace tr::http
