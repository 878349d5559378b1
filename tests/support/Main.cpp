#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/Environment.h"
#include "tests/support/Files.h"

namespace {

// A death test's child may leave through exit, which skips the destructors in main, so it works in a folder inside
// that of the program that started it, which removes both.
constexpr char kFolderVariable[] = "QUARN_TEST_FOLDER";

}  // namespace

// Runs the tests in an empty folder of their own, since the library reads and writes files in the working directory.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    Testing::RaiseDescriptorLimit();

    const char* pOuterFolder = std::getenv(kFolderVariable);
    const Testing::TempDir workingDirectory(pOuterFolder ? pOuterFolder : "");
    if (!pOuterFolder) {
        Testing::SetVariable(kFolderVariable, workingDirectory.Path());
    }
    const auto start = std::filesystem::current_path();
    std::filesystem::current_path(workingDirectory.Path());
    const int result = RUN_ALL_TESTS();
    std::filesystem::current_path(start);
    return result;
}
