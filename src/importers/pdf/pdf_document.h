// PdfDocument: a PDF held in memory, read page by page by the delivery-note importer.
//
// Open() parses the bytes once with poppler (page count, each page's text in reading order and
// its media box) and once with qpdf (which pages have resources, see page_resources.h); pages are
// made on demand from those two parses. The bytes are not copied: they must stay alive and
// unchanged while the document and its pages are in use.
//
// Malformed input never crashes: a file poppler cannot open fails Open() with a readable cause; a
// page that cannot be read fails Page(). Neither library prints anything: poppler's messages are
// collected to explain a failed Open() and dropped otherwise, qpdf's warnings are suppressed.
// Where qpdf cannot read a file that poppler opens, no page has resources.
//
// Not thread-safe: a document and its pages serve one parse on one thread. Separate documents
// may be used on separate threads at the same time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tr {

// A page's media box in PDF units: lower-left and upper-right corner.
struct MediaBox {
  double lower_left_x = 0;
  double lower_left_y = 0;
  double upper_right_x = 0;
  double upper_right_y = 0;
};

class PdfPage {
 public:
  PdfPage(PdfPage&&) noexcept;
  PdfPage& operator=(PdfPage&&) noexcept;
  ~PdfPage();

  // The page's text with its lines in reading order, laid out as on the page (physical layout),
  // separated by "\n"; no form feed at the end. poppler writes a run of blanks inside a line as
  // one blank. Fails only when poppler gives up (out of memory).
  Result<std::string> Text() const;

  // As the file states it, corners sorted (poppler normalises the box; a missing or unreadable
  // box is US Letter, 0 0 612 792).
  MediaBox GetMediaBox() const;

  // True when the page has a resource dictionary, own or inherited (page_resources.h).
  bool HasResources() const;

 private:
  friend class PdfDocument;
  struct Impl;
  explicit PdfPage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class PdfDocument {
 public:
  // Reads the document in pdf_bytes. Fails with the cause (poppler's last complaint, or "not a
  // PDF file") when the bytes are no PDF poppler can repair, or when they need a password.
  static Result<PdfDocument> Open(std::string_view pdf_bytes);
  // The same without the qpdf parse, for reading texts only: no page has resources.
  static Result<PdfDocument> OpenForText(std::string_view pdf_bytes);

  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  int PageCount() const;

  // Page `number`, counted from 1. Fails when the number is out of range or the page tree has no
  // readable page there. REQUIRES: the document outlives the page.
  Result<PdfPage> Page(int number) const;

 private:
  struct Impl;
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tr
