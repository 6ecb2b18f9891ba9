#pragma once
// Starting one of the real binaries for an end-to-end test: stdout to a descriptor the test
// reads, stderr to a log file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace hearth::e2e {

// Answers the child's pid, or -1 when it cannot be started. `cwd`: its working directory
// (empty: this process's).
inline pid_t Spawn(const std::string& bin, const std::vector<std::string>& args, int outFd,
                   const std::filesystem::path& errPath, const std::filesystem::path& cwd = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {bin};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a binary to its end, stdout to `outPath` and stderr to `errPath`; answers its exit
// code, or -1 when it could not be started or did not exit normally.
inline int SpawnToEnd(const std::string& bin, const std::vector<std::string>& args,
                      const std::filesystem::path& outPath, const std::filesystem::path& errPath,
                      const std::filesystem::path& cwd = {}) {
  const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFd < 0) return -1;
  const pid_t pid = Spawn(bin, args, outFd, errPath, cwd);
  ::close(outFd);
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A server binary that prints "listening on URL" as its first line (hearth-serve), stderr to
// a log file; stopped with SIGTERM when dropped. `url()` is empty when it did not come up.
class ListeningProcess {
 public:
  ListeningProcess(const std::string& bin, const std::vector<std::string>& args,
                   const std::filesystem::path& errPath) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = Spawn(bin, args, out[1], errPath);
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    ::close(out[0]);
    const std::string prefix = "listening on ";
    if (line.starts_with(prefix)) url_ = line.substr(prefix.size());
  }
  ListeningProcess(const ListeningProcess&) = delete;
  ListeningProcess& operator=(const ListeningProcess&) = delete;
  ~ListeningProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace hearth::e2e
