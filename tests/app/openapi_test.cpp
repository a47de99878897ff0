// docs/openapi.yaml must describe the service as the code is: it validates as OpenAPI 3.1, it
// describes exactly the routes of kRoutes, and each route that binds a JSON body documents the
// keys of the record its handler binds. scripts/openapi_summary.py validates the file and lists
// its operations; this test compares that list with the route table and the record descriptors.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/routes.h"
#include "json/value.h"
#include "records/requests.h"
#include "records/tables.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

namespace fs = std::filesystem;

// The source tree, three levels above this file. The compiler may have been given the file
// relative to the build folder (ccache does that), which is where this program is built.
fs::path SourceDir() {
  fs::path file = __FILE__;
  if (file.is_relative()) {
    std::error_code ec;
    const fs::path candidates[] = {fs::read_symlink("/proc/self/exe", ec).parent_path(),
                                   fs::current_path()};
    for (const fs::path& base : candidates) {
      if (!base.empty() && fs::exists(base / file)) {
        file = base / file;
        break;
      }
    }
  }
  return fs::absolute(file).lexically_normal().parent_path().parent_path().parent_path();
}

struct Summary {
  int exit_status = -1;
  std::string out, err;
  json::Value doc;  // the parsed output, when it parsed
  std::string parse_error;
};

// Runs the summary script on docs/openapi.yaml once for all tests.
const Summary& DocSummary() {
  static const Summary summary = [] {
    Summary s;
    const fs::path source = SourceDir();
    testing::TempDir tmp;
    const std::string err_file = tmp.File("stderr");
    // Debian's interpreter, with the python3-yaml and python3-jsonschema that
    // scripts/install-deps.sh installs (not whatever python3 comes first on the PATH).
    const std::string command = "/usr/bin/python3 '" +
                                (source / "scripts/openapi_summary.py").string() + "' '" +
                                (source / "docs/openapi.yaml").string() + "' 2>'" + err_file + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) s.out.append(buffer, n);
      const int status = pclose(pipe);
      s.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    s.err = testing::TempDir::Read(err_file);
    if (auto parsed = json::ParseWhole(s.out); parsed.ok()) {
      s.doc = std::move(parsed).value();
    } else {
      s.parse_error = parsed.error().text();
    }
    return s;
  }();
  return summary;
}

