// desk_writes: the desk's write routes done directly on an embedded database file with
// libsqlite3, as the floor bench/writes.sh holds the service to. Each kind runs the statements
// the route runs (the texts below are the ones the service prepares, see bench/loops/sql_trace.c),
// in the same transaction shape, on connections opened as the service opens them (WAL, busy
// timeout 30 s, 1 GiB memory map), one connection per thread. Writers wait for each other the
// way SQLite makes them: through its busy handler.
//
//   desk_writes entrada   DB IDS    [--threads N] (--seconds S | --count C)
//       one autocommit UPDATE per call: a random line's Entrada + 1
//   desk_writes stocktake DB CODES  [--threads N] (--seconds S | --count C)
//       one transaction per call: numbering, the product by code, its stock, header and line
//   desk_writes returns   DB RETS   [--items K] [--threads N] (--seconds S | --count C)
//       one transaction per call: numbering, then per item the product (by ProductID or
//       BarCode, alternately), its line and its stock; the header last
//   desk_writes import    DB ROWS
//       one transaction: numbering, the header, then per row the product by code, updated when
//       found, else looked up by barcode twice and added; its line
//
// IDS: one line ID a line. CODES: one UserCode a line. RETS: "ProductID BarCode" a line.
// ROWS: tab-separated userCode, barcode, productName, productName2, quantity, unitPrice,
// subTotal, discount, tax (what the import route is posted, one row a line).
// --fifo: the threads take turns through a gate of their own in the order they arrive (a call
// waits in line for the one before it to end, and is handed the turn), as the service's writers
// do, instead of meeting only in SQLite's busy handler.
// --one-connection (with --fifo): every thread runs its calls on one connection, the first
// thread's, which the gate hands from thread to thread; SQLite keeps a page cache per connection
// and a connection drops it whenever another has written, so this tells what the writers'
// changing connections cost.
// --mmap BYTES: the memory map's size (default 0, as the service has it: pages are read with
// read calls into SQLite's page cache).
// --count C: C calls in all, shared by the threads; --seconds S: as many as fit in S seconds.
// Prints one JSON line: calls, errors, seconds, rate and the latency of a call (p50, p99, max,
// microseconds). With --seconds, as wrk counts, only the calls that ended within the S seconds
// count for the rate and the latencies; "late" are those that ended after (a thread the busy
// handler kept waiting), "done" every call that did its work, late ones included.
#define _GNU_SOURCE
#include <inttypes.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#define FJSON                                                                                   \
  "{\"StockID\":1,\"StockName\":\"\",\"OrgQtq\":\"\",\"SQL_QtyOrg\":null,\"check\":\"\","      \
  "\"strPanDian\":null,\"StorageLocation\":null,\"Moreinfo1\":null,\"Moreinfo2\":null}"

static const char *const kPurchaseColumns =
    "[SupplierID], [AccountPayable], [AlbaranID], [Amount], [Cash], [CloseDate], [CloseTime], "
    "[Del], [Discount], [Employe], [EmployeeID], [exchange_rate], [ExOID], [FacturaID], "
    "[Final], [fjson], [Freight], [LimitDate], [OrderDate], [OrderTime], [OrderType], [Paid], "
    "[PayMode], [Remark], [RequiredDate], [ShipAddress], [ShipCity], [ShipCountry], [ShipName], "
    "[ShippedDate], [ShipPostalCode], [ShipRegion], [ShipVia], [size], [Status], [SubTotal], "
    "[TaxInclude], [ValueAddTax], [Vouchers], [VouchersID], [UUID], [sn], [FreePosUserName], "
    "[FreePosRemark]";

enum {
  S_BEGIN, S_COMMIT, S_ROLLBACK, S_ENTRADA, S_NEWEST, S_BY_USER1, S_BY_ID1, S_BY_BAR1, S_STOCK,
  S_HEADER, S_HEADER_WITH_ID, S_LINE, S_BY_USER, S_BY_BAR, S_BY_BAR_USER, S_UPDATE_PRODUCT,
  S_ADD_PRODUCT, S_COUNT
};

