#include "program_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace test_support {

const std::vector<std::string>& QuietDisplayEnvironment() {
  static const std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "DISPLAY",
                                                       "WAYLAND_DISPLAY", "TERM=dumb"};
  return environment;
}

std::string MaskgenPath() {
  return MASKGEN_PATH;
}

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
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
  for (int i = 0; i < runs; ++i) picture.pixels[static_cast<std::size_t>(1000 * i + 3)] = 0;
  return picture;
}

}  // namespace test_support
