#include "hearth-pack/content.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "hearth/update/extra_list.h"
#include "hearth/update/safe_name.h"

namespace fs = std::filesystem;

namespace hearth::pack {
namespace {

using rapidjson::Value;

struct Fail {
  std::string message;
};

// Names the client itself keeps in the update path; a content file must not take them.
const std::set<std::string, std::less<>> kReserved = {
    "ver",          "ver.tmp", "ver.base",   "version",       "version.tmp",
    "version.base", "res",     "downloaded", "settings.json", "Assembly-Ludo.patch.bytes"};

std::string Str(const Value& v, const char* key) {
  if (!v.IsString()) throw Fail{std::string(key) + " must be a string"};
  return {v.GetString(), v.GetStringLength()};
}

std::int32_t Int(const Value& v, const char* key) {
  if (!v.IsInt()) throw Fail{std::string(key) + " must be an int32"};
  return v.GetInt();
}

bool Bool(const Value& v, const char* key) {
  if (!v.IsBool()) throw Fail{std::string(key) + " must be true or false"};
  return v.GetBool();
}

void OnlyKeys(const Value& obj, const char* what, std::initializer_list<std::string_view> keys) {
  if (!obj.IsObject()) throw Fail{std::string(what) + " must be an object"};
  for (auto& m : obj.GetObject()) {
    std::string_view k(m.name.GetString(), m.name.GetStringLength());
    if (std::find(keys.begin(), keys.end(), k) == keys.end())
      throw Fail{std::string(what) + ": unknown key \"" + std::string(k) + "\""};
  }
}

resfw::UpdateType ParseType(const Value& v) {
  if (v.IsInt() && v.GetInt() >= 0 && v.GetInt() <= 3)
    return static_cast<resfw::UpdateType>(v.GetInt());
  if (v.IsString())
    if (auto t = resfw::ParseUpdateType({v.GetString(), v.GetStringLength()})) return *t;
  throw Fail{"updateType must be builtIn, update, laterUpdate, laterSelectUpdate or 0-3"};
}

void CheckName(const std::string& name) {
  if (!resfw::IsSafeRelativeName(name))
    throw Fail{"file name \"" + name + "\" is not a relative path inside the tree"};
  if (kReserved.contains(name) || name.starts_with("extra/"))
    throw Fail{"file name \"" + name + "\" is reserved"};
}

void ParseFiles(const Value& arr, const fs::path& source, ContentDescription& d) {
  if (!arr.IsArray()) throw Fail{"files must be an array"};
  std::set<std::string> seen;
  auto add = [&](std::string name, resfw::UpdateType type) {
    CheckName(name);
    if (!seen.insert(name).second) throw Fail{"file \"" + name + "\" is listed twice"};
    fs::path p = source / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) throw Fail{"source file missing: " + p.string()};
    d.files.push_back({std::move(name), std::move(p), type});
  };
  for (auto& f : arr.GetArray()) {
    OnlyKeys(f, "files[]", {"name", "dir", "updateType"});
    auto type = f.HasMember("updateType") ? ParseType(f["updateType"]) : resfw::UpdateType::builtIn;
    if (f.HasMember("name") == f.HasMember("dir"))
      throw Fail{"files[] needs exactly one of \"name\" and \"dir\""};
    if (f.HasMember("name")) {
      add(Str(f["name"], "files[].name"), type);
      continue;
    }
    std::string dir = Str(f["dir"], "files[].dir");
    if (!resfw::IsSafeRelativeName(dir)) throw Fail{"dir \"" + dir + "\" is not inside the tree"};
    fs::path root = source / dir;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw Fail{"source directory missing: " + root.string()};
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), source).generic_string());
    std::sort(names.begin(), names.end());
    for (auto& n : names) add(n, type);
  }
}

