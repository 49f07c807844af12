-- wrk with sixteen requests in each write on every keep-alive connection.
-- Each reply is checked: status 200 and the known body of /pipe.txt; the
-- counts of every thread are printed at the end.
local threads = {}
local body = string.rep("0123456789", 10)

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  replies, wrong = 0, 0
  local requests = {}
  for i = 1, 16 do
    requests[i] = wrk.format(nil, "/pipe.txt")
  end
  batch = table.concat(requests)
end

function request()
  return batch
end

function response(status, headers, got)
  replies = replies + 1
  if status ~= 200 or got ~= body then
    wrong = wrong + 1
  end
end

function done(summary, latency, requests)
  local replies, wrong = 0, 0
  for _, thread in ipairs(threads) do
    replies = replies + thread:get("replies")
    wrong = wrong + thread:get("wrong")
  end
  io.write(string.format("pipelined replies: %d, wrong: %d\n", replies, wrong))
end
