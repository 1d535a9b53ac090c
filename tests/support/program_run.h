// The built programs run from a test as a shell would run them: their
// exit code, standard output and standard error, and the files they touch.
// POSIX only: the programs are started by fork.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test_support {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the command line (its first word the file to execute) with standard
// input from /dev/null (or a file), TERM, COLORTERM, KOVA_DRIVES,
// KOVA_COLORS and KOVA_BACKUP only as given; standard output to a file of
// the test's, or to the device named, or closed ("closed").
inline ProgramRun run_command(std::vector<std::string> command, const std::vector<std::string>& env,
                              const std::string& input = "/dev/null", const std::string& output = "")
{
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("TERM=") || entry.starts_with("KOVA_DRIVES=") ||
            entry.starts_with("COLORTERM=") || entry.starts_with("KOVA_COLORS=") ||
            entry.starts_with("KOVA_BACKUP="))
            continue;
        environment.emplace_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out_path =
        std::filesystem::temp_directory_path() / ("kova-out-" + std::to_string(getpid()));
    const std::string err_path = out_path + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.empty() || output == "closed" ? out_path.c_str() : output.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (output == "closed") close(1);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
}

// Runs a program of this build (through the emulator in a build for another
// machine), as run_command does.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::string& input = "/dev/null",
                              const std::string& output = "")
{
    std::vector<std::string> command = program_command(program);
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command, env, input, output);
}

inline std::string kova_binary() { return std::string(KOVA_BINARY_DIR) + "/kova"; }

// Every file below the current directory and its bytes.
inline std::map<std::string, std::string> snapshot()
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        if (entry.is_regular_file())
            files[entry.path().lexically_normal().string()] = read_file(entry.path());
    return files;
}

inline std::string touched(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after)
{
    std::string names;
    for (const auto& [name, bytes] : after)
        if (!before.contains(name) || before.at(name) != bytes) names += name + " ";
    for (const auto& [name, bytes] : before)
        if (!after.contains(name)) names += "-" + name + " ";
    return names;
}

}  // namespace test_support
