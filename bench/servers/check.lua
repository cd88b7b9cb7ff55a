-- wrk script of the request-throughput table (bench/run_bench.py): every response is
-- checked against the one body the request must give.
--
--   wrk -t T -c C -d D -s bench/servers/check.lua URL -- EXPECTED [FORM]
--
-- EXPECTED is a file holding the expected body, byte for byte. With FORM (a file holding
-- a form-encoded body) every request is a POST of that form; without it, a GET of URL.
-- At the end one line is printed:
--   result requests=N duration_us=N p50_us=N p99_us=N checked=N wrong=N status=N
--          connect=N read=N write=N timeout=N
-- checked: responses seen; wrong: responses with status 200 and another body; status:
-- responses with a status other than 200; connect..timeout: wrk's socket errors.

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

local function slurp(path)
  local file = assert(io.open(path, "rb"))
  local data = file:read("*a")
  file:close()
  return data
end

function init(args)
  expected = slurp(args[1])
  if args[2] then
    wrk.method = "POST"
    wrk.body = slurp(args[2])
    wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
  end
  checked, wrong, bad_status = 0, 0, 0
end

function response(status, headers, body)
  checked = checked + 1
  if status ~= 200 then
    bad_status = bad_status + 1
  elseif body ~= expected then
    wrong = wrong + 1
  end
end

function done(summary, latency, requests)
  local total = { checked = 0, wrong = 0, bad_status = 0 }
  for _, thread in ipairs(threads) do
    for key, _ in pairs(total) do
      total[key] = total[key] + (thread:get(key) or 0)
    end
  end
  local e = summary.errors
  io.write(string.format(
    "result requests=%d duration_us=%d p50_us=%d p99_us=%d checked=%d wrong=%d status=%d " ..
    "connect=%d read=%d write=%d timeout=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    total.checked, total.wrong, total.bad_status, e.connect, e.read, e.write, e.timeout))
end
