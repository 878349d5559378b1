#include "tests/support/Files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace Testing {
namespace {

// On Windows fs::remove_all loops for ever over a file that is still open, since that stays listed after its removal.
void RemoveTree(const fs::path& path)
{
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        for (const fs::path& entry : std::vector<fs::path>(fs::directory_iterator(path, ignored), {})) {
            RemoveTree(entry);
        }
    }
    fs::remove(path, ignored);
}

}  // namespace

TempDir::TempDir(const std::string& parent)
{
    const fs::path folder = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
    std::random_device random;
    do {
        m_path = (folder / ("quarn-" + std::to_string(random()))).generic_string();
    } while (!fs::create_directory(m_path));
}

TempDir::~TempDir()
{
    RemoveTree(m_path);
}

std::string ReadFile(const std::string& path)
{
    std::ostringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace Testing
