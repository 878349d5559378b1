#pragma once

#include <string>
#include <string_view>

namespace Testing {

// An empty folder that is removed with all it holds: in the system's folder for temporary files, or in the given one.
// Paths use '/'.
class TempDir {
public:
    explicit TempDir(const std::string& parent = {});
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Empty when the file is missing.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

}  // namespace Testing
