#include "importers/pdf/pdf_document.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "importers/pdf/pdf_fixture.h"
#include "support/library_text.h"

namespace tr {
namespace {

using pdftest::FixturePage;
using pdftest::MakePdf;
using testing::IsLibraryText;

TEST(PdfDocumentTest, TextOfEveryPageInOrder) {
  std::string pdf = MakePdf({
      {"Articulo|Caja|Uds", "A1234|1|x|1.5 |10|  5 |0|1.21|  12   |14.52", "Nº 7 ñandú"},
      {"second page"},
  });
  Result<PdfDocument> doc = PdfDocument::Open(pdf);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  ASSERT_EQ(doc->PageCount(), 2);

  Result<PdfPage> first = doc->Page(1);
  ASSERT_TRUE(first.ok());
  Result<std::string> text = first->Text();
  ASSERT_TRUE(text.ok());
  // poppler keeps single blanks inside a line and writes a run of blanks as one.
  EXPECT_EQ(*text, "Articulo|Caja|Uds\nA1234|1|x|1.5 |10| 5 |0|1.21| 12 |14.52\nNº 7 ñandú\n");
  EXPECT_EQ(*doc->Page(2)->Text(), "second page\n");
}

TEST(PdfDocumentTest, PagesOutOfRangeFail) {
  std::string pdf = MakePdf({{"only page"}});
  Result<PdfDocument> doc = PdfDocument::Open(pdf);
  ASSERT_TRUE(doc.ok());
  for (int number : {0, 2, -1}) {
    Result<PdfPage> page = doc->Page(number);
    ASSERT_FALSE(page.ok()) << number;
    EXPECT_EQ(page.error().text(), fmt::format("no page {} in the document", number));
  }
}

TEST(PdfDocumentTest, DamagedPageTreeEntryFails) {
  // The second kid points at an object the file does not have.
  std::string pdf = MakePdf({{"one"}, {"two"}});
  size_t kids = pdf.find("/Kids [4 0 R 6 0 R");
  ASSERT_NE(kids, std::string::npos);
  pdf.replace(kids + 13, 1, "9");
  Result<PdfDocument> doc = PdfDocument::Open(pdf);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  ASSERT_EQ(doc->PageCount(), 2);
  EXPECT_TRUE(doc->Page(1).ok());
  Result<PdfPage> second = doc->Page(2);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "the page cannot be read");
}

TEST(PdfDocumentTest, MediaBoxCornersAreSorted) {
  for (const char* box : {"10 20 595 842", "595 842 10 20", "10 842 595 20"}) {
    std::string pdf = MakePdf({FixturePage{{}, true, box}});
    Result<PdfDocument> doc = PdfDocument::Open(pdf);
    ASSERT_TRUE(doc.ok());
    MediaBox b = doc->Page(1)->GetMediaBox();
    EXPECT_EQ(b.lower_left_x, 10) << box;
    EXPECT_EQ(b.lower_left_y, 20) << box;
    EXPECT_EQ(b.upper_right_x, 595) << box;
    EXPECT_EQ(b.upper_right_y, 842) << box;
  }
}

TEST(PdfDocumentTest, ResourcesOwnInheritedOrNone) {
  struct Case {
    const char* name;
    bool own;
    bool on_tree;
    bool want;
  } cases[] = {
      {"own", true, false, true},
      {"none", false, false, false},
      {"inherited from the page tree", false, true, true},
  };
  for (const Case& c : cases) {
    std::string pdf = MakePdf({FixturePage{{"x"}, c.own}}, {c.on_tree});
    Result<PdfDocument> doc = PdfDocument::Open(pdf);
    ASSERT_TRUE(doc.ok()) << c.name;
    EXPECT_EQ(doc->Page(1)->HasResources(), c.want) << c.name;
  }
}

TEST(PdfDocumentTest, UnreadableBytesFailWithCause) {
  std::string good = MakePdf({{"x"}});
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;
  } cases[] = {
      {"empty", "", "not a PDF file"},
      {"html error page", "<html><body><h1>404 Not Found</h1></body></html>", "not a PDF file"},
      {"header only", "%PDF-1.4\n%%EOF\n", "{lib}"},  // poppler's words
      {"cut after the header", good.substr(0, 40), "{lib}"},
  };
  for (const Case& c : cases) {
    Result<PdfDocument> doc = PdfDocument::Open(c.bytes);
    ASSERT_FALSE(doc.ok()) << c.name;
    EXPECT_THAT(doc.error().text(), IsLibraryText(c.cause)) << c.name;
  }
}

}  // namespace
}  // namespace tr
