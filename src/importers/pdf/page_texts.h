// ExtractPageTexts: the text of every page of a document, read on two threads.
//
// Laying out a page's text is most of the work of reading a delivery note, and pages do not
// depend on each other, so a second thread reads every other page from a document of its own,
// opened from the same bytes (poppler documents are not shared between threads). When that
// document cannot be opened, every page is read on the calling thread. An exception on the
// second thread (an allocation that fails on a hostile document) does not leave it: its pages
// then fail with the exception's text.
//
// Returns one entry per page, in page order: the page's text (PdfPage::Text) or why the page or
// its text could not be read. REQUIRES: `pdf_bytes` are the bytes `doc` was opened from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importers/pdf/pdf_document.h"
#include "util/result.h"

namespace tr {

std::vector<Result<std::string>> ExtractPageTexts(const PdfDocument& doc,
                                                  std::string_view pdf_bytes);

}  // namespace tr
