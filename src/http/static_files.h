// Serving files of one directory under a route "/prefix/*filepath" (the article pictures under
// /img). The requested path is cleaned as a rooted path before it is joined to the directory, so
// "..", encoded dots and absolute paths can never leave it. A missing file or a directory is
// answered 404 with an empty body; HEAD answers the headers without the body.
#pragma once

#include <string>
#include <string_view>

#include "http/context.h"

namespace tr::http {

// The handler for a route whose catch-all parameter is named `param`.
Handler StaticFiles(std::string root, std::string param);

// Lexical cleaning of a rooted path: "/a/../b/./c//" -> "/b/c"; ".." never climbs above "/".
std::string CleanRootedPath(std::string_view path);

// Content type by file extension, for the picture types only ("image/jpeg" for .jpg);
// application/octet-stream for anything else, SVG, pages and scripts included.
std::string_view ContentTypeFor(std::string_view file_name);

}  // namespace tr::http
