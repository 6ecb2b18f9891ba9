/*
 * Turns the JSON content description into checked values, or into one error text naming the entry
 * that broke a rule. LoadContentDescription reads the file and hands its text to
 * ParseContentDescription, which checks the keys and then fills one ContentDescription section by
 * section. The order matters: the version block is read before listVersion, which may fall back to
 * it, and plain files before bundles, because bundle names must not clash with file names. The
 * helpers report trouble by throwing Fail, nested entries add their place to the message on the
 * way out, and ParseContentDescription turns it into an empty result.
 */
#include "hearth-pack/content.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include "hearth/boot/game_init_values.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/safe_name.h"
#include "kiln/core/json_parse.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

using rapidjson::Value;

// Carries the message of a broken rule from the helpers up to ParseContentDescription, which
// catches it. Within adds to the message in passing, so the text thrown needs to say only what is
// wrong, not in which entry.
struct Fail {
  std::string message;
};

// Names the client itself keeps in the update path; a content file must not take them.
const std::set<std::string, std::less<>> kReserved = {
    "ver",          "ver.tmp",    "ver.base",   "version",       "version.tmp",
    "version.base", "res",        "downloaded", "settings.json", "Assembly-Ludo.patch.bytes",
    "release",      "release.sig"};

// Checks the JSON type before reading, because RapidJSON getters require the matching type. `key`
// is used only for the message, so callers pass a readable path such as "files[].name" rather than
// the bare member name.
std::string Str(const Value& v, const char* key) {
  if (!v.IsString()) throw Fail{std::string(key) + " must be a string"};
  // Passing the length keeps a text with an embedded NUL whole, so later name checks see the same
  // bytes the description held.
  return {v.GetString(), v.GetStringLength()};
}

// IsInt holds only for integers that fit 32 bits, so 1.5, 3000000000 and the text "1" are refused
// instead of being rounded or cut.
std::int32_t Int(const Value& v, const char* key) {
  if (!v.IsInt()) throw Fail{std::string(key) + " must be an int32"};
  return v.GetInt();
}

bool Bool(const Value& v, const char* key) {
  if (!v.IsBool()) throw Fail{std::string(key) + " must be true or false"};
  return v.GetBool();
}

// Runs `body`; a failure in it is told as happening in `where` ("bundle \"lua/game\"").
template <class Body>
void Within(const std::string& where, Body&& body) {
  try {
    body();
  } catch (Fail& e) {
    // The exception is caught by reference and rethrown with a bare `throw`, so the changed
    // message travels on. Nested calls therefore build it from the inside out: a failure in an
    // asset of a bundle reads `bundle "ui": asset "Assets/UI/Icon.png": source file missing: ...`.
    e.message = where + ": " + e.message;
    throw;
  }
}

// `what` "N", or `what` "\"NAME\"" when the entry has a string member `key`.
std::string EntryName(const Value& entry, const char* what, const char* key, std::size_t index) {
  // This runs before the entry has been checked, so it must cope with a non-object or a missing or
  // wrongly typed name, and falls back to the position. Positions are told from 1: index 0 gives
  // "file 1".
  if (entry.IsObject() && entry.HasMember(key) && entry[key].IsString())
    return std::string(what) + " \"" + entry[key].GetString() + "\"";
  return std::string(what) + " " + std::to_string(index + 1);
}

// An explicit "type" must be a name kiln::ParseAssetType knows. A misspelled one fails here rather
// than falling back to the type guessed from the extension.
kiln::AssetType AssetTypeOf(const Value& v) {
  const std::string name = Str(v, "type");
  auto type = kiln::ParseAssetType(name);
  if (!type) throw Fail{"type \"" + name + "\" is not an asset type"};
  return *type;
}

