// seed: creates an embedded database holding a believable demo shop: suppliers, categories,
// products with Spanish and Chinese names, purchases with their lines and one return.
//
//   seed FILE [--products N] [--codes CODES_FILE]
//
// FILE must not exist yet. --products sets how many products (default 300); --codes writes every
// product's UserCode, one per line (for load tests). The data is the same on every run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/database_startup.h"
#include "db/open_pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "records/tables.h"

namespace tr {
namespace {

struct Options {
  std::string file;
  int products = 300;
  std::string codes;
};

const char* const kSuppliers[][3] = {
    {"Almacenes Vega S.L.", "Valencia", "963 555 120"},
    {"Distribuciones Sol S.A.", "Sevilla", "954 555 341"},
    {"义乌批发商城有限公司", "义乌", "0579 8555 2211"},
    {"Papelería Central", "Madrid", "915 555 908"},
    {"广州日用品贸易公司", "广州", "020 8555 7788"},
    {"Bazar Oriente", "Barcelona", "933 555 402"},
};

const char* const kCategories[][2] = {
    {"Hogar", "家居"},       {"Papelería", "文具"}, {"Juguetes", "玩具"}, {"Cocina", "厨房"},
    {"Electrónica", "电子"}, {"Regalos", "礼品"},   {"Limpieza", "清洁"}, {"Textil", "纺织"},
};

const char* const kItems[][2] = {
    {"Taza de cerámica", "陶瓷杯"},       {"Bolígrafo azul", "蓝色圆珠笔"},
    {"Cuaderno A5", "A5笔记本"},          {"Coche teledirigido", "遥控汽车"},
    {"Sartén antiadherente", "不粘锅"},   {"Cable USB-C", "USB-C数据线"},
    {"Marco de fotos", "相框"},           {"Bayeta de microfibra", "超细纤维抹布"},
    {"Toalla de baño", "浴巾"},           {"Vaso de cristal", "玻璃杯"},
    {"Tijeras escolares", "学生剪刀"},    {"Muñeca de trapo", "布娃娃"},
    {"Cuchara de madera", "木勺"},        {"Auriculares", "耳机"},
    {"Vela perfumada", "香薰蜡烛"},       {"Cepillo de dientes", "牙刷"},
    {"Calcetines de algodón", "棉袜"},    {"Pila alcalina AA", "AA碱性电池"},
    {"Bolsa reutilizable", "环保购物袋"}, {"Reloj de pared", "挂钟"},
};

const char* const kColors[] = {"rojo", "azul", "verde", "negro", "blanco", "rosa"};

// EAN-13 with its check digit, from a 12-digit body.
std::string Ean13(uint64_t body) {
  std::string d = std::to_string(body);
  d.insert(0, 12 - d.size(), '0');
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (d[i] - '0') * (i % 2 ? 3 : 1);
  return d + std::to_string((10 - sum % 10) % 10);
}

DateTime Day(int year, int month, int day, int hour = 10) {
  return DateTime{.year = year, .month = month, .day = day, .hour = hour};
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "seed: %s\n", what.c_str());
  std::exit(1);
}

template <typename R>
void Insert(db::Executor& ex, R* record) {
  if (Status s = db::InsertRecord(ex, record); !s.ok()) Die(s.error().text());
}

Products MakeProduct(int i, std::mt19937& rng, int suppliers, int categories) {
  const auto& item = kItems[i % std::size(kItems)];
  const char* color = kColors[(i / std::size(kItems)) % std::size(kColors)];
  std::uniform_real_distribution<double> cost(0.3, 25.0);
  double purchase = std::round(cost(rng) * 100) / 100;
  double sale = std::round(purchase * 1.8 * 100) / 100;
  const float taxes[] = {21, 10, 4};
  Products p;
  p.UserCode = "A" + std::to_string(10000 + i);
  p.BarCode = Ean13(841234000000ull + static_cast<uint64_t>(i));
  p.ProductName = std::string(item[0]) + " " + color;
  p.ProductName2 = item[1];
  p.PricePurchase = purchase;
  p.UnitPrice = sale;
  p.UnitPrice2 = std::round(sale * 0.9 * 100) / 100;
  p.UnitPriceAvg = purchase;
  p.UnitPriceLast = purchase;
  p.Tax = taxes[i % 3];
  p.SupplierId = 1 + i % suppliers;
  p.CategoryId = 1 + i % categories;
  p.QuantityPerUnit = 1 + i % 12;
  p.QuantityPerUnit2nd = 1;
  p.UnitsInStock = static_cast<double>(rng() % 200);
  p.Discontinued = false;
  p.Remark = "Artículo de demostración";
  p.StorageLocation = "Pasillo " + std::to_string(1 + i % 9);
  p.Leng2ProductName = item[1];
  p.Color = color;
  p.Height = (i % 4 == 0) ? std::optional<double>() : 5.0 + i % 30;
  p.Width = (i % 4 == 0) ? std::optional<double>() : 2.5 + i % 20;
  p.Weight = 0.1 * (1 + i % 50);
  p.Uuid = "demo-" + std::to_string(i);
  p.InventoryLimit = 5;
  return p;
}

// A purchase document with its lines, as an import would leave it.
void AddPurchase(db::Executor& ex, int albaran, int64_t supplier,
                 const std::vector<Products>& items, DateTime when, bool is_return) {
  Purchase doc;
  doc.SupplierId = supplier;
  doc.AlbaranId = albaran;
  doc.OrderDate = when;
  doc.OrderTime = when;
  doc.Status = "已结账";
  doc.ShipAddress = is_return ? "退货" : "Almacén";
  doc.Remark = is_return ? "Devolución de prueba" : "";
  Insert(ex, &doc);
  double total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Products& p = items[i];
    PurchaseDetails line;
    line.OrderId = doc.OrderId;
    line.ProductId = p.ProductId;
    line.UserCode = p.UserCode;
    line.BarCode = p.BarCode;
    line.ProductName = p.ProductName;
    line.Quantity = is_return ? -1.0 : static_cast<double>(6 + 6 * (i % 4));
    line.Discount = 0;
    line.Tax = p.Tax;
    line.UnitPrice = p.PricePurchase;
    line.PriceSale = p.UnitPrice;
    if (!is_return && i % 3 != 0) line.Entrada = line.Quantity;
    Insert(ex, &line);
    total += line.Quantity * line.UnitPrice;
  }
  // Settled in cash: the purchase list shows only documents whose Cash is set.
  std::string sql = "UPDATE Purchase SET SubTotal = ?, Cash = ? WHERE OrderID = ?";
  const double rounded = std::round(total * 100) / 100;
  if (auto r = ex.Execute(sql, {rounded, rounded, doc.OrderId}); !r.ok()) {
    Die(r.error().text());
  }
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--products" && i + 1 < argc) {
      o.products = std::atoi(argv[++i]);
    } else if (a == "--codes" && i + 1 < argc) {
      o.codes = argv[++i];
    } else if (o.file.empty() && !a.starts_with("--")) {
      o.file = a;
    } else {
      Die("usage: seed FILE [--products N] [--codes CODES_FILE]");
    }
  }
  if (o.file.empty() || o.products < 1) Die("usage: seed FILE [--products N] [--codes CODES_FILE]");
  if (std::filesystem::exists(o.file)) Die(o.file + " exists already");
  return o;
}

