// Committing reviewed import rows (POST /scan/insertExcelData), all but the answer: the request's
// options, the sale-price mode, which updates existing products only, and the full mode, which
// records a settled purchase and processes every row (import_rows.h). Everything one request
// writes is one transaction; each mode commits it or says why it stopped, and the route answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/transaction.h"
#include "http/context.h"
#include "records/requests.h"

namespace tr {

// The query parameters of a commit, read as the import has always read them.
struct CommitOptions {
  int64_t supplier_id = 0, category_id = 0, pro_type = 0;
  bool is_update = false, is_only_update_price = false;
  std::string ship_address;
};

// Reads the options and logs them as received and as read.
CommitOptions ReadCommitOptions(const http::Context& c);

// Why a commit stopped; the cause is already logged, but for kRow. Anything the transaction wrote
// is undone when it ends uncommitted. Each kind has its row, in this order, in the answers of
// ScanController::InsertExcelData (kRow stays last).
enum class CommitFailure {
  kCommit,          // the commit itself failed
  kNumbering,       // the newest purchase number could not be read or the articles locked
  kHeaderInsert,    // the new purchase could not be inserted
  kProductSave,     // sale-price mode: a product could not be saved
  kTooManyMatches,  // match mode 3: a row's article code and barcode name two products
  kRow,             // full mode: a row's lookups or writes failed (the cause is not logged)
};

// Sets the sale price, supplier, category and tax of the products the rows name, and commits.
// Returns the failure, or nothing once committed.
std::optional<CommitFailure> UpdateSalePrices(db::Transaction& tx, const CommitOptions& o,
                                              const std::vector<ExcelDataRequest>& rows);

// Records the settled purchase (unless is_update), processes the rows one after another in
// request order, and commits. The first failing row stops the import. Returns the failure, or
// nothing once committed.
std::optional<CommitFailure> CommitPurchase(db::Transaction& tx, const CommitOptions& o,
                                            const std::vector<ExcelDataRequest>& rows);

}  // namespace tr