// Refuses unknown keys, so a misspelled optional key such as "updatetype" stops the build instead
// of silently leaving the default in place. It also establishes that `obj` is an object, which the
// HasMember calls following it in the callers rely on.
void OnlyKeys(const Value& obj, const char* what, std::initializer_list<std::string_view> keys) {
  if (!obj.IsObject()) throw Fail{std::string(what) + " must be an object"};
  for (auto& m : obj.GetObject()) {
    std::string_view k(m.name.GetString(), m.name.GetStringLength());
    if (std::find(keys.begin(), keys.end(), k) == keys.end())
      throw Fail{std::string(what) + ": unknown key \"" + std::string(k) + "\""};
  }
}

// Accepts an update type as a number or as a name. The range test must come before the cast, since
// a cast alone would let a number outside 0-3 through as an enum value with no name.
resfw::UpdateType ParseType(const Value& v) {
  if (v.IsInt() && v.GetInt() >= 0 && v.GetInt() <= 3)
    return static_cast<resfw::UpdateType>(v.GetInt());
  if (v.IsString())
    if (auto t = resfw::ParseUpdateType({v.GetString(), v.GetStringLength()})) return *t;
  // Builds the message's view of the bad value: a text is quoted, an integer is printed, so 7
  // gives "updateType 7 is not one of ...", and anything else, such as 2.5 or null, becomes "that
  // value".
  const std::string given = v.IsString()
                                ? "\"" + std::string(v.GetString(), v.GetStringLength()) + "\""
                            : v.IsInt() ? std::to_string(v.GetInt())
                                        : std::string("that value");
  throw Fail{"updateType " + given +
             " is not one of builtIn, update, laterUpdate, laterSelectUpdate or 0-3"};
}

// Bundle names are lower case and end with the bundle extension, which is added if missing.
std::string BundleName(std::string name) {
  // Lowering comes before the extension test, so "UI/Main.KILN3D" becomes "ui/main.kiln3d" and
  // does not gain a second extension. The cast to unsigned char is needed because tolower is
  // undefined for negative values, which bytes above 127 can be where char is signed.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.ends_with(".kiln3d")) name += ".kiln3d";
  return name;
}

// The rule for names in the shipped tree, applied to plain files and bundles alike. "extra/" is
// refused as a prefix, so "extra/a.bin" fails while "extras/a.bin" does not.
void CheckName(const std::string& name) {
  if (!resfw::IsSafeRelativeName(name))
    throw Fail{"file name \"" + name + "\" is not a relative path inside the tree"};
  if (kReserved.contains(name) || name.starts_with("extra/"))
    throw Fail{"file name \"" + name + "\" is reserved"};
}

// Fills d.files from entries that give either one "name" or a "dir" to walk. Both kinds go through
// the same `add`, so a file listed by name and met again in a folder counts as a duplicate and
// fails.
void ParseFiles(const Value& arr, const fs::path& source, ContentDescription& d) {
  if (!arr.IsArray()) throw Fail{"files must be an array"};
  std::unordered_set<std::string> seen;
  // Files met while walking a folder are known to be regular already.
  auto add = [&](std::string name, resfw::UpdateType type, bool checked) {
    CheckName(name);
    if (!seen.insert(name).second) throw Fail{"file \"" + name + "\" is listed twice"};
    fs::path p = source / name;
    std::error_code ec;
    if (!checked && !fs::is_regular_file(p, ec)) throw Fail{"source file missing: " + p.string()};
    d.files.push_back({std::move(name), std::move(p), type});
  };
  std::size_t index = 0;
  for (auto& f : arr.GetArray())
    Within(EntryName(f, "file", "name", index++), [&] {
      OnlyKeys(f, "files[]", {"name", "dir", "updateType"});
      auto type =
          f.HasMember("updateType") ? ParseType(f["updateType"]) : resfw::UpdateType::builtIn;
      // Equal answers mean both keys or neither, so this one comparison enforces "exactly one".
      if (f.HasMember("name") == f.HasMember("dir"))
        throw Fail{"files[] needs exactly one of \"name\" and \"dir\""};
      if (f.HasMember("name")) {
        add(Str(f["name"], "files[].name"), type, false);
        // Leaves only the lambda for this entry; the loop goes on with the next one.
        return;
      }
      std::string dir = Str(f["dir"], "files[].dir");
      if (!resfw::IsSafeRelativeName(dir)) throw Fail{"dir \"" + dir + "\" is not inside the tree"};
      fs::path root = source / dir;
      std::error_code ec;
      if (!fs::is_directory(root, ec)) throw Fail{"source directory missing: " + root.string()};
      // Names from the walk itself: every entry lies under `root`, so the relative name is the
      // folder's plus what follows it (resolving each path instead costs several system calls).
      std::vector<std::string> names;
      // Length of the prefix to cut, including the separator unless `root` already ends with one.
      // With root "/src/lua" it is 9, so "/src/lua/game/a.lua" leaves "game/a.lua", and with dir
      // "lua" the name becomes "lua/game/a.lua".
      const std::size_t cut = root.native().size() + (root.native().ends_with('/') ? 0 : 1);
      for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) names.push_back(dir + "/" + e.path().native().substr(cut));
      // A directory walk has no defined order. Sorting makes d.files, which keeps list order, come
      // out the same for the same tree on every machine.
      std::sort(names.begin(), names.end());
      for (auto& n : names) add(n, type, true);
    });
}

