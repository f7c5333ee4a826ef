// The shared picture corpus beside the project (../shared/corpus from the project root), and
// what a test does when it is not there: where the CI environment variable is set (not
// empty) the corpus is expected, so its absence fails the test; elsewhere the test is skipped
// with a message that says so.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// The corpus directory; when it is missing, the current test is failed or skipped as above,
// with `what` naming the check that cannot run, and the caller returns.
std::optional<std::filesystem::path> SharedCorpus(const std::string& what);

}  // namespace test_support
