-- The demo's message schema. Its text is demo/proto/demo.proto, packed as a text asset of this
-- bundle, so the schema is an ordinary .proto file that protoc can read too; the game compiles
-- it with "protoc" when it starts.
local Schema = { name = "demo.proto", path = "Assets/Lua/Config/demo.proto" }

local request = hearth.Assets.LoadAsset(Schema.path, kiln.AssetType.TextAsset, false)
local asset = request and request.asset
if not asset then
  error("cannot load " .. Schema.path .. ": " .. tostring(request and request.error))
end
Schema.text = asset.text
request:Release()

return Schema
