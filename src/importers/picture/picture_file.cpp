#include "importers/picture/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "util/text.h"

namespace tr {

namespace {

namespace fs = std::filesystem;

// Go-style text of an errno value: "no such file or directory".
std::string ErrnoText(int e) {
  std::string text = std::error_code(e, std::generic_category()).message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Creates a new temporary file beside `final_path`; its name goes to *temp.
int CreateTemporary(const fs::path& final_path, std::string* temp) {
  static std::atomic<unsigned long> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = final_path.parent_path() /
                    fmt::format(".picture-{}-{}.part", ::getpid(), counter.fetch_add(1));
    *temp = name.string();
    int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string PictureFileName(std::string_view barcode) {
  return std::string(TrimSpace(barcode)) + ".jpg";
}

Result<std::string> PicturePath(const std::string& dir, std::string_view barcode) {
  std::string_view name = TrimSpace(barcode);
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return Errorf("条码不能用作文件名: {:?}", barcode);
  }
  return (fs::path(dir) / PictureFileName(name)).lexically_normal().string();
}

Result<StagedPicture> StagedPicture::Write(const std::string& dir, std::string_view barcode,
                                           std::string_view jpeg_bytes) {
  Result<std::string> path = PicturePath(dir, barcode);
  if (!path) return Errorf("创建输出文件失败: {}", path.error());
  std::string temp;
  int fd = CreateTemporary(*path, &temp);
  if (fd < 0) return Errorf("创建输出文件失败: open {}: {}", *path, ErrnoText(errno));
  bool written = WriteAll(fd, jpeg_bytes);
  int write_errno = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    return Errorf("保存图片失败: write {}: {}", *path, ErrnoText(write_errno));
  }
  return StagedPicture(std::move(temp), std::move(path).value());
}

StagedPicture::StagedPicture(StagedPicture&& other) noexcept
    : temp_(std::exchange(other.temp_, {})), path_(std::move(other.path_)) {}

StagedPicture& StagedPicture::operator=(StagedPicture&& other) noexcept {
  if (this != &other) {
    Discard();
    temp_ = std::exchange(other.temp_, {});
    path_ = std::move(other.path_);
  }
  return *this;
}

StagedPicture::~StagedPicture() {
  Discard();
}

void StagedPicture::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status StagedPicture::Commit() {
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    int rename_errno = errno;
    Discard();
    return Errorf("保存图片失败: rename {}: {}", path_, ErrnoText(rename_errno));
  }
  temp_.clear();
  return Ok();
}

Status WritePictureFile(const std::string& dir, std::string_view barcode,
                        std::string_view jpeg_bytes) {
  Result<StagedPicture> staged = StagedPicture::Write(dir, barcode, jpeg_bytes);
  if (!staged) return std::move(staged).error();
  return staged->Commit();
}

}  // namespace tr
