// Picture files: the JPEG of an article is stored as <dir>/<barcode>.jpg, the barcode trimmed of
// surrounding white space.
//
// Barcodes come from supplier documents, so a barcode that could name a file outside the
// directory (empty after trimming, ".", "..", or holding '/', '\\' or NUL) is refused.
//
// A picture replaces its file as a whole: the bytes go to a temporary file in the same directory,
// which is then renamed over the final name, so a reader sees either the old file or the new one,
// never a mix, and writers of the same file never interleave. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"
#include "util/text.h"

namespace tr {

// The file name of a barcode's picture: the trimmed barcode followed by ".jpg". Not checked.
std::string PictureFileName(std::string_view barcode);

// dir joined with PictureFileName(barcode), or an error ("条码不能用作文件名: \"../x\"") when the
// barcode is refused.
Result<std::string> PicturePath(const std::string& dir, std::string_view barcode);

// A barcode's picture written to a temporary file beside its final name and not yet in place, so
// that a batch can decide at its end whether its pictures are kept. Commit renames the file over
// the final name; a staged picture that is destroyed uncommitted is removed. Move-only.
class StagedPicture {
 public:
  // Errors: "创建输出文件失败: ..." when the barcode is refused or the file cannot be created (for
  // example when dir is missing), "保存图片失败: ..." when writing fails; nothing is left behind.
  static Result<StagedPicture> Write(const std::string& dir, std::string_view barcode,
                                     std::string_view jpeg_bytes);
  StagedPicture(StagedPicture&& other) noexcept;
  StagedPicture& operator=(StagedPicture&& other) noexcept;
  ~StagedPicture();

  // Puts the picture in place, replacing an older file. Fails with "保存图片失败: rename ...";
  // the older file, if any, then stays as it was and the temporary file is removed.
  Status Commit();

 private:
  StagedPicture(std::string temp, std::string path)
      : temp_(std::move(temp)), path_(std::move(path)) {}
  void Discard();

  std::string temp_;  // empty once committed or discarded
  std::string path_;
};

// Writes jpeg_bytes as the barcode's picture in dir, replacing an older file: Write, then Commit.
Status WritePictureFile(const std::string& dir, std::string_view barcode,
                        std::string_view jpeg_bytes);

}  // namespace tr
