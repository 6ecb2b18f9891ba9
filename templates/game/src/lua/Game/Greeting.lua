-- A module of the game, loaded with require 'Game.Greeting'.
return { text = "Hello from @NAME@", content = "1" }
