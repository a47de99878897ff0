// ElementText: gathers the direct text of one element from the events of a streaming (SAX) XML
// parser, keeping and dropping exactly the text a DOM reader keeps (pugixml with kXmlParseOptions,
// see xml_part.h, which read the shared strings of earlier versions), so cell values and string
// items read as they always have.
//
// The text is made of runs of character data between markup, in order, plus CDATA sections
// (always kept). Text inside child elements is not part of it. A run made only of whitespace
// (space, tab, CR, LF as written, not as character references) is dropped, except when it is
// followed by the element's end tag and no child element, CDATA section or earlier text node
// comes before it: "<t>  </t>" keeps its blanks, "<t>a<b/>  </t>" and "<t>  <!--c--></t>" do not.
// Comments and processing instructions end a run but are not part of the text. Not thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tr::xlsx {

class ElementText {
 public:
  // Starts gathering the text of an element, appending it to `out`.
  // REQUIRES: `out` outlives the gathering, up to End().
  void Start(std::string* out);

  // True between Start and End.
  bool active() const { return out_ != nullptr; }

  // Character data directly inside the element. `blank` tells that `data` is whitespace as
  // written in the document: false for text from a character reference such as "&#32;".
  void Characters(std::string_view data, bool blank);

  // A CDATA section directly inside the element starts or ends.
  void StartCdata();
  void EndCdata() { in_cdata_ = false; }

  // A child element starts.
  void ChildElement();

  // A comment or processing instruction directly inside the element.
  void Markup() { CloseRun(false); }

  // The element's end tag: settles the last run and stops gathering.
  void End();

 private:
  // Keeps or drops the run of character data that ends here.
  void CloseRun(bool at_end_tag);

  std::string* out_ = nullptr;
  bool has_text_ = false;   // a run was kept before any child: the element's own text
  bool has_child_ = false;  // a child element, CDATA section or second kept run exists
  bool in_cdata_ = false;
  bool run_open_ = false;
  bool run_blank_ = false;
  size_t run_start_ = 0;  // where the open run starts in *out_
};

// True when `data` holds only XML whitespace (space, tab, CR, LF); true for an empty text.
bool IsXmlBlank(std::string_view data);

}  // namespace tr::xlsx
