// Image files for the tests that run the real binary on them: reading and
// writing their bytes, a folder of its own for each run, the run itself, and
// the records of an image as a test walks them.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_output.h"
#include "memory/value.h"

namespace tolvane {

using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A directory of its own for a test, removed at the end; in memory rather
// than on disk when `in_memory` and the host has a memory file system.
struct Folder {
    std::filesystem::path path;
    explicit Folder(bool in_memory = false) {
        std::string name = in_memory && std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        name += "/tolvane-image-XXXXXX";
        path = mkdtemp(name.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

struct ProgramRun {
    std::string output;  // standard output and error, merged in order
    int status;
};

// Runs the binary in the folder with the text as its piped standard input;
// `file_size_limit`, when not 0, is the largest file it may write, and
// `address_space_limit` the most address space it may have.  A run
// that has not ended after two minutes is stopped by SIGALRM, so a hang
// shows as a run ended by a signal.
inline ProgramRun run_tolvane(const Folder& folder, const std::string& input, rlim_t file_size_limit = 0,
                              rlim_t address_space_limit = 0) {
    const std::filesystem::path input_name = folder.path / ".input";
    std::ofstream(input_name) << input;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"pipe failed", -1};
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.path.c_str()) != 0) _exit(127);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (std::freopen(input_name.c_str(), "r", stdin) == nullptr) _exit(127);
        alarm(120);
        // The signal of a write past the limit keeps its default, which
        // ends the process: the program itself ignores it.
        if (file_size_limit != 0) {
            const rlimit limit{file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_DFL);
        }
        if (address_space_limit != 0) {
            const rlimit limit{address_space_limit, address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        execl(TOLVANE_BINARY, TOLVANE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    const ChildEnd end = collect_child(pipe_fds[0], child);
    std::filesystem::remove(input_name);
    return {end.output, end.status};
}

// What the prompts of a run separate: one piece per expression read.
inline std::vector<std::string> answers(const std::string& output) {
    std::vector<std::string> pieces;
    size_t at = output.find("\n> ");
    while (at != std::string::npos) {
        const size_t next = output.find("\n> ", at + 3);
        pieces.push_back(output.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3));
        at = next;
    }
    return pieces;
}

inline uint32_t u32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline void set_u32(Bytes& b, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// One record of an image as the test reads it.
struct Record {
    size_t at;          // file position of the tag
    uint8_t tag;
    uint32_t offset;    // image offset of the node it describes
    uint32_t count;     // slots or bytes of a vector-like node
    size_t contents;    // file position after the tag (and the count)
};

inline std::vector<Record> records_of(const Bytes& b) {
    std::vector<Record> records;
    uint32_t offset = 2;
    for (size_t at = 16; at < b.size();) {
        Record r{at, b[at], offset, 0, at + 1};
        if (r.tag == 0) {
            offset = u32(b, at + 1);
            records.push_back(r);
            at += 5;
            if (offset == 0) break;
            continue;
        }
        const NodeShape shape = node_shape(static_cast<NodeType>(r.tag));
        if (shape == NodeShape::Slots || shape == NodeShape::Bytes) {
            r.count = u32(b, at + 1);
            r.contents = at + 5;
            at = r.contents + (shape == NodeShape::Bytes ? r.count : 4 * r.count);
        } else {
            at += 9;
        }
        records.push_back(r);
        offset += 10;
    }
    return records;
}

}  // namespace tolvane