static const char *const kUpdateColumns[] = {
    "BarCode", "UserCode", "ProductName", "ProductName2", "ProductName3", "ProductName4",
    "ProductName5", "PricePurchase", "UnitPrice", "UnitPrice2", "UnitPrice3", "UnitPrice4",
    "UnitPrice5", "UnitPrice6", "UnitPrice7", "UnitPrice8", "UnitPriceAVG", "UnitPriceLast",
    "Tax", "SupplierID", "CategoryID", "QuantityPerUnit", "QuantityPerUnit2nd", "UnitsInStock",
    "UnitsOnOrder", "UnitsOnPurchase", "MarketingNO", "Discontinued", "Discount",
    "DtoStartDate", "DtoExipDate", "Remark", "ReorderLevel", "StorageLocation", "timestamp",
    "Picture", "fjson", "fjson2", "hide", "Leng2ProductName", "Leng3ProductName",
    "Leng4ProductName", "Leng5ProductName", "Leng2Remark", "Leng3Remark", "Leng4Remark",
    "Leng5Remark", "BigProductID", "colorsize", "PriceFactory", "PriceTransport",
    "QuantityTotal", "height", "width", "length", "weight", "MaxBultos2nd", "Option1",
    "UnboxLevel", "Image", "Views", "UUID", "SellerID", "Color", "limit", "limitQty", "Parent",
    "Step", "Option2", "Option3", "Option4", "Option5", "Option6", "Option7", "Option8",
    "OptionS1", "OptionS2", "UnitPriceTaxExcluded", "InventoryLimit", "ForeColor"};
#define UPDATE_COLUMNS ((int)(sizeof kUpdateColumns / sizeof kUpdateColumns[0]))

// The columns of SELECT * FROM Products a call reads, found by name once per statement.
enum {
  P_ID, P_BAR, P_USER, P_NAME, P_TAX, P_PRICE_PURCHASE, P_UNIT_PRICE, P_STOCK, P_SUPPLIER,
  P_QPU, P_QPU2, P_HEIGHT, P_LENGTH, P_WEIGHT, P_WIDTH, P_COUNT
};
static const char *const kProductFields[P_COUNT] = {
    "ProductID", "BarCode", "UserCode", "ProductName", "Tax", "PricePurchase", "UnitPrice",
    "UnitsInStock", "SupplierID", "QuantityPerUnit", "QuantityPerUnit2nd", "height", "length",
    "weight", "width"};

typedef struct {
  sqlite3 *db;
  sqlite3_stmt *st[S_COUNT];
  int field[P_COUNT];               // column of each P_ field in SELECT * FROM Products
  int update_from[UPDATE_COLUMNS];  // column of each updated column in SELECT * FROM Products
} Conn;

static void die(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("desk_writes: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
  exit(2);
}

static char *build_sql(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = NULL;
  if (vasprintf(&s, fmt, ap) < 0) die("out of memory");
  va_end(ap);
  return s;
}

// "?1, ?2, ... ?n"
static char *marks(int n) {
  char *s = calloc(1, (size_t)n * 7 + 1);
  for (int i = 1; i <= n; ++i) sprintf(s + strlen(s), i > 1 ? ", ?%d" : "?%d", i);
  return s;
}

static void prepare(Conn *c, int which, const char *sql) {
  if (sqlite3_prepare_v3(c->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &c->st[which], NULL) !=
      SQLITE_OK) {
    die("prepare %s: %s", sql, sqlite3_errmsg(c->db));
  }
}

static int column_named(sqlite3_stmt *st, const char *name) {
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    if (strcasecmp(sqlite3_column_name(st, i), name) == 0) return i;
  }
  die("SELECT * FROM Products has no column %s", name);
  return -1;
}

static long long g_mmap = 0;

