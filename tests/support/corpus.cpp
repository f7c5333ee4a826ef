/*
 * Looks for the corpus relative to the compiled-in project root and, when no directory is there,
 * marks the current gtest test before handing back nothing.
 */
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_support {
namespace {

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

void MarkMissing(const std::filesystem::path& corpus, const std::string& what) {
  if (UnderCi()) {
    ADD_FAILURE() << "no picture corpus at " << corpus.string()
                  << ", and CI is set: the corpus is expected there, so " << what
                  << " fails instead of being skipped";
    return;
  }
  // GTEST_SKIP returns from this helper alone, so SharedCorpus still goes on to return nullopt and
  // the test body must leave by itself.
  GTEST_SKIP() << "no picture corpus at ../shared/corpus beside the project; " << what
               << " is skipped";
}

}  // namespace

std::optional<std::filesystem::path> SharedCorpus(const std::string& what) {
  const std::filesystem::path corpus = std::filesystem::path(PROJECT_ROOT) / "../shared/corpus";
  if (std::filesystem::is_directory(corpus)) return corpus;
  MarkMissing(corpus.lexically_normal(), what);
  return std::nullopt;
}

}  // namespace test_support
