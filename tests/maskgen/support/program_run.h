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

// What a listing's pause writes to the terminal after its prompt, to leave the cursor on the
// prompt's first character, and what erases the prompt from there (CR, erase below).
inline constexpr const char* kAfterPrompt = "\r";
inline constexpr const char* kErasePrompt = "\r\x1b[J";

// The listing as the terminal shows it: the first of `prompts`, kAfterPrompt and kErasePrompt
// after run line 20, the next after run line 40, and so on.
std::string ListingWithPrompts(const std::string& listing, const std::vector<std::string>& prompts);

// The first `lines` lines of `text`.
std::string FirstLines(const std::string& text, std::size_t lines);

// The prompts of the pauses of a listing of 45 runs.
inline constexpr const char* kPromptAt20Of45 =
    "-- 20 of 45 runs: a key for the next 20, q to stop listing --";
inline constexpr const char* kPromptAt40Of45 =
    "-- 40 of 45 runs: a key for the next 5, q to stop listing --";

// A 640 x 480 picture of colour 2 with a single pixel of colour 0 at offset 1000 * i + 3 for
// each i below `runs`: that many background runs of length 1.
GifPicture DottedPicture(int runs);

}  // namespace test_support
