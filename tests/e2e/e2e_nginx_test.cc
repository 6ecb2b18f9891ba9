// The prepared demo tree served by nginx as a plain static server: the client updates from it
// to content v2, then to v3, fetching only the bundles that changed. nginx runs in the
// foreground as the current user with a config of its own; everything it writes stays inside
// the test directory.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files.h"
#include "spawn.h"

// Checks a client update end to end on loopback by running the real programs as child processes. A
// fixture prepares a demo tree in a temporary directory, writes an nginx config and starts nginx
// on it. Each test also starts a central server and a game server, reads their ports from the
// first line they print and passes these to the client. Results are judged from exit codes,
// captured output, the client's log and nginx's access log. The tree must be prepared and all
// three ports known before the client runs, and every server is stopped by the object that owns
// its pid.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ReadFile;
using hearth::e2e::WriteFile;

constexpr const char* kNginx = "/usr/sbin/nginx";

bool Contains(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

using hearth::e2e::Spawn;

// A child process stopped (SIGTERM, then SIGKILL if it lingers) and reaped with its owner.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  // The source is left with -1, so its destructor does not stop the process that now belongs to
  // the new owner.
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      // The child held so far is ended before its pid is overwritten; otherwise nothing could reap
      // it any more.
      Stop();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }
  ~Child() { Stop(); }

  pid_t pid() const { return pid_; }

  // True when the child has exited already (it is then reaped).
  bool Exited() {
    // Zero and negative pids have group meanings for waitpid, so they must never reach it; no
    // child counts as exited.
    if (pid_ <= 0) return true;
    // With WNOHANG, waitpid returns 0 while the child still runs, so only its own pid means that
    // it has ended.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }

  // Blocks until the child exits; its wait status, or -1 without a child.
  int Wait() {
    // The result is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. It is
    // also -1 when waitpid itself fails.
    int status = -1;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) != pid_) status = -1;
    pid_ = -1;
    return status;
  }

  void Stop() {
    // This guard must come before kill: a pid of 0 would signal the whole process group of the
    // test, and -1 every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 100 polls with 50 ms between them give the child about 5 seconds to end by itself before
    // SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // -1 means no child is owned. Each reap resets it, because the system may give the number to
  // another process afterwards.
  pid_t pid_ = -1;
};

