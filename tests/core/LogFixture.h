/*
 * Lets a test read back what the running core logs. CapturedLog points the core's log at a
 * temporary folder when it is built and switches the log off when it is destroyed. In between,
 * WaitFor polls the file for a text, and Take returns the lines added since its last call. FilesIn
 * gives a folder's file names in sorted order.
 */
#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <set>
#include <string>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace Testing {

inline std::set<std::string> FilesIn(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Sends the running core's log, at every level, to a folder of its own for a scope.
class CapturedLog {
public:
    CapturedLog() { EXPECT_TRUE(Ostrel::CoreBase_SetLogToFile(Ostrel::kLogLevelInfo, m_folder.Path().c_str(), TRUE)); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    ~CapturedLog() { Ostrel::CoreBase_SetLogToFile(Ostrel::kLogLevelOff, nullptr, TRUE); }

    [[nodiscard]] bool WaitFor(const std::string& text) const
    {
        return WaitUntil([&] { return Ostrel::Contains(Written(), text); });
    }

    // All that was logged since the last call.
    std::string Take()
    {
        // The line end keeps "mark 1" from matching inside "mark 10".
        const std::string mark = "mark " + std::to_string(++m_marks) + "\r\n";
        Ostrel::LogError("mark %d", m_marks);
        EXPECT_TRUE(WaitFor(mark));
        const std::string written = Written();
        // Steps back to the start of the marker's own line, so that its stamp and level stay out
        // of the result. If no line comes before it, rfind gives npos, and npos + 1 is 0.
        const size_t end = written.rfind('\n', written.find(mark)) + 1;
        const std::string news = written.substr(m_taken, end - m_taken);
        m_taken = written.find(mark) + mark.size();
        return news;
    }

private:
    std::string Written() const { return ReadFile(m_folder / "SdkLog_1_W.log"); }

    TempDir m_folder;
    int m_marks = 0;
    size_t m_taken = 0;
};

}  // namespace Testing
