-- The demo game's main script: loads modules from all three script bundles, uses the native
-- modules, talks to the reference game server, loads a bundle that is fetched on demand,
-- lets the deferred updater fetch the rest in the background, plays music and a click, and
-- quits by itself once the login, the on-demand load, the deferred update and the sound
-- script are all done.
local Util = require 'Core.Util'
local Version = require 'Game.Version'
local Schema = require 'Config.Schema'
local Audio = require 'Game.Audio'
local json = require 'rapidjson'
local pb = require 'pb'
local protoc = require 'protoc'

Game = { ticks = 0, replies = 0, version = Version.text, loggedIn = false, laterDone = false }
local STORY, EXTRA = "later/story.kiln3d", "later/extra.kiln3d"
local TIMEOUT = 45
Network = {}

Util.log("Game.Game started, content " .. Version.text)

local compiler = protoc.new()
assert(compiler:load(Schema.text, Schema.name))
Util.log("schema " .. Schema.name .. " compiled: " .. tostring((pb.type("demo.Login"))))
local LOGIN = 1001
-- The message type of each message id the game sends.
local MESSAGES = { [LOGIN] = "demo.Login" }

local server = Util.parseAddress(hearth.EnvConfig.Instance.otherParam)

-- Encodes a message table by its id's type and sends it; the native side calls it as well.
function Network.SendMsg(id, message)
  local typeName = assert(MESSAGES[id], "no message type for id " .. tostring(id))
  hearth.NetManager.Instance:SendMessage(id, pb.encode(typeName, message))
end

function Network.OnConnect(id, data, err)
  Util.log("connected to the game server")
  Network.SendMsg(LOGIN, { account = "demo", version = Version.text })
end

function Network.OnSocket(id, data, err)
  local reply = pb.decode("demo.Login", data)
  Game.replies = Game.replies + 1
  Util.log(("reply %d from the game server: account %s, content %s, error %d"):format(
    id, reply.account, reply.version, err))
  Game.loggedIn = true
  Game.tryFinish()
end

function Network.OnDisconnect(id, data, err)
  Util.log("disconnected, code " .. tostring(err))
  Game.finish(false, "disconnected")
end

function Game.finish(ok, why)
  if Game.done then return end
  Game.done = true
  local result = { ok = ok, why = why, version = Version.text, replies = Game.replies,
                   ticks = Game.ticks, laterUpdate = Game.laterDone, story = Game.story,
                   onDemand = Game.extraText ~= nil }
  Util.writeFile(hearth.Assets.updatePath .. "demo-result.json", json.encode(result))
  Util.log("demo game finished: " .. why)
  kiln.Application.Quit()
end

function Game.tryFinish()
  if Game.loggedIn and Game.extraText and Game.laterDone and Audio.done then
    Game.finish(true, "logged in, later update complete")
  end
end

-- The text asset of a bundle request's bundle, or nil.
local function bundleText(request, asset)
  local bundle = request and request.assetBundle
  local text = bundle and bundle:LoadAsset(asset)
  return text and text.text
end

-- Native notifications: the deferred update reports here how far it got and when its list
-- is done.
function GDispatchNotify(name, ...)
  if name == "GAME_LaterUpdate_Progress" then
    if not Game.progressLogged then
      Game.progressLogged = true
      local position, size = ...
      Util.log("later update progress: " .. tostring(position) .. " of " .. tostring(size) ..
        " bytes")
    end
  elseif name == "GAME_LaterUpdate_Complete" then
    local request = hearth.Assets.LoadBundle(STORY, false)
    Game.story = (bundleText(request, "Story") or "?"):gsub("%s+$", "")
    if request then request:Release() end
    Game.laterDone = true
    Util.log("later update complete: " .. Game.story)
    Game.tryFinish()
  end
end

-- The platform SDK's messages ("nosdk" sends none; the native side still calls here).
SDKInterface = {}
function SDKInterface.OnMessage(msg) Util.log("SDK message: " .. tostring(msg)) end

-- The debug console's GM button runs GOpenWindow("GMWindow"); the demo has no windows to open.
function GOpenWindow(name) Util.log("open window " .. tostring(name)) end

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end

function Update(dt, unscaled)
  Game.ticks = Game.ticks + 1
  if not Audio.done then
    Audio.Update()
    if Audio.done then Game.tryFinish() end
  end
  local extra = Game.extra
  if extra and extra.isDone then
    Game.extra = nil
    if extra.error ~= "" then
      Game.finish(false, "on-demand bundle failed: " .. extra.error)
      return
    end
    Game.extraText = (bundleText(extra, "Extra") or "?"):gsub("%s+$", "")
    extra:Release()
    Util.log("on-demand bundle " .. EXTRA .. " loaded: " .. Game.extraText)
    -- Only now the deferred updater may run: the on-demand file is not fetched twice.
    hearth.LaterUpdateManager.Instance.StopLoad = false
    Game.tryFinish()
  end
  if not Game.done and kiln.Time.realtimeSinceStartup - Game.started > TIMEOUT then
    if not Game.loggedIn then
      Game.finish(false, "no reply from the game server")
    elseif not Game.extraText then
      Game.finish(false, "the on-demand bundle did not load")
    elseif not Audio.done then
      Game.finish(false, "the sound script did not finish")
    else
      Game.finish(false, "the later update did not complete")
    end
  end
end

Game.started = kiln.Time.realtimeSinceStartup
hearth.LaterUpdateManager.Instance.IntervalTime = 0.5
Game.extra = hearth.Assets.LoadBundle(EXTRA, true)
if not Game.extra then Game.finish(false, "no request for " .. EXTRA) end

if server then
  hearth.NetManager.Instance:SendConnect(server.host, server.port)
else
  Game.finish(false, "no game server address in otherParam")
end
