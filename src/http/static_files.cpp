#include "http/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

namespace tr::http {
namespace {

struct ContentType {
  std::string_view ext;
  std::string_view type;
};

// The picture types, the only ones the folder is served as. Pages, scripts and SVG (which may
// hold scripts) would run in the browser with the service's origin: whatever lands in the folder
// (pictures scraped from a supplier's page among them) is never served as one of those.
constexpr ContentType kTypes[] = {
    {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
    {".gif", "image/gif"},  {".webp", "image/webp"}, {".ico", "image/x-icon"},
    {".bmp", "image/bmp"},  {".avif", "image/avif"},
};

constexpr std::string_view kAnyBytes = "application/octet-stream";

std::string HttpDate(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

// Reads a whole regular file; false when it is missing, not a regular file or unreadable.
bool ReadRegularFile(const std::string& file, std::string* bytes, struct stat* st) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
  if (ok && bytes != nullptr) {
    bytes->resize(static_cast<size_t>(st->st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n <= 0) {
        ok = n == 0;  // the file shrank: send what is there
        break;
      }
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);
  }
  ::close(fd);
  return ok;
}

// Whether `file` (links resolved) lies inside `root`: a symbolic link in the picture folder may
// lead to another picture there, not out of it.
bool InsideRoot(const std::string& root, const std::string& file) {
  char* real_root = ::realpath(root.c_str(), nullptr);
  char* real_file = ::realpath(file.c_str(), nullptr);
  const bool inside = real_root != nullptr && real_file != nullptr &&
                      std::string_view(real_file).starts_with(std::string(real_root) + "/");
  std::free(real_root);
  std::free(real_file);
  return inside;
}

}  // namespace

std::string CleanRootedPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

std::string_view ContentTypeFor(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kAnyBytes;
  std::string ext(name.substr(dot));
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (const ContentType& t : kTypes) {
    if (t.ext == ext) return t.type;
  }
  return kAnyBytes;
}

Handler StaticFiles(std::string root, std::string param) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return [root = std::move(root), param = std::move(param)](Context& c) {
    // The browser takes the type as given, never guessing from the bytes (a "picture" whose bytes
    // look like a page stays a picture).
    c.SetHeader("X-Content-Type-Options", "nosniff");
    std::string_view wanted = c.Param(param);
    if (wanted.find('\0') != std::string_view::npos) {
      c.NoBody(404);
      return;
    }
    std::string file = root + CleanRootedPath(wanted);
    bool head = c.method() == "HEAD";
    std::string bytes;
    struct stat st {};
    if (!InsideRoot(root, file) || !ReadRegularFile(file, head ? nullptr : &bytes, &st)) {
      c.NoBody(404);
      return;
    }
    c.SetHeader("Last-Modified", HttpDate(st.st_mtime));
    const std::string_view type = ContentTypeFor(file);
    // Any other file is sent as bytes to save, which a browser neither shows nor runs.
    if (type == kAnyBytes) c.SetHeader("Content-Disposition", "attachment");
    if (head) {
      c.HeadOnly(200, type, static_cast<int64_t>(st.st_size));
      return;
    }
    c.Data(200, type, std::move(bytes));
  };
}

}  // namespace tr::http