int Seed(const Options& o) {
  Config config;
  config.Database.Driver = "sqlite";
  config.Database.Database = o.file;
  auto pool = db::OpenPool(config);
  if (!pool.ok()) Die(pool.error().text());
  EnsureColumns(**pool);

  auto tx = db::Transaction::Begin(**pool);
  if (!tx.ok()) Die(tx.error().text());
  for (const auto& s : kSuppliers) {
    Suppliers row;
    row.CompanyName = s[0];
    row.City = s[1];
    row.Phone = s[2];
    Insert(*tx, &row);
  }
  for (const auto& c : kCategories) {
    Categories row;
    row.CategoryName = c[0];
    row.CategoryName2 = c[1];
    row.CategoryNameES = c[0];
    Insert(*tx, &row);
  }
  std::mt19937 rng(20261215);
  std::vector<Products> products;
  products.reserve(static_cast<size_t>(o.products));
  for (int i = 0; i < o.products; ++i) {
    products.push_back(MakeProduct(i, rng, std::size(kSuppliers), std::size(kCategories)));
    Insert(*tx, &products.back());
  }
  for (int d = 0; d < 4; ++d) {
    std::vector<Products> lines;
    for (int k = 0; k < 8 && k < o.products; ++k)
      lines.push_back(products[(d * 37 + k * 11) % o.products]);
    AddPurchase(*tx, 1001 + d, 1 + d % 6, lines, Day(2026, 11, 3 + 7 * d), false);
  }
  AddPurchase(*tx, 1005, 2, {products[0], products[std::min(5, o.products - 1)]}, Day(2026, 12, 1),
              true);
  if (Status s = tx->Commit(); !s.ok()) Die(s.error().text());

  if (!o.codes.empty()) {
    std::ofstream out(o.codes);
    for (const Products& p : products) out << p.UserCode << '\n';
  }
  std::printf("seed: %s with %zu suppliers, %zu categories, %d products, 5 purchases\n",
              o.file.c_str(), std::size(kSuppliers), std::size(kCategories), o.products);
  return 0;
}

}  // namespace
}  // namespace tr

int main(int argc, char** argv) {
  return tr::Seed(tr::ParseArgs(argc, argv));
}