// Picks an asset type from the extension without regard to case, so "Icon.PNG" is a Texture2D. A
// path that matches no entry, such as "main.lua", is a TextAsset, so this never fails.
kiln::AssetType TypeOf(const std::string& path) {
  static const std::pair<std::string_view, kiln::AssetType> kByExtension[] = {
      {".png", kiln::AssetType::Texture2D},     {".jpg", kiln::AssetType::Texture2D},
      {".jpeg", kiln::AssetType::Texture2D},    {".sprite", kiln::AssetType::Sprite},
      {".atlas", kiln::AssetType::SpriteAtlas}, {".ogg", kiln::AssetType::AudioClip},
      {".ttf", kiln::AssetType::Font},          {".mat", kiln::AssetType::Material},
      {".shader", kiln::AssetType::Shader},     {".prefab", kiln::AssetType::Prefab},
      {".scene", kiln::AssetType::Scene},       {".fontsettings", kiln::AssetType::BitmapFont},
  };
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& [ext, type] : kByExtension)
    if (lower.ends_with(ext)) return type;
  return kiln::AssetType::TextAsset;
}

// An asset path names a file inside a directory: "Dir/Name.ext".
void CheckAssetPath(const std::string& path) {
  if (!resfw::IsSafeRelativeName(path) || path.find('/') == std::string::npos)
    throw Fail{"asset path \"" + path + "\" must be a relative path with a directory"};
}

