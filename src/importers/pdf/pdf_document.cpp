#include "importers/pdf/pdf_document.h"

#include <climits>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-rectangle.h>

#include "importers/pdf/page_resources.h"

namespace tr {
namespace {

// poppler reports problems through one process-wide function; ours keeps the messages of the
// document being opened on this thread and drops all others (poppler would print them to
// standard error).
thread_local std::vector<std::string>* t_poppler_messages = nullptr;

void KeepPopplerMessage(const std::string& message, void*) {
  if (t_poppler_messages != nullptr && t_poppler_messages->size() < 64) {
    t_poppler_messages->push_back(message);
  }
}

void SilencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(KeepPopplerMessage, nullptr); });
}

class CollectPopplerMessages {
 public:
  explicit CollectPopplerMessages(std::vector<std::string>* sink) { t_poppler_messages = sink; }
  ~CollectPopplerMessages() { t_poppler_messages = nullptr; }
};

// "error (12): Couldn't read xref table" -> "Couldn't read xref table".
std::string WithoutSeverity(const std::string& message) {
  size_t colon = message.find(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

std::string OpenFailureCause(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) {
    if (m.find("May not be a PDF file") != std::string::npos) return "not a PDF file";
  }
  return messages.empty() ? "not a PDF file" : WithoutSeverity(messages.back());
}

}  // namespace

struct PdfDocument::Impl {
  std::unique_ptr<poppler::document> doc;
  std::vector<bool> resources;  // by page index; shorter when qpdf saw fewer pages
};

struct PdfPage::Impl {
  std::unique_ptr<poppler::page> page;
  bool has_resources = false;
};

PdfPage::PdfPage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfPage::PdfPage(PdfPage&&) noexcept = default;
PdfPage& PdfPage::operator=(PdfPage&&) noexcept = default;
PdfPage::~PdfPage() = default;

Result<std::string> PdfPage::Text() const {
  try {
    poppler::byte_array utf8 =
        impl_->page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
    std::string text(utf8.begin(), utf8.end());
    while (!text.empty() && text.back() == '\f') text.pop_back();
    return text;
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

MediaBox PdfPage::GetMediaBox() const {
  // poppler's rectangle keeps the PDF corners as (left, top) and (right, bottom), with y up.
  poppler::rectf box = impl_->page->page_rect(poppler::media_box);
  return {box.left(), box.top(), box.right(), box.bottom()};
}

bool PdfPage::HasResources() const {
  return impl_->has_resources;
}

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

Result<PdfDocument> PdfDocument::Open(std::string_view pdf_bytes) {
  Result<PdfDocument> doc = OpenForText(pdf_bytes);
  if (doc.ok()) doc->impl_->resources = PagesWithResources(pdf_bytes);
  return doc;
}

Result<PdfDocument> PdfDocument::OpenForText(std::string_view pdf_bytes) {
  SilencePoppler();
  if (pdf_bytes.size() > static_cast<size_t>(INT_MAX)) return Error("the file is too large");
  auto impl = std::make_unique<Impl>();
  std::vector<std::string> messages;
  {
    CollectPopplerMessages collect(&messages);
    impl->doc.reset(poppler::document::load_from_raw_data(pdf_bytes.data(),
                                                          static_cast<int>(pdf_bytes.size())));
  }
  if (!impl->doc) return Error(OpenFailureCause(messages));
  if (impl->doc->is_locked()) return Error("the document is protected by a password");
  return PdfDocument(std::move(impl));
}

int PdfDocument::PageCount() const {
  return impl_->doc->pages();
}

Result<PdfPage> PdfDocument::Page(int number) const {
  if (number < 1 || number > PageCount()) return Errorf("no page {} in the document", number);
  auto page = std::make_unique<PdfPage::Impl>();
  page->page.reset(impl_->doc->create_page(number - 1));
  if (!page->page) return Error("the page cannot be read");
  size_t index = static_cast<size_t>(number - 1);
  page->has_resources = index < impl_->resources.size() && impl_->resources[index];
  return PdfPage(std::move(page));
}

}  // namespace tr