static void open_conn(Conn *c, const char *path) {
  memset(c, 0, sizeof *c);
  if (sqlite3_open_v2(path, &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, NULL) !=
      SQLITE_OK) {
    die("open %s: %s", path, sqlite3_errmsg(c->db));
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_timeout(c->db, 30000);
  sqlite3_exec(c->db, "PRAGMA journal_mode=WAL", NULL, NULL, NULL);
  char pragma[64];
  snprintf(pragma, sizeof pragma, "PRAGMA mmap_size=%lld", g_mmap);
  sqlite3_exec(c->db, pragma, NULL, NULL, NULL);

  char *m44 = marks(44), *m45 = marks(45), *m24 = marks(24), *m16 = marks(16);
  prepare(c, S_BEGIN, "BEGIN IMMEDIATE");
  prepare(c, S_COMMIT, "COMMIT");
  prepare(c, S_ROLLBACK, "ROLLBACK");
  prepare(c, S_ENTRADA,
          "UPDATE [Purchase Details] SET Entrada = COALESCE(Entrada, 0) + ?1 WHERE ID = ?2");
  prepare(c, S_NEWEST, "SELECT COUNT(*), MAX(AlbaranID), MAX(OrderID) FROM Purchase");
  prepare(c, S_BY_USER1, "SELECT * FROM Products WHERE UserCode = ?1 LIMIT 1");
  prepare(c, S_BY_ID1, "SELECT * FROM Products WHERE ProductID = ?1 LIMIT 1");
  prepare(c, S_BY_BAR1, "SELECT * FROM Products WHERE BarCode = ?1 LIMIT 1");
  prepare(c, S_STOCK, "UPDATE Products SET UnitsInStock = ?1 WHERE ProductID = ?2");
  char *sql = build_sql("INSERT INTO Purchase (%s) VALUES (%s) RETURNING [OrderID]",
                        kPurchaseColumns, m44);
  prepare(c, S_HEADER, sql);
  free(sql);
  sql = build_sql("INSERT INTO Purchase ([OrderID], %s) VALUES (%s)", kPurchaseColumns, m45);
  prepare(c, S_HEADER_WITH_ID, sql);
  free(sql);
  sql = build_sql(
      "INSERT INTO [Purchase Details] ([OrderID], [ProductID], [UserCode], [BarCode], "
      "[ProductName], [Quantity], [Discount], [Tax], [UnitPrice], [PriceSale], "
      "[QuantityPerUnit], [Bultos], [QuantityPerUnit2nd], [Bultos2nd], [fjson], [PriceFactory], "
      "[height], [length], [weight], [width], [Option1], [Action], [BatchCode], [Entrada]) "
      "VALUES (%s) RETURNING [ID]",
      m24);
  prepare(c, S_LINE, sql);
  free(sql);
  prepare(c, S_BY_USER, "SELECT * FROM Products WHERE UserCode = ?1");
  prepare(c, S_BY_BAR, "SELECT * FROM Products WHERE BarCode = ?1");
  prepare(c, S_BY_BAR_USER, "SELECT * FROM Products WHERE BarCode = ?1 AND UserCode = ?2");
  char *sets = calloc(1, 64 * UPDATE_COLUMNS);
  for (int i = 0; i < UPDATE_COLUMNS; ++i) {
    sprintf(sets + strlen(sets), "%s[%s] = ?%d", i ? ", " : "", kUpdateColumns[i], i + 1);
  }
  sql = build_sql("UPDATE Products SET %s WHERE [ProductID] = ?%d", sets, UPDATE_COLUMNS + 1);
  prepare(c, S_UPDATE_PRODUCT, sql);
  free(sql);
  free(sets);
  sql = build_sql(
      "INSERT INTO Products ([BarCode], [UserCode], [ProductName], [ProductName2], "
      "[ProductName3], [PricePurchase], [UnitPrice], [Tax], [SupplierID], [CategoryID], "
      "[UnitsInStock], [QuantityPerUnit], [TaxScheme], [TaxException], [TaxableType], "
      "[InventoryLimit]) VALUES (%s) RETURNING [ProductID]",
      m16);
  prepare(c, S_ADD_PRODUCT, sql);
  free(sql);
  free(m44), free(m45), free(m24), free(m16);
  for (int f = 0; f < P_COUNT; ++f) c->field[f] = column_named(c->st[S_BY_USER1], kProductFields[f]);
  for (int i = 0; i < UPDATE_COLUMNS; ++i) {
    c->update_from[i] = column_named(c->st[S_BY_USER], kUpdateColumns[i]);
  }
}

// Binds the statement's parameters from `types`, one letter each: i int64, d double, t text,
// n null, v an sqlite3_value*.
static void bind(sqlite3_stmt *st, const char *types, ...) {
  if ((int)strlen(types) != sqlite3_bind_parameter_count(st)) {
    die("%zu values for %d parameters of %s", strlen(types), sqlite3_bind_parameter_count(st),
        sqlite3_sql(st));
  }
  va_list ap;
  va_start(ap, types);
  for (int i = 1; *types; ++types, ++i) {
    switch (*types) {
      case 'i': sqlite3_bind_int64(st, i, va_arg(ap, int64_t)); break;
      case 'd': sqlite3_bind_double(st, i, va_arg(ap, double)); break;
      case 't': sqlite3_bind_text(st, i, va_arg(ap, const char *), -1, SQLITE_TRANSIENT); break;
      case 'n': sqlite3_bind_null(st, i); break;
      case 'v': sqlite3_bind_value(st, i, va_arg(ap, sqlite3_value *)); break;
      default: die("bind type %c", *types);
    }
  }
  va_end(ap);
}

static void done(sqlite3_stmt *st) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
}

