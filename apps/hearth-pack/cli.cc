#include "hearth-pack/cli.h"

#include <filesystem>
#include <optional>

#include "hearth-pack/build.h"
#include "hearth-pack/content.h"
#include "hearth-pack/file_dump.h"
#include "hearth-pack/signing_key.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/release_manifest.h"
#include "hearth/update/release_signing.h"
#include "kiln/core/log.h"

namespace hearth::pack {
namespace {

constexpr const char* kUsage =
    "usage: hearth-pack build CONTENT.json --out DIR [--sign-key FILE]\n"
    "       hearth-pack keygen --out FILE\n"
    "       hearth-pack sign DIR --sign-key FILE\n"
    "       hearth-pack inspect FILE [--as ver|res|version|extra|index|bundle|nrbf|manifest] "
    "[--settings FILE]\n";

int Usage(std::ostream& err, const std::string& why) {
  err << "hearth-pack: " << why << "\n" << kUsage;
  return 2;
}

// Splits "--flag VALUE" options from positional arguments.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from,
                  std::vector<std::string>& positional,
                  std::vector<std::pair<std::string, std::string>>& options, std::string& error) {
  for (std::size_t i = from; i < args.size(); ++i) {
    if (args[i].starts_with("--")) {
      if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
      }
      options.emplace_back(args[i], args[i + 1]);
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  return true;
}

int RunBuildCommand(const std::vector<std::string>& positional,
                    const std::vector<std::pair<std::string, std::string>>& options,
                    std::ostream& out, std::ostream& err) {
  std::optional<std::string> outDir;
  std::optional<std::string> signKey;
  for (auto& [k, v] : options) {
    if (k == "--out")
      outDir = v;
    else if (k == "--sign-key")
      signKey = v;
    else
      return Usage(err, "unknown option " + k);
  }
  if (positional.size() != 1 || !outDir)
    return Usage(err, "build needs CONTENT.json and --out DIR");
  kiln::Log log;
  log.SetStderr(false);
  std::string error;
  auto content = LoadContentDescription(positional[0], error);
  if (!content) {
    err << "hearth-pack: " << error << "\n";
    return 1;
  }
  std::string pem;
  if (signKey) {
    try {
      const auto contentDir = std::filesystem::absolute(positional[0]).parent_path();
      pem = ReadSigningKey(*signKey, {*outDir, contentDir});
    } catch (const std::exception& e) {
      err << "hearth-pack: " << e.what() << "\n";
      return 1;
    }
    // The package's settings carry the public half, so the client checks what is signed.
    std::string publicKey = *resfw::PublicKeyOf(pem);
    auto& configured = content->settings.updatePublicKey;
    if (!configured.empty() && configured != publicKey) {
      err << "hearth-pack: settings update.publicKey is not the public half of " << *signKey
          << "\n";
      return 1;
    }
    configured = publicKey;
  }
  Runtime rt(log, content->settings);
  try {
    BuildReport report = BuildContent(*content, *outDir);
    if (signKey)
      report.files +=
          resfw::SignRelease(std::filesystem::path(*outDir) / "cdn" / content->platform, pem);
    out << "built " << report.files << " files into " << *outDir << "\n";
  } catch (const std::exception& e) {
    err << "hearth-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int RunInspectCommand(const std::vector<std::string>& positional,
                      const std::vector<std::pair<std::string, std::string>>& options,
                      std::ostream& out, std::ostream& err) {
  std::optional<std::string> kind;
  std::optional<std::string> settingsPath;
  for (auto& [k, v] : options) {
    if (k == "--as")
      kind = v;
    else if (k == "--settings")
      settingsPath = v;
    else
      return Usage(err, "unknown option " + k);
  }
  if (positional.size() != 1) return Usage(err, "inspect needs one FILE");
  const std::string& file = positional[0];
  Settings settings;
  if (!settingsPath) {
    // A package keeps its settings beside the index, so look there first.
    auto beside = std::filesystem::path(file).parent_path() / "settings.json";
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) settingsPath = beside.string();
  }
  if (settingsPath) {
    if (auto e = ApplySettingsFile(*settingsPath, settings)) {
      err << "hearth-pack: " << *e << "\n";
      return 1;
    }
  }
  kiln::Log log;
  log.SetStderr(false);
  Runtime rt(log, settings);
  std::string json;
  std::string error;
  if (!InspectFile(file, kind, json, error)) {
    err << "hearth-pack: " << file << ": " << error << "\n";
    return 1;
  }
  out << json << "\n";
  return 0;
}

int RunKeygenCommand(const std::vector<std::string>& positional,
                     const std::vector<std::pair<std::string, std::string>>& options,
                     std::ostream& out, std::ostream& err) {
  std::optional<std::string> file;
  for (auto& [k, v] : options) {
    if (k == "--out")
      file = v;
    else
      return Usage(err, "unknown option " + k);
  }
  if (!positional.empty() || !file) return Usage(err, "keygen needs --out FILE");
  try {
    out << WriteNewSigningKey(*file) << "\n";
  } catch (const std::exception& e) {
    err << "hearth-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// Signs a content directory again, after a file (a code patch) was added by hand.
int RunSignCommand(const std::vector<std::string>& positional,
                   const std::vector<std::pair<std::string, std::string>>& options,
                   std::ostream& out, std::ostream& err) {
  std::optional<std::string> signKey;
  for (auto& [k, v] : options) {
    if (k == "--sign-key")
      signKey = v;
    else
      return Usage(err, "unknown option " + k);
  }
  if (positional.size() != 1 || !signKey) return Usage(err, "sign needs DIR and --sign-key FILE");
  try {
    const std::string pem = ReadSigningKey(*signKey, {positional[0]});
    int n = resfw::SignRelease(positional[0], pem);
    out << "signed " << positional[0] << " (" << n << " files written)\n";
  } catch (const std::exception& e) {
    err << "hearth-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "no command");
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    out << kUsage;
    return 0;
  }
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  std::string error;
  if (!ParseOptions(args, 1, positional, options, error)) return Usage(err, error);
  if (args[0] == "build") return RunBuildCommand(positional, options, out, err);
  if (args[0] == "inspect") return RunInspectCommand(positional, options, out, err);
  if (args[0] == "keygen") return RunKeygenCommand(positional, options, out, err);
  if (args[0] == "sign") return RunSignCommand(positional, options, out, err);
  return Usage(err, "unknown command " + args[0]);
}

}  // namespace hearth::pack
