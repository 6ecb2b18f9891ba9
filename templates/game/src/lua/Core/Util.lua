-- Shared helpers, loaded with require 'Core.Util'. The client loads the three script bundles
-- lua/game, lua/core and lua/config; each must exist.
local Util = {}

function Util.log(text)
  print("[game] " .. text)
end

return Util
