-- The demo game's main script: loads modules from all three script bundles, uses the native
-- modules, talks to the reference game server and quits by itself.
local Util = require 'Core.Util'
local Version = require 'Game.Version'
local Schema = require 'Config.Schema'
local json = require 'rapidjson'
local pb = require 'pb'
local protoc = require 'protoc'

Game = { ticks = 0, replies = 0, version = Version.text }
Network = {}

Util.log("Game.Game started, content " .. Version.text)

local compiler = protoc.new()
assert(compiler:load(Schema.text, "demo.proto"))
local LOGIN = 1001

local server = Util.parseAddress(hearth.EnvConfig.Instance.otherParam)

function Network.OnConnect(id, data, err)
  Util.log("connected to the game server")
  local login = pb.encode("demo.Login", { account = "demo", version = Version.text })
  hearth.NetManager.Instance:SendMessage(LOGIN, login)
end

function Network.OnSocket(id, data, err)
  local reply = pb.decode("demo.Login", data)
  Game.replies = Game.replies + 1
  Util.log(("reply %d from the game server: account %s, content %s, error %d"):format(
    id, reply.account, reply.version, err))
  Game.finish(true, "logged in")
end

function Network.OnDisconnect(id, data, err)
  Util.log("disconnected, code " .. tostring(err))
  Game.finish(false, "disconnected")
end

function Game.finish(ok, why)
  if Game.done then return end
  Game.done = true
  local result = { ok = ok, why = why, version = Version.text, replies = Game.replies,
                   ticks = Game.ticks }
  Util.writeFile(hearth.Assets.updatePath .. "demo-result.json", json.encode(result))
  Util.log("demo game finished: " .. why)
  kiln.Application.Quit()
end

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end

function Update(dt, unscaled)
  Game.ticks = Game.ticks + 1
  if Game.ticks > 3000 and not Game.done then Game.finish(false, "no reply from the game server") end
end

if server then
  hearth.NetManager.Instance:SendConnect(server.host, server.port)
else
  Game.finish(false, "no game server address in otherParam")
end
