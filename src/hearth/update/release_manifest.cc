/*
 * Turns a release directory into a signed JSON manifest and later holds files against it.
 * SignRelease walks the directory through DescribeRelease, serialises the result once and signs
 * exactly those bytes. ParseReleaseManifest rebuilds the structure from text whose signature is
 * the caller's to check, and CheckReleaseEntry compares one file on disk with its entry.
 * VerifyCodePatch stands apart: it needs only the key, the patch and its signature, no manifest.
 */
#include "hearth/update/release_manifest.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "hearth/update/binary_io.h"
#include "hearth/update/file_io.h"
#include "hearth/update/release_signing.h"
#include "hearth/update/version_info.h"
#include "hearth/update/versions.h"
#include "kiln/core/json_parse.h"

namespace fs = std::filesystem;

namespace hearth::resfw {
namespace {

using rapidjson::Value;

// IsInt is false for a fraction, a string or a value beyond int32, such as 2147483648, so GetInt
// is reached only when the value fits.
std::int32_t Number(const Value& obj, const char* key) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsInt())
    throw FormatError(std::string("release: ") + key + " must be an int32");
  return it->value.GetInt();
}

// Upper-case digits are refused because CheckReleaseEntry compares this text byte for byte with
// the lower-case output of FileSha256Hex; an upper-case hash would match nothing.
bool IsSha256Text(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string ReadText(const fs::path& path) {
  std::string text;
  std::error_code ec;
  if (!ReadFileBytes(path, text, ec))
    throw std::runtime_error("cannot read " + path.string() + ": " + ec.message());
  return text;
}

// SignRelease ends a signature file with a newline, while VerifyMessage takes exactly 128 hex
// characters, so the tail has to go first.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

ReleaseManifest ParseReleaseManifest(std::string_view text) {
  rapidjson::Document doc;
  if (auto e = kiln::ParseJson(text, doc))
    throw FormatError("release: not valid JSON at offset " + std::to_string(e->offset));
  if (!doc.IsObject()) throw FormatError("release: not a JSON object");
  ReleaseManifest m;
  m.res = Number(doc, "res");
  m.dll = Number(doc, "dll");
  auto apk = doc.FindMember("apk");
  if (apk == doc.MemberEnd() || !apk->value.IsObject())
    throw FormatError("release: apk must be an object");
  for (auto& a : apk->value.GetObject()) {
    if (!a.value.IsInt()) throw FormatError("release: apk numbers must be int32");
    m.apk[std::string(a.name.GetString(), a.name.GetStringLength())] = a.value.GetInt();
  }
  auto files = doc.FindMember("files");
  if (files == doc.MemberEnd() || !files->value.IsObject())
    throw FormatError("release: files must be an object");
  for (auto& f : files->value.GetObject()) {
    std::string name(f.name.GetString(), f.name.GetStringLength());
    if (!f.value.IsObject()) throw FormatError("release: entry " + name + " is not an object");
    auto len = f.value.FindMember("len");
    auto sha = f.value.FindMember("sha256");
    // The order matters: each iterator is compared with the end before it is read. A negative
    // length is refused here, so CheckReleaseEntry compares a parsed entry only with a possible
    // file size.
    if (len == f.value.MemberEnd() || !len->value.IsInt64() || len->value.GetInt64() < 0 ||
        sha == f.value.MemberEnd() || !sha->value.IsString() ||
        !IsSha256Text({sha->value.GetString(), sha->value.GetStringLength()}))
      throw FormatError("release: entry " + name + " needs len and sha256");
    m.files[name] = {len->value.GetInt64(), sha->value.GetString()};
  }
  return m;
}

// Both maps iterate in key order, so equal manifests give identical text. The closing newline is
// part of what is signed, so a reader must pass the text to the signature check untrimmed.
std::string ReleaseManifestText(const ReleaseManifest& m) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("res");
  w.Int(m.res);
  w.Key("dll");
  w.Int(m.dll);
  w.Key("apk");
  w.StartObject();
  for (const auto& [k, v] : m.apk) {
    w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    w.Int(v);
  }
  w.EndObject();
  w.Key("files");
  w.StartObject();
  for (const auto& [name, e] : m.files) {
    w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    w.StartObject();
    w.Key("len");
    w.Int64(e.len);
    w.Key("sha256");
    w.String(e.sha256.c_str());
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

ReleaseManifest DescribeRelease(const fs::path& dir) {
  ReleaseManifest m;
  const fs::path version = dir / std::string(Versions::VersionFile);
  // Without a version file the numbers stay 0 and the apk map stays empty, a form
  // ParseReleaseManifest still accepts.
  if (fs::exists(version)) {
    auto info = ParseVersionInfo(ReadText(version)).info;
    for (const auto& [key, value] : info.pairs()) {
      if (key == "res")
        m.res = value;
      else if (key == "dll")
        m.dll = value;
      else if (key.starts_with("apk") && key != "apkFlag")
        m.apk[key] = value;
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    // The key is the path below the directory with forward slashes, so dir/a/b.bin is listed as
    // a/b.bin; CheckReleaseEntry finds a file only by this exact text.
    std::string name = e.path().lexically_relative(dir).generic_string();
    // The manifest cannot hold its own hash, and the signatures are written after this listing is
    // made. Leaving them out also means that signing an unchanged directory again lists the same
    // files.
    if (name == kReleaseFile || name.ends_with(kSignatureSuffix) || name.ends_with(kAtomicSuffix))
      continue;
    auto sha = FileSha256Hex(e.path());
    if (!sha) throw std::runtime_error("cannot read " + e.path().string());
    m.files[name] = {static_cast<std::int64_t>(e.file_size()), *sha};
  }
  return m;
}

int SignRelease(const fs::path& dir, std::string_view privatePem) {
  // The text is built before anything is written, and the same bytes go to the file and to
  // SignMessage; serialising twice would tie the signature to a second copy.
  const std::string text = ReleaseManifestText(DescribeRelease(dir));
  WriteFileAtomically(dir / std::string(kReleaseFile), text);
  WriteFileAtomically(dir / std::string(kReleaseSignatureFile),
                      SignMessage(privatePem, kReleaseSignTag, text) + "\n");
  int written = 2;
  const fs::path patch = dir / std::string(Versions::DllFilename);
  if (fs::exists(patch)) {
    WriteFileAtomically(fs::path(patch.string() + std::string(kSignatureSuffix)),
                        SignMessage(privatePem, kPatchSignTag, ReadText(patch)) + "\n");
    ++written;
  }
  return written;
}

Status CheckReleaseEntry(const ReleaseManifest& manifest, std::string_view name,
                         const fs::path& path) {
  auto it = manifest.files.find(name);
  if (it == manifest.files.end()) return Error{"not in the release manifest: " + std::string(name)};
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return Error{"cannot read " + path.string() + ": " + ec.message()};
  // The length goes first because it needs no reading of the content: a truncated file is refused
  // without being hashed.
  if (static_cast<std::int64_t>(size) != it->second.len)
    return Error{"length " + std::to_string(size) + " is not the release manifest's " +
                 std::to_string(it->second.len) + ": " + std::string(name)};
  auto sha = FileSha256Hex(path);
  if (!sha) return Error{"cannot read " + path.string()};
  if (*sha != it->second.sha256)
    return Error{"SHA-256 does not match the release manifest: " + std::string(name)};
  return {};
}

Status VerifyCodePatch(std::string_view publicHex, const fs::path& patchPath,
                       const fs::path& signaturePath) {
  // An empty key is a refusal here, unlike in CheckReleaseFile, where it skips the check. A patch
  // therefore never passes unsigned.
  if (publicHex.empty())
    return Error{std::string("code patch refused: no public key is set (update.publicKey)")};
  std::string patch, signature;
  std::error_code ec;
  if (!ReadFileBytes(patchPath, patch, ec))
    return Error{"code patch refused: cannot read " + patchPath.string()};
  if (!ReadFileBytes(signaturePath, signature, ec))
    return Error{"code patch refused: no signature " + signaturePath.string()};
  if (!VerifyMessage(publicHex, kPatchSignTag, patch, Trimmed(std::move(signature))))
    return Error{"code patch refused: its signature does not verify: " + patchPath.string()};
  return {};
}

}  // namespace hearth::resfw