// Steps a statement that returns no row (or one row it ignores, as RETURNING): SQLITE_DONE,
// SQLITE_OK, or the error code.
static int run(Conn *c, int which, int64_t *returned) {
  sqlite3_stmt *st = c->st[which];
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    if (returned) *returned = sqlite3_column_int64(st, 0);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
  }
  done(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

typedef struct {
  int64_t id, supplier, qpu, qpu2;
  double tax, price_purchase, unit_price, stock, height, length, weight, width;
  char bar[64], user[64], name[256];
  int found;
} Product;

static void copy_text(char *to, size_t size, sqlite3_stmt *st, int col) {
  const unsigned char *t = sqlite3_column_text(st, col);
  snprintf(to, size, "%s", t ? (const char *)t : "");
}

// Steps a SELECT * FROM Products to its end; the first row, if any, into *p. 0 or the error.
static int read_product(Conn *c, int which, Product *p) {
  sqlite3_stmt *st = c->st[which];
  int rc;
  p->found = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (p->found++) continue;
    const int *f = c->field;
    p->id = sqlite3_column_int64(st, f[P_ID]);
    p->supplier = sqlite3_column_int64(st, f[P_SUPPLIER]);
    p->qpu = sqlite3_column_int64(st, f[P_QPU]);
    p->qpu2 = sqlite3_column_int64(st, f[P_QPU2]);
    p->tax = sqlite3_column_double(st, f[P_TAX]);
    p->price_purchase = sqlite3_column_double(st, f[P_PRICE_PURCHASE]);
    p->unit_price = sqlite3_column_double(st, f[P_UNIT_PRICE]);
    p->stock = sqlite3_column_double(st, f[P_STOCK]);
    p->height = sqlite3_column_double(st, f[P_HEIGHT]);
    p->length = sqlite3_column_double(st, f[P_LENGTH]);
    p->weight = sqlite3_column_double(st, f[P_WEIGHT]);
    p->width = sqlite3_column_double(st, f[P_WIDTH]);
    copy_text(p->bar, sizeof p->bar, st, f[P_BAR]);
    copy_text(p->user, sizeof p->user, st, f[P_USER]);
    copy_text(p->name, sizeof p->name, st, f[P_NAME]);
  }
  done(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

static void now_text(char *out, size_t size) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  size_t n = strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm);
  snprintf(out + n, size - n, ".%03ld", ts.tv_nsec / 1000000);
}

// ---- inputs

typedef struct {
  char **items;
  size_t n;
} Lines;

static Lines read_lines(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) die("cannot read %s", path);
  Lines l = {0};
  size_t cap = 0;
  char *line = NULL;
  size_t len = 0;
  ssize_t got;
  while ((got = getline(&line, &len, f)) > 0) {
    while (got > 0 && (line[got - 1] == '\n' || line[got - 1] == '\r')) line[--got] = 0;
    if (got == 0) continue;
    if (l.n == cap) l.items = realloc(l.items, (cap = cap ? cap * 2 : 1024) * sizeof(char *));
    l.items[l.n++] = strdup(line);
  }
  free(line);
  fclose(f);
  if (l.n == 0) die("%s is empty", path);
  return l;
}

// ---- the calls; each returns 0 when it did its whole job

typedef struct {
  Conn conn;
  const Lines *input;
  int items;
  unsigned seed;
  uint32_t *lat;  // microseconds per call
  size_t n, cap;
  long errors, late, done;
  char first_error[256];
} Worker;

static size_t pick(Worker *w) { return (size_t)rand_r(&w->seed) % w->input->n; }

static int fail(Worker *w, int rc) {
  if (!w->first_error[0]) {
    snprintf(w->first_error, sizeof w->first_error, "%s (%d)", sqlite3_errmsg(w->conn.db), rc);
  }
  if (!sqlite3_get_autocommit(w->conn.db)) run(&w->conn, S_ROLLBACK, NULL);
  return rc ? rc : 1;
}

