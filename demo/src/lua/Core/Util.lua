-- Small helpers shared by the demo's scripts.
local lpeg = require 'lpeg'
local Util = {}

function Util.log(text) print("[demo] " .. text) end

-- "game=HOST:PORT" (among other ;-separated flags) → {host=, port=}
local digits = lpeg.R("09") ^ 1
local hostChar = lpeg.R("az", "AZ", "09") + lpeg.S(".-")
local address = lpeg.P("game=") * lpeg.C(hostChar ^ 1) * ":" * lpeg.C(digits)
local search = lpeg.P { address + 1 * lpeg.V(1) }

function Util.parseAddress(text)
  local host, port = search:match(text or "")
  if not host then return nil end
  return { host = host, port = tonumber(port) }
end

function Util.writeFile(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end

return Util
