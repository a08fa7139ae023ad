// A program without a screen, or without a display installed at all: its windows and alerts fail
// to show with a clear message, and it ends normally.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads both pipes until the child closes them, whichever it writes first.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {out, err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[512];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      into[i]->append(buffer, static_cast<size_t>(n));
    }
  }
}

// Runs the probe with the arguments and only the environment given (and PATH, and the
// sanitizers' options of a sanitizer build), and gives its exit status, standard output and
// standard error.
int RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env,
             std::string* out, std::string* err) {
  std::vector<std::string> variables = env;
  variables.push_back("PATH=/usr/bin:/bin");
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  char probe[] = QB_NOSCREEN_PROBE;
  std::vector<std::string> arguments = args;
  std::vector<char*> argv = {probe};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, probe, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return -1;
  }
  Drain(out_pipe[0], err_pipe[0], out, err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

TEST(NoScreenTest, WindowsAndAlertsFailWithAClearMessageAndNoCrash) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
  };
  const Case cases[] = {
      {"nothing set", {}, {}, "there is no screen (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
      {"an X display that is not there", {}, {"DISPLAY=:87"}, "could not connect to the screen"},
      {"a Qt platform that cannot start", {}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:88"},
       "could not connect to the screen"},
      // A screen is named, but the program installed no display to show anything on it.
      {"no display installed", {"--no-display"}, {"QT_QPA_PLATFORM=offscreen"},
       "no display was installed in this process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    std::string err;
    int status = RunProbe(c.args, c.env, &out, &err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("cannot show the window \"Quill Byte\""), std::string::npos) << err;
    EXPECT_NE(err.find("Please view the readme file"), std::string::npos) << err;
    // The window's thread counts as ended and Go gives -1: nothing waits forever.
    EXPECT_NE(out.find("waited=0 pressed=-1"), std::string::npos) << out;
  }
}

}  // namespace
