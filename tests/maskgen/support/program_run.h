// Runs the built maskgen for the program tests: standard input from /dev/null unless the test
// says otherwise, a time limit, a working directory the test owns, and an environment in which
// no window opens and no picture is drawn in a terminal.
#pragma once

#include <string>
#include <vector>

#include "run_gif_writer.h"
#include "support/run_program.h"

namespace test_support {

// The environment changes for every run of the program in the tests (NAME=value sets, a bare
// NAME removes).
const std::vector<std::string>& QuietDisplayEnvironment();

// The built program's path.
std::string MaskgenPath();

// Runs maskgen with `args` in `working_dir`. `options.working_dir` and the display
// environment are filled in; the rest of `options` is kept.
ProgramRun RunMaskgen(const std::vector<std::string>& args, const std::string& working_dir,
                      RunOptions options = {});

void WriteGif(const std::string& path, const GifPicture& picture);

// The listing as a terminal shows it when standard error goes there too: the first of
// `prompts` and its erasure (CR, erase line) after run line 20, the next after run line 40,
// and so on.
std::string ListingWithPrompts(const std::string& listing, const std::vector<std::string>& prompts);

// The prompts of the pauses of a listing of 45 runs.
inline constexpr const char* kPromptAt20Of45 =
    "-- 20 of 45 runs: a key for the next 20, q for the rest without pauses --";
inline constexpr const char* kPromptAt40Of45 =
    "-- 40 of 45 runs: a key for the next 5, q for the rest without pauses --";

// A 640 x 480 picture of colour 2 with a single pixel of colour 0 at offset 1000 * i + 3 for
// each i below `runs`: that many background runs of length 1.
GifPicture DottedPicture(int runs);

}  // namespace test_support
