/*
 * Turns argv into a ServeOptions through a table of rows, each pairing a name and value form with
 * a callback that checks and stores the value. ServeOptionParser builds the table around
 * references into the caller's ServeOptions, Parse runs the callbacks in argument order, and
 * ParseServeOptions does both and adds the one check that spans several options. Failures come
 * back as false or nullopt with a message in `error`.
 */
#include "hearth-serve/options.h"

#include <algorithm>
#include <set>

#include "common/command_line.h"
#include "hearth-serve/decimal.h"

namespace hearth::serve {

void OptionParser::Add(Option option) {
  options_.push_back(std::move(option));
}

bool OptionParser::Parse(int argc, const char* const* argv, std::string& error) const {
  std::vector<app::OptionSpec> specs;
  // An empty valueName makes the option a flag: "help" becomes {"help", false}, "port" with "N"
  // becomes {"port", true}.
  for (const auto& option : options_) specs.push_back({option.name, !option.valueName.empty()});
  // Skips the program name; with argc 0 the min keeps the range empty instead of starting past its
  // end.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  auto parsed = app::ParseCommandLine(args, specs);
  // Problems of form are reported before any callback has run, so they leave the target options
  // untouched.
  if (auto* problem = std::get_if<app::CommandLineProblem>(&parsed)) {
    using Kind = app::CommandLineProblem::Kind;
    const std::string name = "'--" + problem->name + "'";
    if (problem->kind == Kind::kUnknownOption) {
      error = "unknown option " + name;
    } else if (problem->kind == Kind::kUnexpectedValue) {
      error = "option " + name + " takes no value";
    } else {
      // The problem carries only the option's name, so its row is searched for the placeholder:
      // "option '--port' needs N".
      for (const auto& option : options_)
        if (option.name == problem->name) error = "option " + name + " needs " + option.valueName;
    }
    return false;
  }
  std::set<std::string> seen;
  for (const auto& item : std::get<app::CommandLine>(parsed).items) {
    if (item.positional()) {
      error = "unexpected argument '" + item.value + "'";
      return false;
    }
    const Option* option = nullptr;
    // The names were checked against specs built from this same table, so a row is expected to
    // match; were two rows to share a name, the later one would win.
    for (const auto& candidate : options_)
      if (candidate.name == item.name) option = &candidate;
    // Repeatable options short-circuit past the set; for the others the second insert of a name
    // fails, so "--port 1 --port 2" stops here.
    if (!option->repeatable && !seen.insert(option->name).second) {
      error = "option '--" + option->name + "' given twice";
      return false;
    }
    std::string why;
    // Values applied before a rejected one stay written, so the target is only meaningful when
    // Parse returns true.
    if (!option->apply(item.value, why)) {
      error = "--" + option->name + ": " + why;
      return false;
    }
  }
  return true;
}

std::string OptionParser::Usage(std::string_view program) const {
  std::string text = "usage: " + std::string(program) + " [options]\n";
  for (const auto& option : options_) {
    std::string left = "  --" + option.name;
    if (!option.valueName.empty()) left += " " + option.valueName;
    // Pads to a help column: "  --port N" is 10 characters and gets 18 spaces. A longer left side
    // is kept whole and pushes its help text right.
    if (left.size() < 28) left.resize(28, ' ');
    text += left + " " + option.help + (option.repeatable ? " (repeatable)" : "") + "\n";
  }
  return text;
}

// The callbacks hold references to `options`, which must outlive the parser and every copy of it.
OptionParser ServeOptionParser(ServeOptions& options) {
  OptionParser parser;
  parser.Add({"root", "DIR", "directory whose files are served", false,
              [&options](std::string_view value, std::string&) {
                options.root = std::string(value);
                return true;
              }});
  parser.Add({"central", "REPLY.json",
              "answer POST /connector/client with this reply (wrapped when asked wrapped)", false,
              [&options](std::string_view value, std::string&) {
                options.central = std::string(value);
                return true;
              }});
  parser.Add({"port", "N", "TCP port on 127.0.0.1; 0 picks a free one", false,
              [&options](std::string_view value, std::string& error) {
                auto port = ParseDecimal(value);
                // The range test has to come before the narrowing cast: 65536 would wrap to 0,
                // which asks for a free port.
                if (!port || *port > 65535) {
                  error = "not a port number: '" + std::string(value) + "'";
                  return false;
                }
                options.port = static_cast<std::uint16_t>(*port);
                return true;
              }});
  parser.Add(
      {"fault", "FAULT",
       "inject a fault: stall:PATH[:COUNT], cut:PATH:BYTES[:COUNT], "
       "corrupt:PATH[:COUNT], status:PATH:CODE[:COUNT], endless:PATH[:COUNT], whole:PATH[:COUNT]",
       true, [&options](std::string_view value, std::string& error) {
         auto fault = ParseFault(value, error);
         if (fault) options.faults.push_back(std::move(*fault));
         // Moving the fault out leaves the optional engaged, so this still answers whether
         // ParseFault succeeded.
         return fault.has_value();
       }});
  parser.Add({"slow", "BYTES_PER_SECOND", "throttle every response body", false,
              [&options](std::string_view value, std::string& error) {
                auto rate = ParseDecimal(value);
                // Zero is also the field's value when the option is absent, so it is refused as an
                // explicit rate.
                if (!rate || *rate == 0) {
                  error = "not a positive byte rate: '" + std::string(value) + "'";
                  return false;
                }
                options.bytesPerSecond = *rate;
                return true;
              }});
  parser.Add({"latency", "MS", "hold every answer back MS milliseconds, as a distant server", false,
              [&options](std::string_view value, std::string& error) {
                auto ms = ParseDecimal(value);
                if (!ms || *ms > 60000) {
                  error = "not a latency in milliseconds (0-60000): '" + std::string(value) + "'";
                  return false;
                }
                options.latencyMs = *ms;
                return true;
              }});
  parser.Add({"max-connections", "N",
              "connections served at once (1-1000000; default: as the descriptor limit allows)",
              false, [&options](std::string_view value, std::string& error) {
                auto n = ParseDecimal(value);
                // Zero is refused because in the field it means the descriptor limit decides.
                if (!n || *n == 0 || *n > 1000000) {
                  error = "not a connection count (1-1000000): '" + std::string(value) + "'";
                  return false;
                }
                options.maxConnections = *n;
                return true;
              }});
  // Makes one range-checked callback per time-out field. `out` is itself a reference, so the inner
  // capture binds to the field in `options` and stays valid after this factory returns.
  auto timeout = [](std::uint64_t& out) {
    return [&out](std::string_view value, std::string& error) {
      auto ms = ParseDecimal(value);
      if (!ms || *ms == 0 || *ms > 3600000) {
        error = "not a time-out in milliseconds (1-3600000): '" + std::string(value) + "'";
        return false;
      }
      out = *ms;
      return true;
    };
  };
  parser.Add({"header-timeout", "MS",
              "a request head must arrive whole within MS of its first byte (default 10000)", false,
              timeout(options.headerTimeoutMs)});
  parser.Add({"idle-timeout", "MS", "close a connection silent for MS (default 30000)", false,
              timeout(options.idleTimeoutMs)});
  // Only records the request; parsing goes on, so a bad option after --help still fails the whole
  // parse.
  parser.Add({"help", "", "print this help", false, [&options](std::string_view, std::string&) {
                options.help = true;
                return true;
              }});
  return parser;
}

std::optional<ServeOptions> ParseServeOptions(int argc, const char* const* argv,
                                              std::string& error) {
  ServeOptions options;
  if (!ServeOptionParser(options).Parse(argc, argv, error)) return std::nullopt;
  // Checked after parsing because either option will do and --help needs neither. An empty path
  // counts as absent.
  if (!options.help && options.root.empty() && options.central.empty()) {
    error = "--root DIR or --central REPLY.json is required";
    return std::nullopt;
  }
  return options;
}

}  // namespace hearth::serve