// Fills d.bundles, and needs d.files to be complete first. Bundles ship beside the plain files, so
// the two share one set of names, which also holds the three manifest bundles.
void ParseBundles(const Value& arr, const fs::path& source, ContentDescription& d) {
  if (!arr.IsArray()) throw Fail{"bundles must be an array"};
  std::set<std::string> names = {"manifest.kiln3d", "artresmanifest.kiln3d",
                                 "unresmanifest.kiln3d"};
  // The names in d.files are already unique among themselves, so an insert that fails here can
  // only have met one of the manifest names put in above.
  for (auto& f : d.files)
    if (!names.insert(f.name).second)
      throw Fail{"file \"" + f.name + "\" takes a manifest bundle's name"};
  // Asset paths already taken, kept per manifest and shared by the bundles in this list. The same
  // path may appear in two bundles only when their manifests differ.
  std::map<ManifestKind, std::set<std::string>> listed;
  std::size_t bundleIndex = 0;
  for (auto& b : arr.GetArray())
    Within(EntryName(b, "bundle", "name", bundleIndex++), [&] {
      OnlyKeys(b, "bundles[]", {"name", "assets", "deps", "manifest", "updateType"});
      ContentBundle out;
      if (!b.HasMember("name")) throw Fail{"bundles[] needs a name"};
      out.name = BundleName(Str(b["name"], "bundles[].name"));
      CheckName(out.name);
      // These names are in `names` already, so the insert below would refuse them too, but with
      // the misleading message "listed twice".
      if (out.name == "manifest.kiln3d" || out.name == "artresmanifest.kiln3d" ||
          out.name == "unresmanifest.kiln3d")
        throw Fail{"bundle name \"" + out.name + "\" is reserved for the manifests"};
      if (!names.insert(out.name).second) throw Fail{"bundle \"" + out.name + "\" is listed twice"};
      if (b.HasMember("updateType")) out.updateType = ParseType(b["updateType"]);
      // Must be settled before the assets are read, because `add` below files their paths under
      // out.manifest. Without this key the bundle belongs to the main manifest.
      if (b.HasMember("manifest")) {
        std::string m = Str(b["manifest"], "bundles[].manifest");
        if (m == "main")
          out.manifest = ManifestKind::Main;
        else if (m == "art")
          out.manifest = ManifestKind::Art;
        else if (m == "un")
          out.manifest = ManifestKind::Un;
        else
          throw Fail{"bundles[].manifest must be main, art or un"};
      }
      // Dependencies get the same normal form as bundle names, so "UI" finds "ui.kiln3d". Whether
      // they exist is checked after the loop, since a bundle may depend on one listed further
      // down.
      if (b.HasMember("deps")) {
        if (!b["deps"].IsArray()) throw Fail{"bundles[].deps must be an array"};
        for (auto& dep : b["deps"].GetArray())
          out.deps.push_back(BundleName(Str(dep, "bundles[].deps[]")));
      }
      if (!b.HasMember("assets") || !b["assets"].IsArray())
        throw Fail{"bundles[].assets must be an array"};
      auto add = [&](std::string path, fs::path src, std::optional<kiln::AssetType> type) {
        CheckAssetPath(path);
        std::error_code ec;
        if (!fs::is_regular_file(src, ec)) throw Fail{"source file missing: " + src.string()};
        // Paths are compared in lower case but stored as written: "Assets/UI/Icon.png" and
        // "assets/ui/icon.png" clash within one manifest, while the bundle keeps the spelling
        // given.
        std::string key = path;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!listed[out.manifest].insert(key).second)
          throw Fail{"asset \"" + path + "\" is listed twice in one manifest"};
        // A type given in the description wins. Otherwise it comes from the path inside the
        // bundle, not from the source file's name, so a source "raw/icon.dat" with the path
        // "Assets/Icon.png" is a Texture2D.
        out.assets.push_back({path, std::move(src), type ? *type : TypeOf(path)});
      };
      std::size_t assetIndex = 0;
      for (auto& a : b["assets"].GetArray())
        Within(EntryName(a, "asset", "path", assetIndex++), [&] {
          OnlyKeys(a, "bundles[].assets[]", {"path", "dir", "source", "type"});
          std::optional<kiln::AssetType> type;
          if (a.HasMember("type")) type = AssetTypeOf(a["type"]);
          if (!a.HasMember("source")) throw Fail{"bundles[].assets[] needs a source"};
          std::string src = Str(a["source"], "assets[].source");
          if (!resfw::IsSafeRelativeName(src))
            throw Fail{"source \"" + src + "\" is not inside the tree"};
          if (a.HasMember("path") == a.HasMember("dir"))
            throw Fail{"bundles[].assets[] needs exactly one of \"path\" and \"dir\""};
          if (a.HasMember("path")) {
            add(Str(a["path"], "assets[].path"), source / src, type);
            return;
          }
          // Here "dir" is the folder inside the bundle and "source" the folder on disk, unlike
          // files[], where "dir" is both. With dir "Assets/UI" and source "art/ui", the file
          // art/ui/a/b.png gets the path "Assets/UI/a/b.png".
          std::string dir = Str(a["dir"], "assets[].dir");
          fs::path root = source / src;
          std::error_code ec;
          if (!fs::is_directory(root, ec)) throw Fail{"source directory missing: " + root.string()};
          std::vector<std::string> rel;
          for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) rel.push_back(fs::relative(e.path(), root).generic_string());
          // Sorted because the walk's order is undefined, so the bundle's asset list does not
          // depend on the file system.
          std::sort(rel.begin(), rel.end());
          // A type given on the entry applies to every file found in the folder; without one, each
          // file gets its type from its own extension.
          for (auto& r : rel) add(dir + "/" + r, root / r, type);
        });
      d.bundles.push_back(std::move(out));
    });
  // Runs once d.bundles is full, so forward references are allowed. Only direct dependencies are
  // looked up here, by exact match on names that BundleName has already normalised on both sides.
  std::set<std::string> bundleNames;
  for (auto& b : d.bundles) bundleNames.insert(b.name);
  for (auto& b : d.bundles)
    for (auto& dep : b.deps)
      if (!bundleNames.contains(dep))
        throw Fail{"bundle \"" + b.name + "\" needs \"" + dep + "\", which is not a bundle"};
}

