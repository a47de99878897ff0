// Test fixtures for the XLSX reader: workbooks written by libxlsxwriter, and packages written by
// hand (XML parts zipped with libzip) for what libxlsxwriter never produces.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

namespace tr::xlsx::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A fresh file name in the temporary directory; the file is removed by the caller.
inline std::filesystem::path TempPath(const char* suffix) {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         fmt::format("xlsx_test_{}_{}{}", ::getpid(), counter++, suffix);
}

inline std::string ReadAndRemove(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// A zip archive holding `entries` (name, content), deflated.
inline std::string ZipOf(const Entries& entries) {
  const std::filesystem::path path = TempPath(".zip");
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr) << "zip_open error " << error;
  if (archive == nullptr) return {};
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  EXPECT_EQ(zip_close(archive), 0);
  return ReadAndRemove(path);
}

// A workbook written by libxlsxwriter: `fill` adds the sheets and cells.
inline std::string WriteWithXlsxwriter(const std::function<void(lxw_workbook*)>& fill,
                                       bool constant_memory = false) {
  const std::filesystem::path path = TempPath(".xlsx");
  lxw_workbook_options options = {};
  options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  EXPECT_NE(book, nullptr);
  if (book == nullptr) return {};
  fill(book);
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
  return ReadAndRemove(path);
}

// A worksheet part around `rows_xml`.
inline std::string SheetXml(const std::string& rows_xml) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         "<sheetData>" +
         rows_xml + "</sheetData></worksheet>";
}

// The parts of a minimal hand-written package with one sheet "Data" whose <sheetData> holds
// `rows_xml`; tests replace or add parts to vary it.
inline Entries MinimalPackage(const std::string& rows_xml) {
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?>)"
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
      {"_rels/.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
       R"(</Relationships>)"},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
       R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
       R"(</Relationships>)"},
      {"xl/worksheets/sheet1.xml", SheetXml(rows_xml)},
  };
}

// Declares `size` as the uncompressed size of entry `name` in its local and central headers, as a
// hostile archive may: the content stays what it is.
inline void DeclareEntrySize(std::string* zip, std::string_view name, uint32_t size) {
  const auto u16 = [zip](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>((*zip)[at]) |
                               static_cast<unsigned char>((*zip)[at + 1]) << 8);
  };
  const auto patch = [zip](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*zip)[at + i] = static_cast<char>(value >> (8 * i));
  };
  int patched = 0;
  // Signature, offset of the name length, of the name and of the uncompressed size.
  const struct {
    std::string_view signature;
    size_t name_size_at, name_at, size_at;
  } headers[] = {{std::string_view("PK\3\4", 4), 26, 30, 22},
                 {std::string_view("PK\1\2", 4), 28, 46, 24}};
  for (const auto& header : headers) {
    for (size_t at = zip->find(header.signature); at != std::string::npos;
         at = zip->find(header.signature, at + 1)) {
      if (at + header.name_at > zip->size()) break;
      const size_t name_size = u16(at + header.name_size_at);
      if (std::string_view(*zip).substr(at + header.name_at, name_size) != name) continue;
      patch(at + header.size_at, size);
      ++patched;
    }
  }
  EXPECT_EQ(patched, 2) << name;
}

// Sets the content of part `name`, adding it when missing.
inline void SetPart(Entries* entries, const std::string& name, std::string content) {
  for (auto& [entry, text] : *entries) {
    if (entry == name) {
      text = std::move(content);
      return;
    }
  }
  entries->emplace_back(name, std::move(content));
}

}  // namespace tr::xlsx::testing
