#include "importers/csv/csv_reader.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace tr {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kStrayQuote = "extraneous or missing \" in quoted-field";

// 1 when the line ends in its line break, else 0.
size_t BreakLength(std::string_view line) {
  return !line.empty() && line.back() == '\n' ? 1 : 0;
}

std::string PositionError(int record_line, int line, size_t column, std::string_view what) {
  if (record_line != line) {
    return fmt::format("record on line {}; parse error on line {}, column {}: {}", record_line,
                       line, column, what);
  }
  return fmt::format("parse error on line {}, column {}: {}", line, column, what);
}

// Where the first comma or quote of `s` is, or s.size(): one pass finds both, the end of an
// unquoted field and a quote that does not belong in it. Sixteen bytes at a time with SSE2.
size_t FindCommaOrQuote(std::string_view s) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote))));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  while (i < s.size() && s[i] != ',' && s[i] != '"') ++i;
  return i;
}

}  // namespace

std::vector<std::string> CsvRecord::ToStrings() const {
  std::vector<std::string> fields;
  fields.reserve(size());
  for (size_t i = 0; i < size(); ++i) fields.emplace_back((*this)[i]);
  return fields;
}

CsvReader::LineRead CsvReader::ReadLine(std::string_view* line) {
  size_t scanned = 0;  // bytes after pos_ already known to hold no line break
  for (;;) {
    char* start = buffer_.data() + pos_;
    size_t available = buffer_.size() - pos_;
    if (auto* nl = static_cast<char*>(std::memchr(start + scanned, '\n', available - scanned))) {
      size_t length = static_cast<size_t>(nl - start) + 1;
      pos_ += length;
      ++lines_read_;
      if (length >= 2 && nl[-1] == '\r') {  // "\r\n" reads as "\n"
        nl[-1] = '\n';
        --length;
      }
      *line = std::string_view(start, length);
      return LineRead::kLine;
    }
    if (input_ended_) {
      ++lines_read_;
      if (available == 0) return LineRead::kEnd;
      if (start[available - 1] == '\r') --available;  // a "\r" just before the end is dropped
      pos_ = buffer_.size();
      *line = std::string_view(start, available);
      return LineRead::kLine;
    }
    scanned = available;
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    Result<bool> more = pull_(&buffer_);
    if (!more.ok()) {
      failed_ = true;
      source_error_ = more.error().text();
      return LineRead::kFailed;
    }
    if (!*more) input_ended_ = true;
  }
}

CsvReader::Outcome CsvReader::Fail(std::string* error) const {
  *error = source_error_;
  return Outcome::kFailed;
}

CsvReader::Outcome CsvReader::Read(CsvRecord* record, std::string* error) {
  if (failed_) return Fail(error);
  std::string_view line;
  for (;;) {
    LineRead got = ReadLine(&line);
    if (got == LineRead::kEnd) return Outcome::kEnd;
    if (got == LineRead::kFailed) return Fail(error);
    if (line.size() != BreakLength(line)) break;  // empty lines are skipped
  }

  record->text_.clear();
  record->ends_.clear();
  const int record_line = lines_read_;
  int line_no = lines_read_;
  size_t column = 1;
  for (;;) {  // one field per pass
    if (line.empty() || line[0] != '"') {
      const size_t end = FindCommaOrQuote(line);
      if (end < line.size() && line[end] == '"') {
        *error = PositionError(record_line, lines_read_, column + end, kBareQuote);
        return Outcome::kBadRecord;
      }
      const size_t comma = end < line.size() ? end : line.npos;
      std::string_view field = comma != line.npos ? line.substr(0, comma)
                                                  : line.substr(0, line.size() - BreakLength(line));
      record->text_.append(field);
      record->ends_.push_back(record->text_.size());
      if (comma == line.npos) return Outcome::kRecord;
      line.remove_prefix(comma + 1);
      column += comma + 1;
      continue;
    }

    line.remove_prefix(1);
    column += 1;
    for (;;) {  // the quoted field, perhaps over several lines
      if (size_t quote = line.find('"'); quote != line.npos) {
        record->text_.append(line.substr(0, quote));
        line.remove_prefix(quote + 1);
        column += quote + 1;
        if (!line.empty() && line[0] == '"') {  // doubled quote
          record->text_.push_back('"');
          line.remove_prefix(1);
          column += 1;
          continue;
        }
        if (!line.empty() && line[0] == ',') {
          line.remove_prefix(1);
          column += 1;
          record->ends_.push_back(record->text_.size());
          break;
        }
        if (line.size() == BreakLength(line)) {
          record->ends_.push_back(record->text_.size());
          return Outcome::kRecord;
        }
        *error = PositionError(record_line, lines_read_, column - 1, kStrayQuote);
        return Outcome::kBadRecord;
      }
      if (line.empty()) {  // the input ended inside the quotes
        *error = PositionError(record_line, line_no, column, kStrayQuote);
        return Outcome::kBadRecord;
      }
      record->text_.append(line);
      column += line.size();
      LineRead got = ReadLine(&line);
      if (got == LineRead::kFailed) return Fail(error);
      if (got == LineRead::kEnd) line = {};
      if (!line.empty()) {
        ++line_no;
        column = 1;
      }
    }
  }
}

}  // namespace tr
