#include "importers/pdf/page_texts.h"

#include <thread>

#include "util/caught.h"

namespace tr {
namespace {

Result<std::string> PageText(const PdfDocument& doc, int number) {
  Result<PdfPage> page = doc.Page(number);
  if (!page.ok()) return std::move(page).error();
  return page->Text();
}

// Reads pages first, first + 2, ... (counted from 1) into texts.
void ReadEveryOtherPage(const PdfDocument& doc, int first,
                        std::vector<Result<std::string>>& texts) {
  for (int number = first; number <= static_cast<int>(texts.size()); number += 2) {
    texts[static_cast<size_t>(number - 1)] = PageText(doc, number);
  }
}

}  // namespace

std::vector<Result<std::string>> ExtractPageTexts(const PdfDocument& doc,
                                                  std::string_view pdf_bytes) {
  int pages = doc.PageCount();
  // Every entry is overwritten by exactly one of the two threads.
  std::vector<Result<std::string>> texts(static_cast<size_t>(pages), Error(""));
  bool second_opened = false;
  Status second_read = Ok();
  {
    // Joined on every way out of this scope, before `texts` goes.
    std::jthread second;
    if (pages > 1) {
      second = std::jthread([&texts, &second_opened, &second_read, pdf_bytes, pages] {
        second_read = Caught("读取PDF页面文本", [&]() -> Status {
          Result<PdfDocument> own = PdfDocument::OpenForText(pdf_bytes);
          if (!own.ok() || own->PageCount() != pages) return Ok();
          second_opened = true;
          ReadEveryOtherPage(*own, 2, texts);
          return Ok();
        });
      });
    }
    ReadEveryOtherPage(doc, 1, texts);
  }
  if (!second_read.ok()) {
    // The second thread failed part way: its pages fail with its cause.
    for (size_t i = 1; i < texts.size(); i += 2) texts[i] = second_read.error();
  } else if (!second_opened) {
    ReadEveryOtherPage(doc, 2, texts);
  }
  return texts;
}

}  // namespace tr