// Starts a server and reads the first line it prints (where it listens).
Child StartWithFirstLine(const std::string& bin, const std::vector<std::string>& args,
                         const fs::path& errPath, std::string& line) {
  int out[2];
  // Without a pipe the caller gets an empty Child and an unchanged line, which then fails its port
  // check.
  if (::pipe(out) != 0) return {};
  // The parent's copy of the write end is closed right after the start, so that a child that dies
  // early shows up as end of file instead of a wait until the timeout.
  Child child(Spawn(bin, args, out[1], errPath));
  ::close(out[1]);
  char c;
  // The 30 second limit applies to each byte, not to the whole line. The newline is dropped, and
  // text is appended to `line`, so a caller that reuses the string must clear it first.
  pollfd p{out[0], POLLIN, 0};
  while (::poll(&p, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  return child;
}

std::optional<int> PortAfter(const std::string& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  try {
    return std::stoi(line.substr(prefix.size()));
  } catch (...) {
    return std::nullopt;
  }
}

// A port that was free a moment ago; nginx cannot be told to pick one itself.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The address is bound with port 0, which makes the kernel choose a free port, and getsockname
  // then tells which one. 0 is returned if either call fails.
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Serves as the readiness probe for nginx: a connection succeeds only once something listens on
// the port.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// exitCode stays -1 when the program did not exit normally, for example when a signal ended it.
struct Ran {
  int exitCode = -1;
  std::string out, err;
};

// Output goes to files rather than pipes, so a program that prints a lot cannot block while the
// test waits for it. Using the same name again overwrites the earlier output.
Ran RunToEnd(const std::string& bin, const std::vector<std::string>& args, const fs::path& dir,
             const std::string& name) {
  const fs::path outPath = dir / (name + ".stdout"), errPath = dir / (name + ".stderr");
  int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child child(Spawn(bin, args, outFd, errPath));
  ::close(outFd);
  Ran ran;
  const int status = child.Wait();
  if (status != -1 && WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
  ran.out = ReadFile(outPath);
  ran.err = ReadFile(errPath);
  return ran;
}

class NginxTest : public ::testing::Test {
 protected:
  NginxTest() {
    // The pid keeps test processes running at the same time apart; whatever an earlier failed test
    // left under the same name is removed first.
    dir = fs::temp_directory_path() / ("hearth_e2e_nginx_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~NginxTest() override {
    // nginx writes inside the directory, so it has to end before the tree is removed. The member's
    // own destructor would run only after this body.
    nginx.Stop();
    if (!HasFailure()) fs::remove_all(dir);
  }

  // nginx in the foreground, one process, every path it writes under dir/nginx.
  // `tls`: the certificate and key files; the server then speaks HTTPS only.
  bool StartNginx(const std::optional<std::pair<fs::path, fs::path>>& tls = std::nullopt) {
    const fs::path root = dir / "nginx";
    // This also creates dir/nginx itself, where the config, the logs and the pid file go.
    for (const char* d : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
      fs::create_directories(root / "temp" / d);
    // The chosen port is released before nginx binds it and may be lost in between, so each of the
    // five attempts picks a new port and writes a new config.
    for (int attempt = 0; attempt < 5; ++attempt) {
      nginxPort = FreeLoopbackPort();
      const std::string r = root.string();
      // With daemon and master process off, the spawned pid is the server itself, so stopping that
      // Child stops nginx. Without `tls` the two conditional parts are empty and the server speaks
      // plain HTTP.
      WriteFile(root / "nginx.conf",
                "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                "pid " +
                    r + "/nginx.pid;\nerror_log " + r +
                    "/error.log info;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n"
                    "  access_log " +
                    r +
                    "/access.log;\n"
                    "  client_body_temp_path " +
                    r +
                    "/temp/body;\n"
                    "  proxy_temp_path " +
                    r +
                    "/temp/proxy;\n"
                    "  fastcgi_temp_path " +
                    r +
                    "/temp/fastcgi;\n"
                    "  uwsgi_temp_path " +
                    r +
                    "/temp/uwsgi;\n"
                    "  scgi_temp_path " +
                    r +
                    "/temp/scgi;\n"
                    "  default_type application/octet-stream;\n"
                    "  server {\n"
                    "    listen 127.0.0.1:" +
                    std::to_string(nginxPort) + (tls ? " ssl" : "") + ";\n" +
                    (tls ? "    ssl_certificate " + tls->first.string() +
                               ";\n    ssl_certificate_key " + tls->second.string() + ";\n"
                         : std::string()) +
                    "    root " + (dir / "cdn").string() +
                    ";\n"
                    "  }\n"
                    "}\n");
      int devnull = ::open("/dev/null", O_WRONLY);
      // -e sets the error log for the time before the config is read; otherwise nginx would first
      // try its built-in path, outside the test directory.
      nginx = Child(Spawn(kNginx, {"-p", r + "/", "-e", r + "/error.log", "-c", r + "/nginx.conf"},
                          devnull, root / "stderr.txt"));
      ::close(devnull);
      // Waits up to about 10 seconds for the port to accept, and gives up at once if nginx has
      // exited.
      for (int i = 0; i < 200 && !nginx.Exited(); ++i) {
        if (Accepts(nginxPort)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      nginx.Stop();  // most likely the port was taken in between: try another
    }
    return false;
  }

  std::string AccessLog() { return ReadFile(dir / "nginx" / "access.log"); }

  // Every call uses the same data directory, so a later start builds on what an earlier one
  // stored. centralPort and gamePort must be set before.
  Ran Play(const std::string& name) {
    return RunToEnd(
        HEARTH_BIN,
        {"run", "--package", (dir / "package").string(), "--data", (dir / "data").string(),
         "--platform", "Android", "--fps", "0", "--seconds", "60", "--dialogs", "ok", "--set",
         "centerServerUrl=http://127.0.0.1:" + std::to_string(centralPort), "--set",
         "otherParam=game=127.0.0.1:" + std::to_string(gamePort), "--log",
         (dir / (name + ".log")).string()},
        dir, name);
  }

  fs::path dir;
  Child nginx;
  // 0 means not known yet. StartNginx sets nginxPort; the tests fill in the other two from the
  // lines their servers print.
  int nginxPort = 0, centralPort = 0, gamePort = 0;
};

TEST_F(NginxTest, UpdatesFromAPreparedTreeServedByNginx) {
  if (!fs::exists(kNginx))
    GTEST_SKIP() << kNginx << " is missing (scripts/install-deps.sh installs nginx-light)";

  ASSERT_EQ(RunToEnd(HEARTH_BIN, {"demo", "--prepare", dir.string()}, dir, "prepare").exitCode, 0);
  ASSERT_TRUE(StartNginx()) << ReadFile(dir / "nginx" / "error.log")
                            << ReadFile(dir / "nginx" / "stderr.txt");

  // The prepared reply, pointed at nginx instead of the default address.
  std::string reply = ReadFile(dir / "central-reply.json");
  const std::string defaultCdn = "http://127.0.0.1:8080/";
  const size_t at = reply.find(defaultCdn);
  ASSERT_NE(at, std::string::npos) << reply;
  reply.replace(at, defaultCdn.size(), "http://127.0.0.1:" + std::to_string(nginxPort) + "/");
  WriteFile(dir / "central-reply.json", reply);

  std::string line;
  Child central = StartWithFirstLine(
      HEARTH_SERVE_BIN, {"--central", (dir / "central-reply.json").string(), "--port", "0"},
      dir / "central.stderr", line);
  auto port = PortAfter(line, "listening on http://127.0.0.1:");
  ASSERT_TRUE(port) << line;
  centralPort = *port;
  // Without this the second server's text would be appended to the first line and the prefix check
  // below would fail.
  line.clear();
  Child game = StartWithFirstLine(HEARTH_SERVE_BIN, {"--game", "0"}, dir / "game.stderr", line);
  port = PortAfter(line, "game server on 127.0.0.1:");
  ASSERT_TRUE(port) << line;
  gamePort = *port;

  struct Step {
    const char* name;
    const char* version;
  };
  // The order matters: v2 fills the data directory, and v3 is then laid over the tree nginx is
  // already serving, so the second start is a real update.
  for (const Step step : {Step{"first-start", "v2"}, Step{"update", "v3"}}) {
    SCOPED_TRACE(step.name);
    if (std::string_view(step.version) == "v3")
      fs::copy(dir / "v3" / "cdn", dir / "cdn",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The access log keeps growing over both steps; its size before the start marks where this
    // step's requests begin.
    const size_t logBefore = AccessLog().size();
    const Ran ran = Play(step.name);
    const std::string log = ReadFile(dir / (std::string(step.name) + ".log"));
    EXPECT_EQ(ran.exitCode, 0) << ran.err << log;
    EXPECT_TRUE(Contains(ran.out, std::string("[demo] Game.Game started, content ") + step.version))
        << ran.out;
    EXPECT_TRUE(Contains(ran.out + log, "[demo] demo game finished: logged in")) << ran.out << log;

    const std::string requests = AccessLog().substr(logBefore);
    EXPECT_TRUE(Contains(requests, "lua/game.kiln3d")) << requests;
    // Neither version changed these, so neither start may fetch them.
    EXPECT_FALSE(Contains(requests, "lua/core.kiln3d")) << requests;
    EXPECT_FALSE(Contains(requests, "lua/config.kiln3d")) << requests;
  }
}

// The content over HTTPS from nginx with a test certificate authority named by `web.caFile`:
// a certificate that chains to it is taken; one from another authority, or expired, is refused
// with the library's reason, and the game never starts on content it could not trust.
TEST_F(NginxTest, HttpsContentIsTakenOnlyWithACertificateThatVerifies) {
  if (!fs::exists(kNginx))
    GTEST_SKIP() << kNginx << " is missing (scripts/install-deps.sh installs nginx-light)";
  const fs::path tls = dir / "tls";
  fs::create_directories(tls);
  // The client connects to an IP address, so the certificate has to name that address as an IP
  // entry for the host check to pass.
  WriteFile(tls / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  auto openssl = [&](std::vector<std::string> args) {
    const Ran r = RunToEnd("/usr/bin/openssl", args, tls, "openssl");
    EXPECT_EQ(r.exitCode, 0) << r.err;
  };
  const std::string ec = "ec", curve = "ec_paramgen_curve:P-256";
  auto t = [&](const char* name) { return (tls / name).string(); };
  // Two independent authorities, of which the client is told to trust only "ca". -nodes leaves the
  // keys unencrypted, so no passphrase is asked for.
  for (const char* ca : {"ca", "other-ca"})
    openssl({"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", t(ca) + ".key",
             "-out", t(ca) + ".pem", "-days", "2", "-subj", std::string("/CN=hearth test ") + ca});
  // All three certificates come from this one key and request, so they differ only in issuer,
  // lifetime and serial number, and server.key fits each of them.
  openssl({"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", t("server.key"), "-out",
           t("server.csr"), "-subj", "/CN=127.0.0.1"});
  struct Cert {
    const char* name;
    const char* ca;
    // A lifetime of -1 days puts the end date in the past, so that certificate is expired from the
    // moment it is made.
    const char* days;
  } certs[] = {{"good", "ca", "2"}, {"foreign", "other-ca", "2"}, {"expired", "ca", "-1"}};
  int serial = 2;
  for (const auto& c : certs)
    openssl({"x509", "-req", "-in", t("server.csr"), "-CA", t(c.ca) + ".pem", "-CAkey",
             t(c.ca) + ".key", "-set_serial", std::to_string(serial++), "-days", c.days, "-extfile",
             t("ext.cnf"), "-out", t(c.name) + ".pem"});
  WriteFile(dir / "tls-settings.json",
            R"({"web.caFile": ")" + t("ca.pem") + R"(", "web.connectTimeoutMs": 3000})");

  ASSERT_EQ(RunToEnd(HEARTH_BIN, {"demo", "--prepare", dir.string()}, dir, "prepare").exitCode, 0);
  std::string line;
  Child central;
  auto pointCentralAt = [&](int port) {
    std::string reply = ReadFile(dir / "central-reply.json");
    // Takes everything from "http" up to the closing quote. This also matches the https address
    // written by an earlier call, so the function can be repeated for each new nginx port.
    const std::string from =
        reply.substr(reply.find("http"), reply.find('"', reply.find("http")) - reply.find("http"));
    reply.replace(reply.find(from), from.size(), "https://127.0.0.1:" + std::to_string(port) + "/");
    WriteFile(dir / "central-reply.json", reply);
    line.clear();
    // The new server starts before the assignment stops the old one; they do not collide, because
    // the port is read from the printed line each time.
    central = StartWithFirstLine(
        HEARTH_SERVE_BIN, {"--central", (dir / "central-reply.json").string(), "--port", "0"},
        dir / "central.stderr", line);
    centralPort = PortAfter(line, "listening on http://127.0.0.1:").value_or(0);
  };
  line.clear();
  Child game = StartWithFirstLine(HEARTH_SERVE_BIN, {"--game", "0"}, dir / "game.stderr", line);
  gamePort = PortAfter(line, "game server on 127.0.0.1:").value_or(0);
  ASSERT_NE(gamePort, 0) << line;

  struct Case {
    const char* cert;
    const char* logs;  // what the run's log holds
    bool plays;
  } cases[] = {
      {"foreign", "SSL peer certificate or SSH remote key was not OK", false},
      {"expired", "certificate has expired", false},
      {"good", "[demo] demo game finished: logged in", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    // The old nginx must be gone first: StartNginx would otherwise start the new one beside it,
    // with both using the same directory.
    nginx.Stop();
    ASSERT_TRUE(
        StartNginx(std::make_pair(tls / (std::string(c.cert) + ".pem"), tls / "server.key")))
        << ReadFile(dir / "nginx" / "error.log");
    pointCentralAt(nginxPort);
    ASSERT_NE(centralPort, 0) << line;
    const std::string name = std::string("tls-") + c.cert;
    // The exit code is not checked here; the log text and whether the game started decide the
    // case. The refused cases get a shorter run and have their dialogs cancelled.
    const Ran ran = RunToEnd(HEARTH_BIN,
                             {"run",
                              "--package",
                              (dir / "package").string(),
                              "--data",
                              (dir / "data").string(),
                              "--platform",
                              "Android",
                              "--fps",
                              "0",
                              "--seconds",
                              c.plays ? "60" : "10",
                              "--dialogs",
                              c.plays ? "ok" : "cancel",
                              "--settings",
                              (dir / "tls-settings.json").string(),
                              "--set",
                              "centerServerUrl=http://127.0.0.1:" + std::to_string(centralPort),
                              "--set",
                              "otherParam=game=127.0.0.1:" + std::to_string(gamePort),
                              "--log",
                              (dir / (name + ".log")).string()},
                             dir, name);
    const std::string log = ReadFile(dir / (name + ".log")) + ran.out;
    EXPECT_TRUE(Contains(log, c.logs)) << log;
    // Checked in both directions: the good certificate must lead to a started game, and the other
    // two must not.
    EXPECT_EQ(Contains(log, "[demo] Game.Game started, content v2"), c.plays) << log;
  }
}

}  // namespace
