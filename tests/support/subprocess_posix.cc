/*
 * Runs a program without a shell on POSIX and collects its output. The child's stdout and stderr
 * go to two close-on-exec pipes, this process polls both until each reaches end-of-file, then it
 * reaps the child and decodes its exit status.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/subprocess.h"

extern char** environ;

namespace solvanexus::testing {

ProgramRun RunProgram(const std::string& program,
                      const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // If the second pipe fails, the first pipe's ends are closed before throwing.
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // argv[0] is the program name as given, and posix_spawnp searches PATH when it has no slash; the
  // const_casts only fit the char* array spawn takes.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr,
                                   argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing our copies of the write ends lets each pipe report end-of-file once the child side
  // closes them.
  close(out[1]);
  close(err[1]);

  ProgramRun run;
  // Both pipes are drained together so a chatty child never blocks.
  pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  // When the spawn failed, no child holds the pipes, so the loop is skipped and the error is
  // thrown after the read ends close.
  int open_ends = spawned == 0 ? 2 : 0;
  while (open_ends > 0) {
    // A timeout of -1 waits indefinitely; an interrupted poll is retried, and any other error
    // leaves the loop.
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Finished ends are marked fd -1, which poll ignores and this check skips.
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ends[i].fd = -1;
        --open_ends;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1; a normal exit gives its code, 0 to 255.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace solvanexus::testing
