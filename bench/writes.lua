-- wrk script of bench/writes.sh: one write route, its input picked at random per request.
--   entrada   POST /purchaseDetails/updateEntrada        {"id":"<line>","entrada":"1"}
--   stocktake POST /inventory/updateProductAndInsertPurchase
--                                                        {"productId":"<UserCode>","unitsInStock":"<0..199>"}
--   returns   POST /returnGoods/submitReturnGoods        ITEMS items, by ProductID and by BarCode
--             alternately, amounts -1 and -2 alternately, at 1.5
--   get       GET INPUT (a path), the answer not read by the script
-- usage: wrk -t2 -c16 -d10s --timeout 30s -s writes.lua URL -- KIND INPUT [ITEMS]
-- INPUT: one line ID a line (entrada), one UserCode a line (stocktake), "ProductID BarCode" a
-- line (returns). Prints one WRKJSON line: the summary with p50, p99 and max (microseconds),
-- the requests sent (what the database must show afterwards: every entrada request adds 1, every
-- stock take and return adds one document), and the answers by status and message.
local threads, made = {}, 0

function setup(thread)
  made = made + 1
  thread:set("tid", made)
  table.insert(threads, thread)
end

local kind, items, inputs = nil, 1, {}
local json = { ["Content-Type"] = "application/json" }
-- wrk calls request() once on the first thread before the run only to check what it returns;
-- that request is never sent and must not count.
local verifying = false

-- Read in done() through thread:get, so they are globals of the thread's state.
sent = 0
answers = {}  -- "status\tmessage" -> count
mode = ""

function init(args)
  kind, items = args[1], tonumber(args[3] or "1")
  mode = kind
  if kind == "get" then
    -- Without a response function wrk does not keep the body (a read's answer is megabytes).
    response = nil
    inputs[1] = wrk.format("GET", args[2])
    return
  end
  for l in io.lines(args[2]) do
    if l:match("%S") then inputs[#inputs + 1] = l end
  end
  if #inputs == 0 then error("no input in " .. tostring(args[2])) end
  if kind ~= "entrada" and kind ~= "stocktake" and kind ~= "returns" then
    error("kind must be entrada, stocktake or returns, not " .. tostring(kind))
  end
  math.randomseed(os.time() * 100 + (tid or 0))
  verifying = tid == 1
end

local function pick() return inputs[math.random(#inputs)] end

local function make()
  if kind == "get" then
    return inputs[1]
  elseif kind == "entrada" then
    return wrk.format("POST", "/purchaseDetails/updateEntrada", json,
                      '{"id":"' .. pick() .. '","entrada":"1"}')
  elseif kind == "stocktake" then
    return wrk.format("POST", "/inventory/updateProductAndInsertPurchase", json,
                      '{"productId":"' .. pick() .. '","unitsInStock":"' .. math.random(0, 199) .. '"}')
  end
  local list = {}
  for k = 0, items - 1 do
    local id, barcode = pick():match("^(%S+)%s+(%S+)")
    local amount = -1 - (k % 2)
    if k % 2 == 0 then
      list[#list + 1] = string.format('{"amount":%d,"nombre":"","precio":1.5,"type":0,"value":"%s"}', amount, id)
    else
      list[#list + 1] = string.format('{"amount":%d,"nombre":"","precio":1.5,"type":1,"value":"%s"}', amount, barcode)
    end
  end
  return wrk.format("POST", "/returnGoods/submitReturnGoods", json,
                    '{"empresaId":"3","articuloList":[' .. table.concat(list, ",") .. ']}')
end

function request()
  if verifying then
    verifying = false
    return make()
  end
  sent = sent + 1
  return make()
end

function response(status, headers, body)
  local key = status .. "\t" .. (body:match('"message":"([^"]*)"') or "")
  answers[key] = (answers[key] or 0) + 1
end

done = function(summary, latency, requests)
  local total_sent, total = 0, {}
  for _, t in ipairs(threads) do
    total_sent = total_sent + (t:get("sent") or 0)
    for k, v in pairs(t:get("answers") or {}) do total[k] = (total[k] or 0) + v end
  end
  local parts, ok = {}, 0
  for k, v in pairs(total) do
    local status, message = k:match("^(%d+)\t(.*)$")
    if status == "200" then ok = ok + v end
    parts[#parts + 1] = string.format('"%s %s":%d', status, message:gsub('[\\"]', ""), v)
  end
  local e = summary.errors
  local secs = summary.duration / 1e6
  if threads[1]:get("mode") == "get" then ok = summary.requests - e.status end
  io.write(string.format(
    'WRKJSON {"requests":%d,"duration_s":%.3f,"rps":%.1f,"p50":%d,"p99":%d,"max":%d,' ..
    '"errors":%d,"status_errors":%d,"sent":%d,"ok":%d,"answers":{%s}}\n',
    summary.requests, secs, summary.requests / secs, latency:percentile(50),
    latency:percentile(99), latency.max, e.connect + e.read + e.write + e.timeout, e.status,
    total_sent, ok, table.concat(parts, ",")))
end
