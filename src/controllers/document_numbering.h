// The numbering of new purchase documents, and the article lock.
//
// A new document takes the newest delivery-note number plus one (each route says what
// it does when there is none). Reading the newest numbers and inserting the new header must not be
// separated by another writer, or two documents share a number: LockNewestDocument takes the
// document lock for the rest of the caller's transaction (on SQL Server an application lock; on
// the embedded database the write transaction, begun with BEGIN IMMEDIATE, already excludes
// every other writer) and then reads the numbers on that transaction's connection. Routes take it
// first in their transaction, before they lock any row, so that two document writers never wait
// for each other in opposite orders.
#pragma once

#include <cstdint>
#include <optional>

#include "db/connection.h"
#include "util/result.h"

namespace tr {

struct NewestDocument {
  bool any = false;                   // Purchase holds at least one row
  std::optional<int64_t> albaran_id;  // the highest AlbaranID; absent when no row has one
  int64_t order_id = 0;               // the highest OrderID; 0 when there is no row
};

// REQUIRES: `tx` runs inside a write transaction (db::Transaction), which the lock lasts for.
Result<NewestDocument> LockNewestDocument(db::Executor& tx);

// Takes the article lock for the rest of the caller's transaction: whoever creates products
// (an added article, an import) holds it from its check that a code is free to its insert, so two
// creators of one code cannot both find it free. A route that also numbers a document takes the
// document lock first. REQUIRES: as LockNewestDocument.
Status LockArticles(db::Executor& tx);

}  // namespace tr
