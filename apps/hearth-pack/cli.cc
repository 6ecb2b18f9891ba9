/*
 * Runs the hearth-pack command line. Main answers help and version requests, parses the arguments
 * against the options of the chosen command, splits flags from options with values and hands both
 * to one function per command. Those functions write results to `out` and problems to `err`, and
 * answer the exit code: 0 for success, 1 for a failure, 2 for wrong usage. Building and inspecting
 * set up a Runtime from the settings before doing their work, so the settings must be complete by
 * then.
 */
#include "hearth-pack/cli.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>

#include "common/command_line.h"
#include "common/version_line.h"
#include "hearth-pack/build.h"
#include "hearth-pack/content.h"
#include "hearth-pack/content_checks.h"
#include "hearth-pack/file_dump.h"
#include "hearth-pack/release_guard.h"
#include "hearth-pack/signing_key.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/release_manifest.h"
#include "hearth/update/release_signing.h"
#include "kiln/bundle/asset_bundle.h"
#include "kiln/core/json_parse.h"
#include "kiln/core/log.h"

namespace hearth::pack {
namespace {

constexpr const char* kBuildUsage =
    "usage: hearth-pack build CONTENT.json --out DIR [--sign-key FILE] [--no-check] [--bump]\n"
    "                         [--in-place]\n";
constexpr const char* kKeygenUsage = "usage: hearth-pack keygen --out FILE\n";
constexpr const char* kSignUsage = "usage: hearth-pack sign DIR --sign-key FILE\n";
constexpr const char* kInspectUsage =
    "usage: hearth-pack inspect FILE [--as ver|res|version|extra|index|bundle|nrbf|manifest] "
    "[--settings FILE] [--pretty]\n";
constexpr const char* kExtractUsage = "usage: hearth-pack extract BUNDLE ASSET --out FILE\n";
// Repeats the lines of the usage texts above, so a changed option has to be edited in both places
// and in CommandOptions.
constexpr const char* kUsage =
    "usage: hearth-pack build CONTENT.json --out DIR [--sign-key FILE] [--no-check] [--bump]\n"
    "                         [--in-place]\n"
    "       hearth-pack keygen --out FILE\n"
    "       hearth-pack sign DIR --sign-key FILE\n"
    "       hearth-pack inspect FILE [--as ver|res|version|extra|index|bundle|nrbf|manifest] "
    "[--settings FILE] [--pretty]\n"
    "       hearth-pack extract BUNDLE ASSET --out FILE\n"
    "       hearth-pack --version | --help\n"
    "Each command also takes --help (-h) and --version.\n";

// Ends a command that was called wrongly: the reason, then the full usage, then exit code 2, which
// keeps such calls apart from failed work.
int Usage(std::ostream& err, const std::string& why) {
  err << "hearth-pack: " << why << "\n" << kUsage;
  return 2;
}

// The options of each command; flags take no value.
std::span<const app::OptionSpec> CommandOptions(const std::string& command) {
  // Static, because the span handed back only points at the array and would dangle if it were a
  // local.
  static constexpr app::OptionSpec kBuild[] = {
      {"out"}, {"sign-key"}, {"no-check", false}, {"bump", false}, {"in-place", false}};
  static constexpr app::OptionSpec kInspect[] = {{"as"}, {"settings"}, {"pretty", false}};
  static constexpr app::OptionSpec kOut[] = {{"out"}};
  static constexpr app::OptionSpec kSign[] = {{"sign-key"}};
  if (command == "build") return kBuild;
  if (command == "inspect") return kInspect;
  if (command == "sign") return kSign;
  // Main has turned away unknown commands before it asks, so only extract and keygen get here. A
  // new command with other options needs its own line above.
  return kOut;  // extract, keygen
}

// Loads and checks the content, settles the signing key, builds, and compares the result with what
// the folder served before. A result that clients would not pick up is refused and the old lists
// are put back. Signing comes last, so a refused build is not signed.
int RunBuildCommand(const std::vector<std::string>& positional,
                    const std::vector<std::pair<std::string, std::string>>& options, bool check,
                    bool bump, bool inPlace, std::ostream& out, std::ostream& err) {
  BuildOptions buildOptions;
  buildOptions.diskInPlace = inPlace;
  std::optional<std::string> outDir;
  std::optional<std::string> signKey;
  // An option given twice keeps its last value.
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
  // All problems are printed before giving up, so that they can be mended in one go; nothing has
  // been written yet.
  if (check) {
    const auto problems = CheckContent(*content);
    for (const auto& p : problems) err << "hearth-pack: " << p << "\n";
    if (!problems.empty()) {
      err << "hearth-pack: " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
          << "; nothing was built (--no-check builds without the checks)\n";
      return 1;
    }
  }
  std::string pem;
  if (signKey) {
    try {
      // Made absolute first, since a bare "content.json" has an empty parent path, while its
      // absolute form has the working folder.
      const auto contentDir = std::filesystem::absolute(positional[0]).parent_path();
      pem = ReadSigningKey(*signKey, {*outDir, contentDir});
    } catch (const std::exception& e) {
      err << "hearth-pack: " << e.what() << "\n";
      return 1;
    }
    // The package's settings carry the public half, so the client checks what is signed.
    std::string publicKey = *resfw::PublicKeyOf(pem);
    auto& configured = content->settings.updatePublicKey;
    // An empty setting is filled in and an equal one accepted. Any other key stops the build here,
    // before files are written, as clients would check the signatures against a key that does not
    // match.
    if (!configured.empty() && configured != publicKey) {
      err << "hearth-pack: settings update.publicKey is not the public half of " << *signKey
          << "\n";
      return 1;
    }
    configured = publicKey;
  }
  // Made after the public key was put into the settings, and kept alive through both builds below.
  // It is not used by name: bundle building asks for the current decode limits, which come from
  // the runtime.
  Runtime rt(log, content->settings);
  const std::filesystem::path cdn = std::filesystem::path(*outDir) / "cdn" / content->platform;
  // --no-check skips this comparison too.
  const auto before = check ? ReadServedState(cdn) : std::nullopt;
  // A refused build puts the served lists back, so the tree still says what was released and
  // the next build (or --bump) compares with that.
  std::string oldVer, oldVersion;
  if (before) {
    std::error_code ec;
    (void)resfw::ReadFileBytes(cdn / "ver", oldVer, ec);
    (void)resfw::ReadFileBytes(cdn / "version", oldVersion, ec);
  }
  // Decided once, before any change: a list version equal to the resource version moves along with
  // it, any other stays. From 7 and 7, setRes(8) gives 8 and 8; from 7 and 3 it gives 8 and 3.
  const bool listFollows = content->listVersion == content->resVersion;
  auto setRes = [&](std::int32_t res) {
    content->resVersion = res;
    if (listFollows) content->listVersion = res;
  };
  // --bump starts from what was released: a description left at an older number goes on
  // from the last one built.
  if (bump && before && content->resVersion < before->res) setRes(before->res);
  // Puts back only the two lists; other files written by the refused build stay. To be called only
  // when `before` holds a state, as the saved texts are empty otherwise.
  auto restore = [&] {
    resfw::WriteFileAtomically(cdn / "ver", oldVer);
    resfw::WriteFileAtomically(cdn / "version", oldVersion);
  };
  try {
    // The build runs before the comparison because changes can only be seen in the finished lists.
    // The old state was therefore read above, before this overwrites it.
    BuildReport report = BuildContent(*content, *outDir, buildOptions);
    auto after = ReadServedState(cdn);
    // If the folder served 12 and the new lists say 11, the build is refused. With --bump a lower
    // number was already raised to the served one.
    if (before && after && after->res < before->res) {
      err << "hearth-pack: version.res " << after->res << " is below the " << before->res
          << " already built in " << *outDir << "; clients that have " << before->res
          << " would never take it. Raise it, or build with --bump\n";
      restore();
      return 1;
    }
    // Compared only when the number stayed the same. With a higher number changed files are
    // expected, and without an earlier state there is nothing to compare.
    const auto changed = before && after && after->res == before->res
                             ? ChangedFiles(*before, *after)
                             : std::vector<std::string>{};
    if (!changed.empty() && bump) {
      // The build in place is the one to raise: the next number, built again (what did not
      // change since is left as it is).
      setRes(before->res + 1);
      // Built twice because the need for a new number only shows after the first pass. With 7
      // served and three files changed under 7, the number becomes 8 and this second build writes
      // lists that carry it.
      report = BuildContent(*content, *outDir, buildOptions);
      out << "version.res raised from " << before->res << " to " << content->resVersion
          << " (--bump): " << changed.size() << " files changed\n";
    } else if (!changed.empty()) {
      std::string names;
      // Names at most five files to keep the message short; a sixth and later ones are replaced by
      // "...", while the count before them is complete.
      for (std::size_t i = 0; i < changed.size() && i < 5; ++i)
        names += (i ? ", " : "") + changed[i];
      if (changed.size() > 5) names += ", ...";
      err << "hearth-pack: " << changed.size() << " files changed (" << names
          << ") while version.res stayed " << before->res
          << ": no client would fetch them. Raise \"version\": {\"res\": " << before->res + 1
          << "} in " << positional[0] << " or build with --bump; until then do not publish "
          << *outDir << "\n";
      restore();
      return 1;
    }
    // Signed only when the lists are final, since restoring or rebuilding them afterwards would
    // change files that had been signed. The files written by signing are added to the reported
    // total.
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

// The JSON indented for a person; `json` as it is when it does not parse.
std::string Pretty(const std::string& json) {
  rapidjson::Document doc;
  // ParseJson answers something true on an error, so this is the path for text that is not JSON.
  if (kiln::ParseJson(json, doc)) return json;
  rapidjson::StringBuffer text;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
  writer.SetIndent(' ', 2);
  doc.Accept(writer);
  return text.GetString();
}

// Finds the settings, starts a Runtime with them and prints the file as JSON. Without --as, `kind`
// stays empty and InspectFile gets no hint about the format.
int RunInspectCommand(const std::vector<std::string>& positional,
                      const std::vector<std::pair<std::string, std::string>>& options, bool pretty,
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
  // With an error code exists does not throw, so a path that cannot be examined is reported as
  // missing too.
  if (std::error_code ec; !std::filesystem::exists(file, ec)) {
    err << "hearth-pack: " << file << ": no such file\n";
    return 1;
  }
  Settings settings;
  if (!settingsPath) {
    // A package keeps its settings beside the index, so look there first.
    auto beside = std::filesystem::path(file).parent_path() / "settings.json";
    std::error_code ec;
    // Used only when --settings was not given, so an explicit file wins over the one beside the
    // index. When neither exists, the default settings stay.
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
  // Must exist before InspectFile runs, so that the file is read under the settings chosen above.
  Runtime rt(log, settings);
  std::string json;
  std::string error;
  if (!InspectFile(file, kind, json, error)) {
    err << "hearth-pack: " << file << ": " << error << "\n";
    return 1;
  }
  // Only the layout depends on --pretty; either way a newline ends the output.
  out << (pretty ? Pretty(json) : json) << "\n";
  return 0;
}

// `extract BUNDLE ASSET --out FILE`: the asset's stored bytes, as they were packed.
int RunExtractCommand(const std::vector<std::string>& positional,
                      const std::vector<std::pair<std::string, std::string>>& options,
                      std::ostream& out, std::ostream& err) {
  std::optional<std::string> outFile;
  for (auto& [k, v] : options) {
    if (k == "--out")
      outFile = v;
    else
      return Usage(err, "unknown option " + k);
  }
  if (positional.size() != 2 || !outFile)
    return Usage(err, "extract needs BUNDLE, ASSET and --out FILE");
  const std::string& path = positional[0];
  if (std::error_code ec; !std::filesystem::exists(path, ec)) {
    err << "hearth-pack: " << path << ": no such file\n";
    return 1;
  }
  std::string error;
  // Loaded for its list of entries; the bytes are then read straight from the file at the entry's
  // place.
  auto bundle = kiln::AssetBundle::LoadFromFile(path, 0, error);
  if (!bundle) {
    err << "hearth-pack: " << path << ": " << error << "\n";
    return 1;
  }
  const kiln::BundleEntry* found = nullptr;
  std::string names;
  // Does not stop at a match, because the names are gathered for the message that lists what the
  // bundle holds. The comparison is exact, including upper and lower case.
  for (const auto& e : bundle->entries()) {
    if (e.path == positional[1]) found = &e;
    names += (names.empty() ? "" : ", ") + e.path;
  }
  if (!found) {
    err << "hearth-pack: " << path << " holds no asset \"" << positional[1] << "\"; it holds "
        << (names.empty() ? "none" : names) << "\n";
    return 1;
  }
  // Sized before reading, as read fills existing memory. An asset of size 0 asks for no bytes and
  // gives an empty output file.
  std::string bytes(found->size, '\0');
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(found->offset));
  // A file that cannot be opened, a failed seek and a read that ends early all show up here, so
  // nothing is written from partial data.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    err << "hearth-pack: " << path << ": cannot read the asset's bytes\n";
    return 1;
  }
  try {
    // Written only after all bytes were read, so a failed read does not touch an existing output
    // file.
    resfw::WriteFileAtomically(*outFile, bytes);
  } catch (const std::exception& e) {
    err << "hearth-pack: cannot write " << *outFile << ": " << e.what() << "\n";
    return 1;
  }
  out << "wrote " << bytes.size() << " bytes of " << positional[1] << " to " << *outFile << "\n";
  return 0;
}

// Takes no positional argument. Whether the key file can be written is left to WriteNewSigningKey,
// whose exceptions become a message and exit code 1.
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
  // The key has to be named on each call; nothing is taken from the settings here, unlike in a
  // build, which also compares the public half.
  std::optional<std::string> signKey;
  for (auto& [k, v] : options) {
    if (k == "--sign-key")
      signKey = v;
    else
      return Usage(err, "unknown option " + k);
  }
  if (positional.size() != 1 || !signKey) return Usage(err, "sign needs DIR and --sign-key FILE");
  try {
    // The key is read before anything is signed, so an unreadable key leaves the directory as it
    // was. The directory goes along in the call, as a build passes its output and content folders.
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

// Answers the exit code of the process. Requests for help or a version are served before the
// options are parsed, so they work without the arguments a command otherwise needs.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "no command");
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    out << kUsage;
    return 0;
  }
  if (args[0] == "--version") {
    out << app::VersionLine("hearth-pack") << "\n";
    return 0;
  }
  // Serves both as the help texts and as the list of known commands; a new command must be entered
  // here as well as in the dispatch at the end.
  const std::map<std::string, const char*> usages = {{"build", kBuildUsage},
                                                     {"inspect", kInspectUsage},
                                                     {"extract", kExtractUsage},
                                                     {"keygen", kKeygenUsage},
                                                     {"sign", kSignUsage}};
  if (auto it = usages.find(args[0]); it != usages.end()) {
    // Asked first, so a call with both --help and --version prints the help.
    if (app::AsksForHelp(args)) {
      out << it->second;
      return 0;
    }
    if (app::AsksForVersion(args)) {
      out << app::VersionLine("hearth-pack " + args[0]) << "\n";
      return 0;
    }
  }
  if (!usages.contains(args[0])) return Usage(err, "unknown command " + args[0]);
  // The command's own name is left out; otherwise it would be parsed as the first positional
  // argument.
  auto parsed = app::ParseCommandLine(std::span(args).subspan(1), CommandOptions(args[0]));
  // The parser answers either a problem or the parsed line. A problem ends here with exit code 2,
  // so the std::get below finds the parsed line.
  if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed)) {
    using Kind = app::CommandLineProblem::Kind;
    const std::string name = "--" + problem->name;
    if (problem->kind == Kind::kMissingValue) return Usage(err, name + " needs a value");
    if (problem->kind == Kind::kUnexpectedValue) return Usage(err, name + " takes no value");
    return Usage(err, "unknown option " + name);
  }
  // Flags apart; the commands read the options with a value as "--name" and its value.
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  // Checks are on unless --no-check turns them off; the other flags start off.
  bool pretty = false, check = true, bump = false, inPlace = false;
  // For `build c.json --out d --bump`, positional becomes {"c.json"}, options {("--out", "d")} and
  // bump true. The dashes are put back because the commands compare with names such as "--out".
  // Flags must be caught here, or a command would refuse them as unknown options.
  for (const auto& item : std::get<app::CommandLine>(parsed).items)
    if (item.positional())
      positional.push_back(item.value);
    else if (item.name == "pretty")
      pretty = true;
    else if (item.name == "no-check")
      check = false;
    else if (item.name == "bump")
      bump = true;
    else if (item.name == "in-place")
      inPlace = true;
    else
      options.emplace_back("--" + item.name, item.value);
  // Only build and inspect are given flags; CommandOptions lets no other command accept one.
  if (args[0] == "build")
    return RunBuildCommand(positional, options, check, bump, inPlace, out, err);
  if (args[0] == "extract") return RunExtractCommand(positional, options, out, err);
  if (args[0] == "inspect") return RunInspectCommand(positional, options, pretty, out, err);
  if (args[0] == "keygen") return RunKeygenCommand(positional, options, out, err);
  if (args[0] == "sign") return RunSignCommand(positional, options, out, err);
  // Reached only by a command that has a usage text but no branch above.
  return Usage(err, "unknown command " + args[0]);
}

}  // namespace hearth::pack
