-- wrk script of the soak: a mixed desk load, the request picked per call by weight
--   70% POST /articulo/scan                   a random product's UserCode
--   20% POST /purchaseDetails/updateEntrada   a random purchase line, 0.5, 1, 2 or 3 received
--    3% GET  /purchase/:albaranId             a seeded purchase
--    2% GET  /purchase/all
--    3% GET  /purchaseDetails/byOrderId       a seeded purchase's lines
--    2% POST /returnGoods/submitReturnGoods   one or two items of the return products
-- SOAK_MIX="scan,updateEntrada,purchase,purchaseAll,byOrderId,submitReturnGoods" overrides the
-- weights (per mille, default "700,200,30,20,30,20"), e.g. to load one route alone.
-- usage: SOAK_WRK_OUT=OUT wrk -t128 -c128 -d300s -s soak_mix.lua URL -- PLAN [THREADS]
-- PLAN holds one "<kind> <value> [<value>]" a line: "code UserCode", "line ID",
-- "purchase OrderID AlbaranID", "ret ProductID BarCode". At the end the file OUT receives (tab
-- separated), summed over the threads: the summary, the requests sent per kind, every answer
-- counted by status and message, what was sent to each line (received amounts) and to each
-- product (returned amounts), so the database can be checked against it, and the latency of
-- each kind of request (count, p50, p99, max in microseconds, to within 1%).
-- Latency per kind needs one connection per wrk thread (-t equal to -c): a thread's answer then
-- belongs to the request it sent last. With more connections per thread the per-kind figures
-- are left out (the summary's latency covers every request either way). THREADS, the -t given,
-- splits the product codes among the threads, so that each keeps only its share.
local threads, made = {}, 0

function setup(thread)
  made = made + 1
  thread:set("tid", made)
  table.insert(threads, thread)
end

local ffi = require("ffi")
ffi.cdef [[
  typedef struct { long tv_sec; long tv_nsec; } soak_timespec;
  int clock_gettime(int clock, soak_timespec *ts);
]]
local ts = ffi.new("soak_timespec")
local function now_us()
  ffi.C.clock_gettime(1, ts)  -- CLOCK_MONOTONIC
  return tonumber(ts.tv_sec) * 1e6 + tonumber(ts.tv_nsec) / 1e3
end
-- Latencies in buckets 1% wide: bucket b holds [1.01^b, 1.01^(b+1)) microseconds.
local LOG_STEP = math.log(1.01)

local scans, lines, purchases, rets = {}, {}, {}, {}
local json = { ["Content-Type"] = "application/json" }
local amount_text = { "0.5", "1", "2", "3" }
local amount_value = { 0.5, 1, 2, 3 }
local read_all
local cut = {}  -- cumulative weights, in the order of SOAK_MIX
-- wrk calls request() once on the first thread before the run, only to parse what it returns;
-- that request is never sent, so it must not count.
local verifying = false

-- Read in done() through thread:get, so they are globals of the thread's state.
sent = {}     -- kind -> requests made
answers = {}  -- "status\tmessage" -> count
entrada = {}  -- line ID -> sum of the amounts sent
stock = {}    -- ProductID -> sum of the (negative) amounts returned
-- Latencies, keyed by numbers (wrk's copy between thread states takes no nested table, and here
-- garbled some built string keys): kind number * 100000 + bucket -> answers; kind number ->
-- the slowest answer, microseconds.
hist = {}
slowest = {}
local KINDS = { "scan", "updateEntrada", "purchase", "purchaseAll", "byOrderId", "submitReturnGoods" }
local KIND_NUMBER = {}
for i, k in ipairs(KINDS) do KIND_NUMBER[k] = i end
per_connection = false  -- one connection per thread: answers are timed per kind
local pending_kind, pending_since

local function count(t, k, n)
  t[k] = (t[k] or 0) + n
end

function init(args)
  local shards, n_codes = tonumber(args[2] or "1"), 0
  per_connection = shards > 1
  for l in io.lines(args[1]) do
    local kind, a, b = l:match("^(%S+)%s+(%S+)%s*(%S*)")
    if kind == "code" then
      n_codes = n_codes + 1
      if shards <= 1 or n_codes % shards == (tid or 1) - 1 then
        scans[#scans + 1] = wrk.format("POST", "/articulo/scan", json, '{"usercode":"' .. a .. '"}')
      end
    elseif kind == "line" then
      lines[#lines + 1] = a
    elseif kind == "purchase" then
      purchases[#purchases + 1] = {
        byalbaran = wrk.format("GET", "/purchase/" .. b),
        lines = wrk.format("GET", "/purchaseDetails/byOrderId?orderId=" .. a),
      }
    elseif kind == "ret" then
      rets[#rets + 1] = { id = a, barcode = b }
    end
  end
  if #scans == 0 or #lines == 0 or #purchases == 0 or #rets == 0 then
    error("plan " .. args[1] .. " lacks codes, lines, purchases or return products")
  end
  read_all = wrk.format("GET", "/purchase/all")
  local sum = 0
  for w in (os.getenv("SOAK_MIX") or "700,200,30,20,30,20"):gmatch("%d+") do
    sum = sum + tonumber(w)
    cut[#cut + 1] = sum
  end
  if #cut ~= 6 or sum == 0 then error("SOAK_MIX needs six weights") end
  math.randomseed(os.time() * 100 + (tid or 0))
  verifying = tid == 1
end

-- One return item: by ProductID (type 0) or by BarCode (type 1), 1 or 2 units at 1.5.
local function return_item()
  local p = rets[math.random(#rets)]
  local amount = -math.random(2)
  count(stock, p.id, amount)
  if math.random(2) == 1 then
    return string.format('{"amount":%d,"nombre":"","precio":1.5,"type":0,"value":"%s"}', amount, p.id)
  end
  return string.format('{"amount":%d,"nombre":"","precio":1.5,"type":1,"value":"%s"}', amount,
                       p.barcode)
end

local function pick()
  local r = math.random(cut[6])
  if r <= cut[1] then
    count(sent, "scan", 1)
    return "scan", scans[math.random(#scans)]
  elseif r <= cut[2] then
    count(sent, "updateEntrada", 1)
    local id, k = lines[math.random(#lines)], math.random(4)
    count(entrada, id, amount_value[k])
    return "updateEntrada", wrk.format("POST", "/purchaseDetails/updateEntrada", json,
                      '{"id":"' .. id .. '","entrada":"' .. amount_text[k] .. '"}')
  elseif r <= cut[3] then
    count(sent, "purchase", 1)
    return "purchase", purchases[math.random(#purchases)].byalbaran
  elseif r <= cut[4] then
    count(sent, "purchaseAll", 1)
    return "purchaseAll", read_all
  elseif r <= cut[5] then
    count(sent, "byOrderId", 1)
    return "byOrderId", purchases[math.random(#purchases)].lines
  end
  count(sent, "submitReturnGoods", 1)
  local items = return_item()
  if math.random(4) == 1 then items = items .. "," .. return_item() end
  return "submitReturnGoods", wrk.format("POST", "/returnGoods/submitReturnGoods", json,
                    '{"empresaId":"3","articuloList":[' .. items .. ']}')
end

function request()
  if verifying then
    verifying = false
    return scans[1]
  end
  local kind, req = pick()
  pending_kind, pending_since = kind, now_us()
  return req
end

function response(status, headers, body)
  local message = body:match('"message":"([^"]*)"') or ""
  count(answers, status .. "\t" .. message, 1)
  if per_connection and pending_kind then
    local us = now_us() - pending_since
    local b = us >= 1 and math.floor(math.log(us) / LOG_STEP) or 0
    local k = KIND_NUMBER[pending_kind]
    count(hist, k * 100000 + b, 1)
    if us > (slowest[k] or 0) then slowest[k] = us end
    pending_kind = nil
  end
end

-- The value at fraction q of the answers in bucket counts h (the middle of its bucket).
local function percentile(h, q)
  local keys, total = {}, 0
  for b, n in pairs(h) do
    keys[#keys + 1] = b
    total = total + n
  end
  table.sort(keys)
  local want, seen = math.max(1, math.ceil(total * q)), 0
  for _, b in ipairs(keys) do
    seen = seen + h[b]
    if seen >= want then return math.exp((b + 0.5) * LOG_STEP), total end
  end
  return 0, total
end

function done(summary, latency, requests)
  local total = { sent = {}, answers = {}, entrada = {}, stock = {} }
  local hists, slow = {}, {}
  for _, t in ipairs(threads) do
    for name, into in pairs(total) do
      for k, v in pairs(t:get(name) or {}) do count(into, k, v) end
    end
    for key, n in pairs(t:get("hist") or {}) do
      local kind = KINDS[math.floor(key / 100000)]
      hists[kind] = hists[kind] or {}
      count(hists[kind], key % 100000, n)
    end
    for k, us in pairs(t:get("slowest") or {}) do
      if us > (slow[KINDS[k]] or 0) then slow[KINDS[k]] = us end
    end
  end
  local out = assert(io.open(os.getenv("SOAK_WRK_OUT") or "soak_wrk.txt", "w"))
  local e = summary.errors
  out:write(string.format("summary\t%d\t%d\t%d\n", summary.requests, summary.duration,
                          summary.bytes))
  out:write(string.format("errors\t%d\t%d\t%d\t%d\t%d\n", e.connect, e.read, e.write, e.timeout,
                          e.status))
  out:write(string.format("latency\t%d\t%d\t%d\t%d\t%.1f\n", latency:percentile(50),
                          latency:percentile(99), latency:percentile(99.9), latency.max,
                          latency.mean))
  for k, v in pairs(total.sent) do out:write(string.format("sent\t%s\t%d\n", k, v)) end
  for k, v in pairs(total.answers) do out:write(string.format("answer\t%s\t%d\n", k, v)) end
  for k, v in pairs(total.entrada) do out:write(string.format("entrada\t%s\t%.17g\n", k, v)) end
  for k, v in pairs(total.stock) do out:write(string.format("stock\t%s\t%.17g\n", k, v)) end
  for kind, h in pairs(hists) do
    local p50, n = percentile(h, 0.50)
    local p99 = percentile(h, 0.99)
    local top = slow[kind]  -- a bucket's middle can lie past the slowest answer in it
    out:write(string.format("kind\t%s\t%d\t%d\t%d\t%d\n", kind, n, math.floor(math.min(p50, top)),
                            math.floor(math.min(p99, top)), math.floor(top)))
  end
  out:close()
end
