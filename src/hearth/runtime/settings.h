#pragma once
// Build settings of a package: host names, service identifiers and the shared secrets that
// the content tools and servers must agree on. Read from the flat JSON object "settings.json"
// in the package root; every key has a default, so a package may ship a partial file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

struct Settings {
  // Endpoint hosts (names or addresses) of the built-in server table.
  std::string intranetDev = "127.0.0.1";
  std::string intranetLog = "127.0.0.1";
  std::string internetTest = "127.0.0.1";
  std::string releaseCentral = "127.0.0.1";
  std::string releaseContent = "127.0.0.1";
  // Crash-reporting application identifiers: 10 lowercase hexadecimal characters.
  std::string buglyAndroidId = "0a1b2c3d4e";
  std::string buglyIosId = "4e3d2c1b0a";
  // Key and IV of resource encryption (16 ASCII characters) and the file-name salt (8).
  std::string hashKey = "hearthresource16";
  std::string hashSalt = "hearth08";
  // Socket frame secrets shared with the game server.
  std::string socketCrcPrefix = "hearth7";  // 7 ASCII characters, never sent
  std::string socketDesKey = "hearthde";    // 8 ASCII characters
  std::uint64_t socketDesIv = 0x0102030405060708ULL;
  // The largest picture the client decodes and hearth-pack packs, checked against the
  // picture's header before any pixel memory is taken.
  std::uint64_t pictureMaxWidth = 8192;
  std::uint64_t pictureMaxHeight = 8192;
  // Bounds on what a server may send, far above real content.
  std::uint64_t listBytesLimit = std::uint64_t{64} << 20;     // a version or extra list
  std::uint64_t versionBytesLimit = std::uint64_t{64} << 10;  // a version info file
  std::uint64_t versionNumberLimit = 1000000000;  // the highest "res", "dll" or "apk" taken
  std::uint64_t patchBytesLimit = std::uint64_t{256} << 20;  // a code patch, sized by its reply
  // Time-outs of every web request, in milliseconds; 0 leaves one unbounded.
  std::uint64_t connectTimeoutMs = 15000;
  std::uint64_t stallTimeoutMs = 30000;
  std::uint64_t totalTimeoutMs = 1800000;
  // The Ed25519 public key (64 lower-case hex characters) that signs releases and code
  // patches; empty: releases are not checked and no code patch is loaded.
  std::string updatePublicKey;
  // A PEM file of the certificate authorities HTTPS servers must chain to; empty: the
  // system's. Certificates are always verified.
  std::string webCaFile;
};

// Keys as they appear in settings.json, in the order they are documented.
inline constexpr std::string_view kSettingKeys[] = {"endpoints.intranetDev",
                                                    "endpoints.intranetLog",
                                                    "endpoints.internetTest",
                                                    "endpoints.releaseCentral",
                                                    "endpoints.releaseContent",
                                                    "bugly.androidId",
                                                    "bugly.iosId",
                                                    "hash.key",
                                                    "hash.salt",
                                                    "socket.crcPrefix",
                                                    "socket.desKey",
                                                    "socket.desIv",
                                                    "picture.maxWidth",
                                                    "picture.maxHeight",
                                                    "limits.listBytes",
                                                    "limits.versionBytes",
                                                    "limits.versionNumber",
                                                    "limits.patchBytes",
                                                    "web.connectTimeoutMs",
                                                    "web.stallTimeoutMs",
                                                    "web.totalTimeoutMs",
                                                    "update.publicKey",
                                                    "web.caFile"};

// Overlays the keys present in `json` onto `base`. Answers the error text (and leaves `base`
// untouched) when the text is not a flat object of known keys with values of the right form.
[[nodiscard]] std::optional<std::string> ApplySettingsJson(std::string_view json, Settings& base);

// Reads a settings file over `base`; a missing file is an error here, the caller decides
// whether a package without one is acceptable.
[[nodiscard]] std::optional<std::string> ApplySettingsFile(const std::string& path, Settings& base);

// The settings as the flat JSON object that ApplySettingsJson reads back.
std::string SettingsToJson(const Settings& settings);

}  // namespace hearth
