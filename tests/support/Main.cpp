#include <gmock/gmock.h>

#include <filesystem>

#include "tests/support/Environment.h"
#include "tests/support/Files.h"

// Runs the tests in an empty folder of their own, since the library reads and writes files in the working directory.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    Testing::RaiseDescriptorLimit();

    const Testing::TempDir workingDirectory;
    const auto start = std::filesystem::current_path();
    std::filesystem::current_path(workingDirectory.Path());
    const int result = RUN_ALL_TESTS();
    std::filesystem::current_path(start);
    return result;
}
