// Every test leaves the current directory as it found it: a test that moves
// the process elsewhere would make the tests after it read the wrong files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string current_directory()
{
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : here.string();
}

class DirectoryCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { before_ = current_directory(); }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const std::string after = current_directory();
        if (after == before_) return;
        std::fprintf(stderr, "%s.%s left the current directory at %s (it was %s)\n", test.test_suite_name(),
                     test.name(), after.c_str(), before_.c_str());
        moved_ = true;
        std::error_code error;
        std::filesystem::current_path(before_, error);
        if (error) std::abort();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        if (moved_) std::_Exit(1);
    }

    std::string before_;
    bool moved_ = false;
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DirectoryCheck);
    return true;
}();

}  // namespace
