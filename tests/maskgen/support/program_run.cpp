/*
 * Starts the built program under fixed conditions, and makes both the pictures it reads and the
 * listing text a test expects back. RunMaskgen puts together the command line and environment,
 * then leaves the run itself to RunProgram. The listing helpers only work on text.
 */
#include "program_run.h"

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace test_support {

const std::vector<std::string>& QuietDisplayEnvironment() {
  static const std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "DISPLAY",
                                                       "WAYLAND_DISPLAY", "TERM=dumb"};
  return environment;
}

std::string ListingWithPrompts(const std::string& listing,
                               const std::vector<std::string>& prompts) {
  std::string shown;
  std::size_t line = 0;
  std::size_t given = 0;
  for (std::size_t at = 0; at < listing.size();) {
    // Every line, the last included, must end in a line feed, since the step forward relies on
    // finding one.
    const std::size_t end = listing.find('\n', at) + 1;
    shown += listing.substr(at, end - at);
    at = end;
    ++line;  // line 1 is the count, line 1 + k run k
    if (line > 1 && (line - 1) % 20 == 0 && given < prompts.size()) {
      shown += prompts[given++] + kAfterPrompt + kErasePrompt;
    }
  }
  return shown;
}

std::string FirstLines(const std::string& text, std::size_t lines) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < lines && end < text.size(); ++n) {
    const std::size_t line_end = text.find('\n', end);
    end = line_end == std::string::npos ? text.size() : line_end + 1;
  }
  return text.substr(0, end);
}

std::string MaskgenPath() {
  return MASKGEN_PATH;
}

ProgramRun RunMaskgen(const std::vector<std::string>& args, const std::string& working_dir,
                      RunOptions options) {
  std::vector<std::string> argv = {MaskgenPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  options.working_dir = working_dir;
  const auto& quiet = QuietDisplayEnvironment();
  options.extra_env.insert(options.extra_env.begin(), quiet.begin(), quiet.end());
  return RunProgram(argv, options);
}

void WriteGif(const std::string& path, const GifPicture& picture) {
  WriteFile(path, EncodeGif(picture));
}

GifPicture DottedPicture(int runs) {
  GifPicture picture = FramePicture(2);
  // The dots lie 1000 apart, so no two touch; the 307200 pixels hold at most 308 of them, the last
  // at 307003.
  for (int i = 0; i < runs; ++i) picture.pixels[static_cast<std::size_t>(1000 * i + 3)] = 0;
  return picture;
}

}  // namespace test_support