static int call_entrada(Worker *w) {
  Conn *c = &w->conn;
  bind(c->st[S_ENTRADA], "di", 1.0, (int64_t)atoll(w->input->items[pick(w)]));
  int rc = run(c, S_ENTRADA, NULL);
  if (rc) return fail(w, rc);
  return sqlite3_changes(c->db) == 1 ? 0 : fail(w, 0);
}

typedef struct {
  int64_t count, albaran, order;
  int albaran_null;
} Newest;

static int newest(Conn *c, Newest *n) {
  sqlite3_stmt *st = c->st[S_NEWEST];
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    n->count = sqlite3_column_int64(st, 0);
    n->albaran_null = sqlite3_column_type(st, 1) == SQLITE_NULL;
    n->albaran = sqlite3_column_int64(st, 1);
    n->order = sqlite3_column_int64(st, 2);
    rc = sqlite3_step(st);
  }
  done(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

static int call_stocktake(Worker *w) {
  Conn *c = &w->conn;
  int rc;
  if ((rc = run(c, S_BEGIN, NULL))) return fail(w, rc);
  Newest nw;
  if ((rc = newest(c, &nw))) return fail(w, rc);
  Product p;
  bind(c->st[S_BY_USER1], "t", w->input->items[pick(w)]);
  if ((rc = read_product(c, S_BY_USER1, &p)) || !p.found) return fail(w, rc);
  double counted = rand_r(&w->seed) % 200;
  bind(c->st[S_STOCK], "di", counted, p.id);
  if ((rc = run(c, S_STOCK, NULL))) return fail(w, rc);
  int64_t albaran = nw.count > 0 ? (nw.albaran_null ? 0 : nw.albaran) + 1 : 0;
  char when[40], remark[256];
  now_text(when, sizeof when);
  snprintf(remark, sizeof remark, "仓库盘点： 条码：%s 库存: %g 盘点: %g", p.bar, p.stock, counted);
  bind(c->st[S_HEADER], "ininnnnnnn" "idtittdntn" "inttnttttn" "ttndtdinnt" "tttt", p.supplier, albaran,
       (int64_t)1, 0.0, "", (int64_t)0, "", "", 0.0, when, (int64_t)0, "", remark, "PDA", "", "",
       "", "", "", 0.0, "已结账", 0.0, (int64_t)1, "", "", "", "", "");
  int64_t order = 0;
  if ((rc = run(c, S_HEADER, &order))) return fail(w, rc);
  bind(c->st[S_LINE], "iitttdidddiiiitdddddinnd", order, p.id, p.user, p.bar, p.name,
       counted - p.stock, (int64_t)0, p.tax, p.price_purchase, p.unit_price, (int64_t)0,
       (int64_t)0, (int64_t)0, (int64_t)0, FJSON, 0.0, 0.0, 0.0, 0.0, 0.0, (int64_t)0, 0.0);
  if ((rc = run(c, S_LINE, NULL))) return fail(w, rc);
  if ((rc = run(c, S_COMMIT, NULL))) return fail(w, rc);
  return 0;
}

static int call_return(Worker *w) {
  Conn *c = &w->conn;
  int rc;
  if ((rc = run(c, S_BEGIN, NULL))) return fail(w, rc);
  char when[40];
  now_text(when, sizeof when);
  Newest nw;
  if ((rc = newest(c, &nw))) return fail(w, rc);
  int64_t latest = nw.albaran_null ? 0 : nw.albaran;
  int64_t albaran = latest > 0 ? latest + 1 : 0, order = nw.order + 1;
  double total = 0;
  for (int k = 0; k < w->items; ++k) {
    const char *entry = w->input->items[pick(w)];
    char bar[64];
    int64_t id = 0;
    if (sscanf(entry, "%" SCNd64 " %63s", &id, bar) != 2) die("bad return line: %s", entry);
    Product p;
    double amount = -1 - (k % 2), price = 1.5;
    if (k % 2 == 0) {
      bind(c->st[S_BY_ID1], "i", id);
      rc = read_product(c, S_BY_ID1, &p);
    } else {
      bind(c->st[S_BY_BAR1], "t", bar);
      rc = read_product(c, S_BY_BAR1, &p);
    }
    if (rc || !p.found) return fail(w, rc);
    total += amount * price;
    bind(c->st[S_LINE], "iitttdnddd" "inintndddd" "innn", order, p.id, p.user, p.bar, p.name, amount,
         p.tax, price, p.unit_price, p.qpu, p.qpu2, "", p.height, p.length, p.weight, p.width,
         (int64_t)0);
    if ((rc = run(c, S_LINE, NULL))) return fail(w, rc);
    bind(c->st[S_STOCK], "di", p.stock + amount, p.id);
    if ((rc = run(c, S_STOCK, NULL))) return fail(w, rc);
  }
  bind(c->st[S_HEADER_WITH_ID], "iinindnnnn" "nidtnttdnt" "nidttttttt" "tttnntdinn" "ttttt", order,
       (int64_t)3, albaran, total, (int64_t)3, 8.0, "", "1", "", 0.0, when, (int64_t)0, total,
       "Dinero", "企业ID: 3", when, "pda", "", "", "", when, "", "", "已结账", total, (int64_t)1,
       "", "", "", "", "");
  if ((rc = run(c, S_HEADER_WITH_ID, NULL))) return fail(w, rc);
  if ((rc = run(c, S_COMMIT, NULL))) return fail(w, rc);
  return 0;
}

// One import row: userCode, barcode, productName, productName2, quantity, unitPrice, subTotal,
// discount, tax.
typedef struct {
  char *f[9];
} Row;

static Row split_row(char *line) {
  Row r = {{0}};
  char *s = line;
  for (int i = 0; i < 9; ++i) {
    r.f[i] = s;
    char *tab = s ? strchr(s, '\t') : NULL;
    if (tab) *tab = 0;
    s = tab ? tab + 1 : NULL;
    if (!r.f[i]) die("an import row has fewer than 9 fields");
  }
  return r;
}

static int call_import(Worker *w) {
  Conn *c = &w->conn;
  int rc;
  if ((rc = run(c, S_BEGIN, NULL))) return fail(w, rc);
  Newest nw;
  if ((rc = newest(c, &nw))) return fail(w, rc);
  int64_t albaran = nw.albaran_null ? 1 : nw.albaran + 1;
  Row *rows = malloc(w->input->n * sizeof(Row));
  double total = 0;
  for (size_t i = 0; i < w->input->n; ++i) {
    rows[i] = split_row(strdup(w->input->items[i]));
    total += atof(rows[i].f[6]);
  }
  char when[40];
  now_text(when, sizeof when);
  bind(c->st[S_HEADER], "inindnnnnn" "idtittdntn" "idttnttttn" "ttnntdinnt" "tttt", (int64_t)0, albaran,
       total, (int64_t)1, 8.0, "", (int64_t)0, "1", "", 0.0, when, (int64_t)0, total, "Dinero",
       "", "", "", "", "", "", "", "已结账", total, (int64_t)1, "", "", "", "", "");
  int64_t order = 0;
  if ((rc = run(c, S_HEADER, &order))) return fail(w, rc);
  for (size_t i = 0; i < w->input->n; ++i) {
    const Row *r = &rows[i];
    double quantity = atof(r->f[4]), price = atof(r->f[5]), tax = atof(r->f[8]);
    int64_t discount = atoll(r->f[7]);
    Product p;
    // The product by its code; when found, every column of it is written back (bound from the
    // row as read) with the row's changes.
    sqlite3_stmt *sel = c->st[S_BY_USER], *up = c->st[S_UPDATE_PRODUCT];
    bind(sel, "t", r->f[0]);
    int found = 0;
    while ((rc = sqlite3_step(sel)) == SQLITE_ROW) {
      if (found++) continue;
      p.id = sqlite3_column_int64(sel, c->field[P_ID]);
      p.stock = sqlite3_column_double(sel, c->field[P_STOCK]);
      for (int k = 0; k < UPDATE_COLUMNS; ++k) {
        sqlite3_bind_value(up, k + 1, sqlite3_column_value(sel, c->update_from[k]));
      }
    }
    done(sel);
    if (rc != SQLITE_DONE) return fail(w, rc);
    int64_t product_id;
    if (found) {
      sqlite3_bind_text(up, 1, r->f[0], -1, SQLITE_TRANSIENT);  // BarCode: the article code
      sqlite3_bind_text(up, 2, r->f[0], -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(up, 3, r->f[2], -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(up, 4, r->f[3], -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(up, 8, price);
      sqlite3_bind_double(up, 19, tax);
      sqlite3_bind_int64(up, 20, 0);
      sqlite3_bind_int64(up, 21, 0);
      sqlite3_bind_double(up, 24, p.stock + quantity);
      sqlite3_bind_int64(up, UPDATE_COLUMNS + 1, p.id);
      rc = sqlite3_step(up);
      done(up);
      if (rc != SQLITE_DONE) return fail(w, rc);
      product_id = p.id;
    } else {
      bind(c->st[S_BY_BAR], "t", r->f[1]);
      if ((rc = read_product(c, S_BY_BAR, &p))) return fail(w, rc);
      bind(c->st[S_BY_BAR_USER], "tt", r->f[1], r->f[1]);
      if ((rc = read_product(c, S_BY_BAR_USER, &p))) return fail(w, rc);
      bind(c->st[S_ADD_PRODUCT], "tttttdddiidiiiin", r->f[0], r->f[0], r->f[2], r->f[3], when,
           price, 0.0, tax, (int64_t)0, (int64_t)0, quantity, (int64_t)0, (int64_t)1, (int64_t)0,
           (int64_t)0);
      if ((rc = run(c, S_ADD_PRODUCT, &product_id))) return fail(w, rc);
    }
    bind(c->st[S_LINE], "iitttdiddniiiitnnnnninnd", order, product_id, r->f[0], r->f[0], r->f[2],
         quantity, discount, tax, price, (int64_t)1, (int64_t)1, (int64_t)1, (int64_t)0, FJSON,
         (int64_t)0, 0.0);
    if ((rc = run(c, S_LINE, NULL))) return fail(w, rc);
  }
  for (size_t i = 0; i < w->input->n; ++i) free(rows[i].f[0]);
  free(rows);
  if ((rc = run(c, S_COMMIT, NULL))) return fail(w, rc);
  return 0;
}

// ---- the FIFO gate of --fifo: a line of waiters, each handed the turn by the one before

typedef struct Waiter {
  pthread_cond_t turn_came;
  int turn;
  struct Waiter *next;
} Waiter;
static pthread_mutex_t g_gate_mu = PTHREAD_MUTEX_INITIALIZER;
static int g_gate_held;
static Waiter *g_line_head, *g_line_tail;

static void gate_enter(void) {
  pthread_mutex_lock(&g_gate_mu);
  if (!g_gate_held && !g_line_head) {
    g_gate_held = 1;
    pthread_mutex_unlock(&g_gate_mu);
    return;
  }
  Waiter me = {.turn = 0, .next = NULL};
  pthread_cond_init(&me.turn_came, NULL);
  if (g_line_tail) g_line_tail->next = &me;
  else g_line_head = &me;
  g_line_tail = &me;
  while (!me.turn) pthread_cond_wait(&me.turn_came, &g_gate_mu);
  pthread_mutex_unlock(&g_gate_mu);
  pthread_cond_destroy(&me.turn_came);
}

static void gate_leave(void) {
  pthread_mutex_lock(&g_gate_mu);
  Waiter *next = g_line_head;
  if (next == NULL) {
    g_gate_held = 0;
  } else {  // handed over, never released
    g_line_head = next->next;
    if (g_line_head == NULL) g_line_tail = NULL;
    next->turn = 1;
    pthread_cond_signal(&next->turn_came);
  }
  pthread_mutex_unlock(&g_gate_mu);
}

// ---- the run

static int g_fifo, g_one_connection;
static Conn *g_shared;  // --one-connection: the connection every thread uses
static int (*g_call)(Worker *);
static double g_deadline;  // monotonic seconds; 0 when counting
static atomic_long g_left;

static double mono(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void *work(void *arg) {
  Worker *w = arg;
  for (;;) {
    if (g_deadline > 0 ? mono() >= g_deadline : atomic_fetch_sub(&g_left, 1) <= 0) break;
    double t0 = mono();
    if (g_fifo) gate_enter();
    if (g_shared) w->conn = *g_shared;  // the statements too: one connection's, in turn
    int failed = g_call(w) != 0;
    if (g_fifo) gate_leave();
    double t1 = mono(), us = (t1 - t0) * 1e6;
    if (failed) w->errors++;
    else w->done++;
    if (g_deadline > 0 && t1 > g_deadline) {
      w->late++;
      break;
    }
    if (w->n == w->cap) w->lat = realloc(w->lat, (w->cap = w->cap ? w->cap * 2 : 4096) * 4);
    w->lat[w->n++] = (uint32_t)(us > 4e9 ? 4e9 : us);
  }
  return NULL;
}

static int by_value(const void *a, const void *b) {
  uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 4) {
    die("usage: desk_writes entrada|stocktake|returns|import DB INPUT [--threads N] [--fifo [--one-connection]] "
        "[--seconds S | --count C] [--items K]");
  }
  const char *kind = argv[1], *db = argv[2];
  int threads = 1, items = 1;
  double seconds = 0;
  long count = 0;
  for (int i = 4; i < argc; i += 2) {
    if (!strcmp(argv[i], "--fifo") || !strcmp(argv[i], "--one-connection")) {
      if (!strcmp(argv[i], "--fifo")) g_fifo = 1;
      else g_one_connection = 1;
      --i;
      continue;
    }
    if (i + 1 >= argc) die("option %s needs a value", argv[i]);
    if (!strcmp(argv[i], "--threads")) threads = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    else if (!strcmp(argv[i], "--count")) count = atol(argv[i + 1]);
    else if (!strcmp(argv[i], "--items")) items = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--mmap")) g_mmap = atoll(argv[i + 1]);
    else die("unknown option %s", argv[i]);
  }
  if (!strcmp(kind, "entrada")) g_call = call_entrada;
  else if (!strcmp(kind, "stocktake")) g_call = call_stocktake;
  else if (!strcmp(kind, "returns")) g_call = call_return;
  else if (!strcmp(kind, "import")) g_call = call_import, threads = 1, count = 1, seconds = 0;
  else die("unknown kind %s", kind);
  if (threads < 1 || (seconds <= 0 && count <= 0)) die("give --seconds or --count");
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_initialize();

  if (g_one_connection && !g_fifo) die("--one-connection needs --fifo");
  Lines input = read_lines(argv[3]);
  Worker *w = calloc((size_t)threads, sizeof(Worker));
  for (int i = 0; i < threads; ++i) {
    if (g_one_connection && i > 0) {
      w[i].conn = w[0].conn;
    } else {
      open_conn(&w[i].conn, db);
    }
    w[i].input = &input;
    w[i].items = items;
    w[i].seed = 0x5eed + 7919u * (unsigned)i + (unsigned)time(NULL);
  }
  if (g_one_connection) g_shared = &w[0].conn;
  pthread_t *t = calloc((size_t)threads, sizeof(pthread_t));
  double start = mono();
  if (seconds > 0) g_deadline = start + seconds;
  atomic_store(&g_left, count);
  for (int i = 0; i < threads; ++i) pthread_create(&t[i], NULL, work, &w[i]);
  for (int i = 0; i < threads; ++i) pthread_join(t[i], NULL);
  double elapsed = mono() - start;

  if (seconds > 0) elapsed = seconds;
  size_t n = 0;
  long errors = 0, late = 0, done_calls = 0;
  const char *first_error = "";
  for (int i = 0; i < threads; ++i) {
    n += w[i].n;
    errors += w[i].errors;
    late += w[i].late;
    done_calls += w[i].done;
    if (!first_error[0] && w[i].first_error[0]) first_error = w[i].first_error;
  }
  uint32_t *all = malloc((n ? n : 1) * 4);
  for (int i = 0, at = 0; i < threads; at += (int)w[i].n, ++i) {
    memcpy(all + at, w[i].lat, w[i].n * 4);
  }
  qsort(all, n, 4, by_value);
  uint32_t p50 = n ? all[(n - 1) / 2] : 0, p99 = n ? all[(size_t)((n - 1) * 0.99)] : 0;
  uint32_t max = n ? all[n - 1] : 0;
  printf("{\"kind\":\"%s\",\"fifo\":%d,\"one_connection\":%d,\"threads\":%d,\"calls\":%zu,\"late\":%ld,\"done\":%ld,"
         "\"errors\":%ld,\"seconds\":%.3f,\"rate\":%.1f,\"p50\":%u,\"p99\":%u,\"max\":%u,"
         "\"first_error\":\"%s\"}\n",
         kind, g_fifo, g_one_connection, threads, n, late, done_calls, errors, elapsed, n / elapsed, p50, p99, max,
         first_error);
  for (int i = 0; i < (g_one_connection ? 1 : threads); ++i) {
    for (int s = 0; s < S_COUNT; ++s) sqlite3_finalize(w[i].conn.st[s]);
    sqlite3_close_v2(w[i].conn.db);
  }
  return errors ? 1 : 0;
}
