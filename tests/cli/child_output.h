// What a child process wrote to the read end of its output pipe, and how it
// ended, for the tests that run the real binary.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tolvane {

struct ChildEnd {
    std::string output;
    int status;  // the exit status, or -1 when a signal ended the child
};

// Reads the pipe to its end, closes it and waits for the child.
inline ChildEnd collect_child(int read_fd, pid_t child) {
    ChildEnd end{{}, -1};
    char buffer[4096];
    for (ssize_t n; (n = read(read_fd, buffer, sizeof buffer)) > 0;) end.output.append(buffer, static_cast<size_t>(n));
    close(read_fd);
    int status = 0;
    waitpid(child, &status, 0);
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

}  // namespace tolvane
