#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace Testing {

// Another program, found on the PATH. It is killed, with its children, when this object goes.
class Process {
public:
    explicit Process(const std::vector<std::string>& arguments);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Its standard input stays open until CloseInput.
    bool Write(std::string_view bytes) const;
    void CloseInput();

    // All that it has written so far.
    std::string Output() const;
    std::string Errors() const;
    [[nodiscard]] bool WaitForOutput(std::string_view text, Duration limit = kPatience) const;

    void Signal(int signal) const;
    int Id() const { return m_id; }

    // The exit status, 128 plus the signal that ended it, or nothing while it still runs.
    std::optional<int> Wait(Duration limit = kPatience);

private:
    TempDir m_files;
    int m_id = -1;
    int m_input = -1;
    std::optional<int> m_status;
};

struct Finished {
    int status;  // -1 when it had to be killed
    std::string output;
    std::string errors;
};

// Runs a program to its end.
Finished RunProgram(const std::vector<std::string>& arguments, std::string_view input = {});

}  // namespace Testing
