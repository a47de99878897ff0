#include "importers/pdf/page_texts.h"

#include <thread>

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
  bool second_read = false;
  std::thread second;
  if (pages > 1) {
    second = std::thread([&texts, &second_read, pdf_bytes, pages] {
      Result<PdfDocument> own = PdfDocument::OpenForText(pdf_bytes);
      if (!own.ok() || own->PageCount() != pages) return;
      ReadEveryOtherPage(*own, 2, texts);
      second_read = true;
    });
  }
  ReadEveryOtherPage(doc, 1, texts);
  if (second.joinable()) second.join();
  if (!second_read) ReadEveryOtherPage(doc, 2, texts);
  return texts;
}

}  // namespace tr