// The assets of an extra file built as a bundle: {"path": P, "source": S, "type": T}.
std::vector<ContentAsset> ParseExtraAssets(const Value& arr, const fs::path& source) {
  // An empty list is refused, whereas bundles[].assets may be empty. "dir" is not among the
  // allowed keys either, so assets of an extra file are listed one by one.
  if (!arr.IsArray() || arr.Empty()) throw Fail{"extra.files[].assets must be a non-empty array"};
  std::vector<ContentAsset> out;
  // Lower-case paths for this one extra file. The set starts afresh on each call, so two extra
  // files may hold the same asset path, and bundles[] is not compared.
  std::set<std::string> paths;
  std::size_t index = 0;
  for (auto& a : arr.GetArray())
    Within(EntryName(a, "asset", "path", index++), [&] {
      OnlyKeys(a, "extra.files[].assets[]", {"path", "source", "type"});
      if (!a.HasMember("path") || !a.HasMember("source"))
        throw Fail{"extra.files[].assets[] needs a path and a source"};
      std::string path = Str(a["path"], "extra.files[].assets[].path");
      CheckAssetPath(path);
      std::string key = path;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!paths.insert(key).second) throw Fail{"asset \"" + path + "\" is listed twice"};
      std::string src = Str(a["source"], "extra.files[].assets[].source");
      if (!resfw::IsSafeRelativeName(src))
        throw Fail{"source \"" + src + "\" is not inside the tree"};
      std::error_code ec;
      if (!fs::is_regular_file(source / src, ec))
        throw Fail{"source file missing: " + (source / src).string()};
      kiln::AssetType type = TypeOf(path);
      if (a.HasMember("type")) type = AssetTypeOf(a["type"]);
      out.push_back({path, source / src, type});
    });
  return out;
}