const json::Value* Member(const json::Value& object, std::string_view key) {
  for (const json::Member& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::string Text(const json::Value* v) {
  return v != nullptr && v->kind == json::Kind::kString ? v->text : "";
}

using Route = std::pair<std::string, std::string>;  // method, path as the route table writes it

std::string Show(const std::set<Route>& routes) {
  std::string out;
  for (const auto& [method, path] : routes) out += "\n  " + method + " " + path;
  return out.empty() ? " none" : out;
}

// The described operations by route; fails the test when the summary is unusable.
std::vector<std::pair<Route, const json::Value*>> Operations() {
  const Summary& s = DocSummary();
  std::vector<std::pair<Route, const json::Value*>> ops;
  const json::Value* list = Member(s.doc, "operations");
  if (s.exit_status != 0 || list == nullptr || list->kind != json::Kind::kArray) {
    ADD_FAILURE() << "no usable summary (exit " << s.exit_status << "): " << s.err << s.parse_error;
    return ops;
  }
  for (const json::Value& op : list->items) {
    ops.push_back({{Text(Member(op, "method")), Text(Member(op, "path"))}, &op});
  }
  return ops;
}

TEST(OpenApiTest, DescriptionValidates) {
  const Summary& s = DocSummary();
  EXPECT_EQ(s.exit_status, 0) << s.err;
  EXPECT_EQ(s.parse_error, "") << "the summary is no JSON: " << s.out;
  const json::Value* valid = Member(s.doc, "valid");
  EXPECT_TRUE(valid != nullptr && valid->kind == json::Kind::kBool && valid->boolean);
}

TEST(OpenApiTest, DescribesExactlyTheRouteTable) {
  // The route table and the service's own routes (pictures under /img are static files).
  std::set<Route> table = {{"GET", "/health"}, {"GET", "/metrics"}}, described;
  for (const RouteEntry& r : kRoutes) table.emplace(r.method, r.path);
  for (const auto& [route, op] : Operations()) {
    EXPECT_TRUE(described.insert(route).second)
        << "described twice: " << route.first << " " << route.second;
  }
  std::set<Route> missing, extra;
  std::ranges::set_difference(table, described, std::inserter(missing, missing.end()));
  std::ranges::set_difference(described, table, std::inserter(extra, extra.end()));
  EXPECT_TRUE(missing.empty()) << "routes of kRoutes not described:" << Show(missing);
  EXPECT_TRUE(extra.empty()) << "described operations that are no route:" << Show(extra);
}

// The sorted JSON keys of a described record.
template <typename R>
std::vector<std::string> JsonKeys() {
  std::vector<std::string> keys;
  for (const auto& field : Describe<R>::kFields) keys.emplace_back(field.json);
  std::ranges::sort(keys);
  return keys;
}

struct BoundBody {
  Route route;
  std::string record;  // Describe<R>::kName
  bool list;           // the body is a JSON array of the records
  std::vector<std::string> keys;
};

template <typename R>
BoundBody Object(std::string method, std::string path) {
  return {
      {std::move(method), std::move(path)}, std::string(Describe<R>::kName), false, JsonKeys<R>()};
}

template <typename R>
BoundBody ListOfRecords(std::string method, std::string path) {
  BoundBody body = Object<R>(std::move(method), std::move(path));
  body.list = true;
  return body;
}

// Every route whose handler binds a JSON body (json::BindBody or json::BindBodyList), with the
// record it binds.
std::vector<BoundBody> BoundBodies() {
  return {
      Object<SubmitReturnGoodsRequest>("POST", "/returnGoods/submitReturnGoods"),
      Object<AddReturnedArticuloRequest>("POST", "/returnGoods/addReturnedArticulo"),
      Object<Purchase>("POST", "/purchase/add"),
      Object<Purchase>("PUT", "/purchase/update"),
      Object<UpdateRemark>("POST", "/purchase/updateRemark"),
      Object<SubTotalRequest>("POST", "/purchase/updateSubTotal"),
      Object<PurchaseDetails>("POST", "/purchaseDetails/add"),
      Object<PurchaseDetails>("PUT", "/purchaseDetails/update"),
      Object<UpdateEntradaRequest>("POST", "/purchaseDetails/getByBarCode"),
      Object<UpdateEntradaRequest>("POST", "/purchaseDetails/getByUserCode"),
      Object<UpdateProductUnitPrice>("POST", "/purchaseDetails/updateProductUnitPrice2"),
      Object<UpdateProductUnitPrice>("POST", "/purchaseDetails/updateProductUnitPrice"),
      Object<UpdateEntradaRequest>("POST", "/purchaseDetails/updateUnitPrice"),
      Object<UpdateEntradaRequest>("POST", "/purchaseDetails/updateEntrada"),
      Object<UpdateQuantity>("POST", "/purchaseDetails/updateQuantity"),
      Object<UpdateEntradaRequest>("POST", "/purchaseDetails/updateEntradaById"),
      Object<UnitPriceShenHeRequest>("POST", "/purchaseDetails/updateUnitPriceShenHe"),
      ListOfRecords<UnitPriceShenHeItem>("POST", "/purchaseDetails/updateUnitPriceShenHeBatch"),
      ListOfRecords<BatchItem>("POST", "/purchaseDetails/batchUpdateStockAndSubTotal"),
      Object<AddProductRequest>("POST", "/articulo/add"),
      Object<ScanRequest>("POST", "/articulo/scan"),
      Object<UpdateProductRequest>("POST", "/articulo/update"),
      Object<ProductStockRequest>("POST", "/articulo/updateUnitsInStock"),
      Object<ProductStockRequest>("POST", "/inventory/updateProductAndInsertPurchase"),
      ListOfRecords<ExcelDataRequest>("POST", "/scan/insertExcelData"),
  };
}

std::string Join(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
  return "[" + out + "]";
}

TEST(OpenApiTest, JsonBodiesAreTheBoundRecords) {
  std::set<Route> table;
  for (const RouteEntry& r : kRoutes) table.emplace(r.method, r.path);
  const auto ops = Operations();
  std::set<Route> bound;
  for (const BoundBody& body : BoundBodies()) {
    const auto& [method, path] = body.route;
    SCOPED_TRACE(method + " " + path);
    ASSERT_TRUE(table.contains(body.route)) << "not a route of kRoutes";
    bound.insert(body.route);
    auto op = std::ranges::find(ops, body.route, &std::pair<Route, const json::Value*>::first);
    if (op == ops.end()) continue;  // reported by DescribesExactlyTheRouteTable
    const json::Value* described = Member(*op->second, "json_body");
    if (described == nullptr || described->kind != json::Kind::kObject) {
      ADD_FAILURE() << "no application/json body described; the handler binds "
                    << (body.list ? "a list of " : "") << body.record;
      continue;
    }
    EXPECT_EQ(Text(Member(*described, "schema")), body.record);
    const json::Value* list = Member(*described, "list");
    EXPECT_EQ(list != nullptr && list->boolean, body.list)
        << (body.list ? "the handler binds a JSON array" : "the handler binds one JSON object");
    std::vector<std::string> keys;
    if (const json::Value* properties = Member(*described, "properties")) {
      for (const json::Value& k : properties->items) keys.push_back(k.text);
    }
    EXPECT_EQ(Join(keys), Join(body.keys)) << "documented keys vs the keys of " << body.record;
  }
  for (const auto& [route, op] : ops) {
    const json::Value* described = Member(*op, "json_body");
    if (described != nullptr && !described->is_null() && !bound.contains(route)) {
      ADD_FAILURE() << route.first << " " << route.second
                    << " documents a JSON body, but its handler binds none";
    }
  }
}

}  // namespace
}  // namespace tr
