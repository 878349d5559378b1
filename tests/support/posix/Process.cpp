#include "tests/support/posix/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <utility>

namespace Testing {

Process::Process(const std::vector<std::string>& arguments)
{
    // setpriv ends the program should the test itself be killed.
    std::vector<const char*> argv = {"setpriv", "--pdeathsig", "KILL"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    // A socket rather than a pipe: writing to it after the program has ended raises no signal.
    int input[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input);
    m_input = input[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_files / "output").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (m_files / "errors").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    const int error = posix_spawnp(&m_id, argv[0], &actions, &attributes, const_cast<char**>(argv.data()), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (error != 0) {
        CloseInput();
        throw std::runtime_error("cannot start " + arguments.at(0));
    }
}

Process::~Process()
{
    CloseInput();
    if (!m_status) {
        kill(-m_id, SIGKILL);
        waitpid(m_id, nullptr, 0);
    }
}

bool Process::Write(std::string_view bytes) const
{
    return send(m_input, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void Process::CloseInput()
{
    if (m_input != -1) {
        close(std::exchange(m_input, -1));
    }
}

std::string Process::Output() const
{
    return ReadFile(m_files / "output");
}

std::string Process::Errors() const
{
    return ReadFile(m_files / "errors");
}

bool Process::WaitForOutput(std::string_view text, Duration limit) const
{
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, limit);
}

void Process::Signal(int signal) const
{
    if (!m_status) {
        kill(m_id, signal);
    }
}

std::optional<int> Process::Wait(Duration limit)
{
    int status = 0;
    if (!m_status && WaitUntil([&] { return waitpid(m_id, &status, WNOHANG) == m_id; }, limit)) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_status;
}

Finished RunProgram(const std::vector<std::string>& arguments, std::string_view input)
{
    Process process(arguments);
    if (!input.empty()) {
        process.Write(input);
    }
    process.CloseInput();
    const int status = process.Wait(2 * kPatience).value_or(-1);
    return {status, process.Output(), process.Errors()};
}

}  // namespace Testing