// Reads the extra package. An entry of "files" is a bare name, or an object with a name and at
// most one of "source" and "assets". The package number has to be read before the files, since it
// is part of the default source path.
ContentExtra ParseExtra(const Value& v, const fs::path& source) {
  OnlyKeys(v, "extra", {"package", "version", "files"});
  ContentExtra x;
  if (!v.HasMember("package")) throw Fail{"extra.package is required"};
  x.package = Int(v["package"], "extra.package");
  if (x.package < 0) throw Fail{"extra.package must not be negative"};
  if (v.HasMember("version")) x.version = Int(v["version"], "extra.version");
  if (!v.HasMember("files") || !v["files"].IsArray()) throw Fail{"extra.files must be an array"};
  std::set<std::string> seen;
  std::size_t index = 0;
  for (auto& f : v["files"].GetArray())
    Within("extra " + (f.IsString() ? "file \"" + std::string(f.GetString()) + "\""
                                    : EntryName(f, "file", "name", index)),
           [&] {
             // The entry's label has been made from the old value by the time this body runs.
             // Counting first means the early return for built files counts too, and bare names
             // also take a number.
             ++index;
             std::string name;
             fs::path src;
             if (f.IsString()) {
               name = Str(f, "extra.files[]");
             } else {
               OnlyKeys(f, "extra.files[]", {"name", "source", "assets"});
               if (!f.HasMember("name")) throw Fail{"extra.files[] needs a name"};
               name = Str(f["name"], "extra.files[].name");
               if (f.HasMember("source") && f.HasMember("assets"))
                 throw Fail{"extra.files[] takes a source or assets, not both"};
               if (f.HasMember("assets")) {
                 // The source stays empty because there is no file to read yet; the non-empty
                 // asset list is what marks this entry as one to be built.
                 ContentExtra::File built{name, {}, ParseExtraAssets(f["assets"], source)};
                 // The same name rules as for copied files below, repeated because this branch
                 // returns before reaching them. `seen` is shared, so a built and a copied file
                 // cannot have the same name.
                 if (!resfw::IsSafeRelativeName(name) || name.find(' ') != std::string::npos)
                   throw Fail{"extra name \"" + name + "\" must be a relative path without spaces"};
                 if (!seen.insert(name).second)
                   throw Fail{"extra file \"" + name + "\" is listed twice"};
                 x.files.push_back(std::move(built));
                 return;
               }
               if (f.HasMember("source")) {
                 std::string s = Str(f["source"], "extra.files[].source");
                 if (!resfw::IsSafeRelativeName(s))
                   throw Fail{"source \"" + s + "\" is not inside the tree"};
                 src = source / s;
               }
             }
             if (!resfw::IsSafeRelativeName(name) || name.find(' ') != std::string::npos)
               throw Fail{"extra name \"" + name + "\" must be a relative path without spaces"};
             if (!seen.insert(name).second)
               throw Fail{"extra file \"" + name + "\" is listed twice"};
             // An empty `src` means that no source was given, as with a bare name. The file is
             // then looked for under the source tree at the path resfw::ExtraFilePath makes from
             // the package and the name.
             if (src.empty()) src = source / resfw::ExtraFilePath(x.package, name);
             std::error_code ec;
             if (!fs::is_regular_file(src, ec)) throw Fail{"source file missing: " + src.string()};
             x.files.push_back({name, src});
           });
  return x;
}

}  // namespace

