#include "importers/pdf/page_texts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/pdf/pdf_fixture.h"

namespace tr {
namespace {

using pdftest::MakePdf;

// Pages are split between two threads: every page must come back in its own place, for odd and
// even page counts and for a single page.
TEST(PageTextsTest, EveryPageInItsPlace) {
  for (int pages : {1, 2, 5}) {
    std::vector<std::vector<std::string>> fixture;
    for (int i = 1; i <= pages; ++i) fixture.push_back({"page " + std::to_string(i)});
    std::string pdf = MakePdf(fixture);
    Result<PdfDocument> doc = PdfDocument::Open(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    std::vector<Result<std::string>> texts = ExtractPageTexts(*doc, pdf);
    ASSERT_EQ(texts.size(), static_cast<size_t>(pages));
    for (int i = 1; i <= pages; ++i) {
      ASSERT_TRUE(texts[i - 1].ok()) << pages << " pages, page " << i;
      EXPECT_EQ(*texts[i - 1], "page " + std::to_string(i) + "\n") << pages << " pages";
    }
  }
}

TEST(PageTextsTest, UnreadablePageKeepsItsCause) {
  std::string pdf = MakePdf({{"one"}, {"two"}});
  size_t kids = pdf.find("/Kids [4 0 R 6 0 R");
  ASSERT_NE(kids, std::string::npos);
  pdf.replace(kids + 13, 1, "9");  // the second kid points at a missing object
  Result<PdfDocument> doc = PdfDocument::Open(pdf);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  std::vector<Result<std::string>> texts = ExtractPageTexts(*doc, pdf);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(*texts[0], "one\n");
  ASSERT_FALSE(texts[1].ok());
  EXPECT_EQ(texts[1].error().text(), "the page cannot be read");
}

}  // namespace
}  // namespace tr
