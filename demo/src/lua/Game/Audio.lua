-- The demo's sound: music from the start, then a short script that mutes the music, clicks in
-- the silence and turns the music back on. The volumes are the player's stored ones; the first
-- start stores its own choice of music volume, which the manager reads at the next start.
-- Every step is logged with the engine's unscaled time, the clock the recorded mix follows.
local Util = require 'Core.Util'

local Audio = { done = false }
local manager = hearth.AudioManager()

local function now() return kiln.Time.unscaledTime end
local function note(text) Util.log(("audio: %s at %.3f"):format(text, now())) end

if not kiln.Prefs.HasKey("MusicVolume") then
  manager.MusicVolume = 0.6
  kiln.Prefs.SetFloat("MusicVolume", manager.MusicVolume)
end
Util.log(("audio: music volume %.2f, effects volume %.2f, master %.2f"):format(
  manager.MusicVolume, manager.SFXVolume, manager.TotalVolume))

local music = manager:CreateMusic()
music.audioSource.loop = true
music.AssetName = "Theme"
music:Play(0)
-- Loaded now, so the click later plays at once; the first arrival plays it once already.
local click = manager:CreateSFX()
click.AssetName = "Click"

-- Each step runs once its wait since the previous step is over.
local steps = {
  { wait = 0, run = function()
      -- The click's first arrival has played by now too, long before the silence.
      if not (music.audioSource.isPlaying and click.audioSource.clip) then return false end
      note("music playing")
    end },
  { wait = 1.0, run = function()
      manager.IsMusicOn = false
      note("music muted")
    end },
  { wait = 0.5, run = function()
      if not click.audioSource.clip then return false end
      click:Play(0)
      note("click")
    end },
  { wait = 0.5, run = function()
      manager.IsMusicOn = true
      note("music unmuted")
    end },
  { wait = 1.0, run = function()
      note("done")
      Audio.done = true
    end },
}
local step, since = 1, now()

function Audio.Update()
  local s = steps[step]
  if not s or now() - since < s.wait then return end
  if s.run() == false then return end
  step, since = step + 1, now()
end

return Audio
