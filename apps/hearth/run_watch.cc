/*
 * Turns the events that should end a run into one stored reason and a quit request. The hooks and
 * the log subscription all end in Fail, which keeps the first reason but asks for the quit at each
 * call.
 */
#include "hearth/run_watch.h"

#include "hearth/config/env_config.h"
#include "hearth/script/script_host.h"
#include "hearth/util/platform_utility.h"
#include "kiln/core/engine.h"

namespace hearth::cli {

bool IsMissingPlatformContent(std::string_view logLine, std::string_view cdnUrl) {
  if (cdnUrl.empty() || logLine.find(" 404 ") == std::string_view::npos) return false;
  // No separator is added, so cdnUrl must bring its own.
  const std::string versionUrl = std::string(cdnUrl) + "version";
  return logLine.ends_with(": " + versionUrl);
}

RunWatch::RunWatch(kiln::Engine& engine, bool strict) : engine_(engine), strict_(strict) {
  log_ = engine.log().OnMessage(
      [this](std::string_view text, std::string_view, kiln::LogType t) { OnLog(text, t); });
}

void RunWatch::UpdateQuit() {
  Fail("the update ended and the client quit (see the log above)");
}

void RunWatch::GameFailed(const std::string& why) {
  Fail("the main script Game.Game could not be loaded: " + why);
}

void RunWatch::Fail(const std::string& why) {
  if (!failure_) failure_ = why;
  engine_.application().Quit();
}

void RunWatch::OnLog(std::string_view text, kiln::LogType type) {
  if (type != kiln::LogType::Error && type != kiln::LogType::Exception) return;
  // Checked before the strict test, so this failure ends runs that are not strict too. Without a
  // config there is no URL to compare.
  if (auto config = EnvConfig::Instance();
      config && IsMissingPlatformContent(text, config->cdnUrl())) {
    const std::string platform(kiln::RuntimePlatformName(PlatformUtility::Current()));
    Fail("the content server has no content for platform " + platform + " (" + std::string(text) +
         "); build the content for " + platform +
         " or run with the --platform the content was built for");
    return;
  }
  // The reason keeps the first line only; without a newline, find gives npos and substr takes the
  // whole text.
  if (strict_ && (type == kiln::LogType::Exception || IsScriptError(text)))
    Fail("a script error was logged (--strict): " + std::string(text.substr(0, text.find('\n'))));
}

}  // namespace hearth::cli