// Stops at the first broken rule and leaves its text in `error`. On success `error` is not
// touched, so callers must go by the result and not by whether the text is empty.
std::optional<ContentDescription> ParseContentDescription(std::string_view json,
                                                          const fs::path& baseDir,
                                                          std::string& error) {
  rapidjson::Document doc;
  if (auto e = kiln::ParseJson(json, doc)) {
    error = "content description is not valid JSON: " + e->Located();
    return std::nullopt;
  }
  try {
    // Comes first because it also refuses a document that is not an object, such as a top-level
    // array, on which the HasMember calls below would not be valid.
    OnlyKeys(doc, "content description",
             {"platform", "source", "version", "listVersion", "files", "virtualDisk",
              "packedResources", "bundles", "extra", "settings", "startScene", "sdkConfig"});
    ContentDescription d;
    if (!doc.HasMember("platform")) throw Fail{"platform is required"};
    d.platform = Str(doc["platform"], "platform");
    if (!resfw::IsSafeRelativeName(d.platform) || d.platform.find('/') != std::string::npos)
      throw Fail{"platform must be a single path segment"};
    // Without "source", the tree is the base directory itself. A relative "source" is joined to
    // it; with std::filesystem's `/`, an absolute one takes its place.
    fs::path source = baseDir;
    if (doc.HasMember("source")) source = baseDir / Str(doc["source"], "source");
    if (doc.HasMember("version")) {
      const Value& v = doc["version"];
      OnlyKeys(v, "version", {"res", "dll", "apkFlag", "apk"});
      if (v.HasMember("res")) d.resVersion = Int(v["res"], "version.res");
      if (v.HasMember("dll")) d.dllVersion = Int(v["dll"], "version.dll");
      if (v.HasMember("apkFlag")) d.apkFlag = Int(v["apkFlag"], "version.apkFlag");
      if (v.HasMember("apk")) d.apkVersion = Int(v["apk"], "version.apk");
    }
    // Has to follow the version block: with version.res 12 and no listVersion, the result is 12.
    // An explicit listVersion of 0 is kept as 0, because the test is for the key and not for the
    // value.
    d.listVersion =
        doc.HasMember("listVersion") ? Int(doc["listVersion"], "listVersion") : d.resVersion;
    if (doc.HasMember("virtualDisk")) d.virtualDisk = Bool(doc["virtualDisk"], "virtualDisk");
    if (doc.HasMember("packedResources"))
      d.packedResources = Bool(doc["packedResources"], "packedResources");
    // Files come before bundles, as ParseBundles checks its names against d.files. With the two
    // swapped, a bundle and a file of the same name would go unnoticed.
    if (doc.HasMember("files")) ParseFiles(doc["files"], source, d);
    if (doc.HasMember("bundles")) ParseBundles(doc["bundles"], source, d);
    if (doc.HasMember("extra")) d.extra = ParseExtra(doc["extra"], source);
    if (doc.HasMember("settings")) {
      const Value& s = doc["settings"];
      std::optional<std::string> e;
      if (s.IsString()) {
        // The settings file is found relative to the base directory, not to "source", which moves
        // only the tree of shipped files.
        e = ApplySettingsFile((baseDir / Str(s, "settings")).string(), d.settings);
      } else if (s.IsObject()) {
        // An inline object is written back to JSON text so that it goes through ApplySettingsJson,
        // which takes text. Both ways give an optional message, handled once below.
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        s.Accept(w);
        e = ApplySettingsJson({buf.GetString(), buf.GetSize()}, d.settings);
      } else {
        throw Fail{"settings must be a file name or an object"};
      }
      if (e) throw Fail{*e};
    }
    if (doc.HasMember("startScene")) {
      const Value& scene = doc["startScene"];
      if (!scene.IsObject()) throw Fail{"startScene must be an object"};
      // The scene is printed again from the parsed values, so the layout in the description does
      // not carry over. The text checked below is the text stored, apart from the final line
      // break.
      rapidjson::StringBuffer buf;
      rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
      scene.Accept(w);
      std::string text(buf.GetString(), buf.GetSize());
      // Checked here with the client's own reader, so a package never ships a scene it refuses.
      GameInitValues values;
      std::optional<std::string> bootObject;
      if (auto e = ApplyStartScene(text, values, bootObject)) throw Fail{"startScene: " + *e};
      d.startSceneJson = text + "\n";
    }
    if (doc.HasMember("sdkConfig")) {
      const Value& cfg = doc["sdkConfig"];
      if (!cfg.IsObject()) throw Fail{"sdkConfig must be an object of texts"};
      for (auto& m : cfg.GetObject()) {
        std::string key(m.name.GetString(), m.name.GetStringLength());
        const std::string where = "sdkConfig." + key;
        // Numbers and booleans are refused as well, so a value like 1001 has to be written as
        // "1001" in the description.
        std::string value = Str(m.value, where.c_str());
        // The client's reader splits at "=" and stops at an empty value or a line break.
        if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || value.empty() ||
            value.find_first_of("=\r\n") != std::string::npos)
          throw Fail{"sdkConfig." + key +
                     ": keys and values must be non-empty, without '=' or line breaks"};
        d.sdkConfig.emplace_back(std::move(key), std::move(value));
      }
    }
    return d;
  } catch (const Fail& f) {
    // The message arrives with the prefixes Within added. The half-filled description is gone by
    // now, so a caller gets either a complete one or none.
    error = f.message;
    return std::nullopt;
  }
}

std::optional<ContentDescription> LoadContentDescription(const std::string& path,
                                                         std::string& error) {
  // Binary mode hands the bytes to the parser unchanged, without line-end translation on platforms
  // that do it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The description's own folder becomes the base directory, so relative names in it do not depend
  // on where the tool is run. For "game/content.json" that is "game"; for a bare "content.json" it
  // is empty, which leaves the names relative to the current directory.
  auto d = ParseContentDescription(text.str(), fs::path(path).parent_path(), error);
  if (!d) error = path + ": " + error;
  return d;
}

}  // namespace hearth::pack