ContentExtra ParseExtra(const Value& v, const fs::path& source) {
  OnlyKeys(v, "extra", {"package", "version", "files"});
  ContentExtra x;
  if (!v.HasMember("package")) throw Fail{"extra.package is required"};
  x.package = Int(v["package"], "extra.package");
  if (x.package < 0) throw Fail{"extra.package must not be negative"};
  if (v.HasMember("version")) x.version = Int(v["version"], "extra.version");
  if (!v.HasMember("files") || !v["files"].IsArray()) throw Fail{"extra.files must be an array"};
  std::set<std::string> seen;
  for (auto& f : v["files"].GetArray()) {
    std::string name;
    fs::path src;
    if (f.IsString()) {
      name = Str(f, "extra.files[]");
    } else {
      OnlyKeys(f, "extra.files[]", {"name", "source"});
      if (!f.HasMember("name")) throw Fail{"extra.files[] needs a name"};
      name = Str(f["name"], "extra.files[].name");
      if (f.HasMember("source")) {
        std::string s = Str(f["source"], "extra.files[].source");
        if (!resfw::IsSafeRelativeName(s))
          throw Fail{"source \"" + s + "\" is not inside the tree"};
        src = source / s;
      }
    }
    if (!resfw::IsSafeRelativeName(name) || name.find(' ') != std::string::npos)
      throw Fail{"extra name \"" + name + "\" must be a relative path without spaces"};
    if (!seen.insert(name).second) throw Fail{"extra file \"" + name + "\" is listed twice"};
    if (src.empty()) src = source / resfw::ExtraFilePath(x.package, name);
    std::error_code ec;
    if (!fs::is_regular_file(src, ec)) throw Fail{"source file missing: " + src.string()};
    x.files.push_back({name, src});
  }
  return x;
}

}  // namespace

std::optional<ContentDescription> ParseContentDescription(std::string_view json,
                                                          const fs::path& baseDir,
                                                          std::string& error) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError()) {
    error = "content description is not valid JSON (offset " +
            std::to_string(doc.GetErrorOffset()) + ")";
    return std::nullopt;
  }
  try {
    OnlyKeys(doc, "content description",
             {"platform", "source", "version", "listVersion", "files", "virtualDisk",
              "packedResources", "extra", "settings"});
    ContentDescription d;
    if (!doc.HasMember("platform")) throw Fail{"platform is required"};
    d.platform = Str(doc["platform"], "platform");
    if (!resfw::IsSafeRelativeName(d.platform) || d.platform.find('/') != std::string::npos)
      throw Fail{"platform must be a single path segment"};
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
    d.listVersion =
        doc.HasMember("listVersion") ? Int(doc["listVersion"], "listVersion") : d.resVersion;
    if (doc.HasMember("virtualDisk")) d.virtualDisk = Bool(doc["virtualDisk"], "virtualDisk");
    if (doc.HasMember("packedResources"))
      d.packedResources = Bool(doc["packedResources"], "packedResources");
    if (doc.HasMember("files")) ParseFiles(doc["files"], source, d);
    if (doc.HasMember("extra")) d.extra = ParseExtra(doc["extra"], source);
    if (doc.HasMember("settings")) {
      const Value& s = doc["settings"];
      std::optional<std::string> e;
      if (s.IsString()) {
        e = ApplySettingsFile((baseDir / Str(s, "settings")).string(), d.settings);
      } else if (s.IsObject()) {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        s.Accept(w);
        e = ApplySettingsJson({buf.GetString(), buf.GetSize()}, d.settings);
      } else {
        throw Fail{"settings must be a file name or an object"};
      }
      if (e) throw Fail{*e};
    }
    return d;
  } catch (const Fail& f) {
    error = f.message;
    return std::nullopt;
  }
}

std::optional<ContentDescription> LoadContentDescription(const std::string& path,
                                                         std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto d = ParseContentDescription(text.str(), fs::path(path).parent_path(), error);
  if (!d) error = path + ": " + error;
  return d;
}

}  // namespace hearth::pack
