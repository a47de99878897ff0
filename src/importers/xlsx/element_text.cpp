#include "importers/xlsx/element_text.h"

namespace tr::xlsx {

void ElementText::Start(std::string* out) {
  out_ = out;
  has_text_ = false;
  has_child_ = false;
  in_cdata_ = false;
  run_open_ = false;
}

void ElementText::Characters(std::string_view data, bool blank) {
  if (in_cdata_) {
    out_->append(data);
    return;
  }
  if (!run_open_) {
    run_open_ = true;
    run_blank_ = true;
    run_start_ = out_->size();
  }
  out_->append(data);
  run_blank_ = run_blank_ && blank;
}

void ElementText::StartCdata() {
  CloseRun(false);
  has_child_ = true;
  in_cdata_ = true;
}

void ElementText::ChildElement() {
  CloseRun(false);
  has_child_ = true;
}

void ElementText::End() {
  CloseRun(true);
  out_ = nullptr;
}

void ElementText::CloseRun(bool at_end_tag) {
  if (!run_open_) return;
  run_open_ = false;
  if (run_blank_ && (!at_end_tag || has_child_)) {
    out_->resize(run_start_);
    return;
  }
  // The first kept run is the element's own text; any later one is a text node of its own.
  if (!has_text_ && !has_child_) {
    has_text_ = true;
  } else {
    has_child_ = true;
  }
}

bool IsXmlBlank(std::string_view data) {
  for (const char c : data) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace tr::xlsx
