-- The game's main script, "Game.Game": the client runs it once the update is done. It greets,
-- then quits after a few seconds; replace it with your game.
local Greeting = require 'Game.Greeting'
local Util = require 'Core.Util'

Game = { frames = 0 }

Util.log(Greeting.text .. " (content " .. Greeting.content .. ")")

-- Called by the client every frame.
function Update(dt, unscaled)
  Game.frames = Game.frames + 1
  if Game.frames == 120 then
    Util.log("the game quits by itself after " .. Game.frames .. " frames")
    kiln.Application.Quit()
  end
end

-- The client calls these on a tap, at its end and when memory runs low.
function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end
