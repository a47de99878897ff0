// The changes an article update asks for: the columns of the request's non-empty fields, read as
// the column types take them, with the texts the change log shows.
#pragma once

#include <string>
#include <vector>

#include "db/value.h"
#include "records/requests.h"

namespace tr {

// A column Update sets, with the value's text as the change log shows it.
struct Change {
  std::string column;
  db::Value value;
  std::string text;
};

// The columns of the non-empty fields of an update request, in request order; numbers go
// through the number helpers, which fall back (and warn) on unreadable texts.
std::vector<Change> ChangesOf(const UpdateProductRequest& req);

// "map[BarCode:x Tax:21]": the changes in ascending column order.
std::string ChangeMapText(std::vector<Change> changes);

}  // namespace tr
