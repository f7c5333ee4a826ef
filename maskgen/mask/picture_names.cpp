#include "maskgen/mask/picture_names.h"

#include <sys/stat.h>

namespace maskgen {
namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::size_t StemDotPosition(std::string_view parameter) {
  const std::size_t slash = parameter.rfind('/');
  const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  if (component + 1 >= parameter.size()) return std::string_view::npos;
  return parameter.find('.', component + 1);
}

std::string PictureFileName(std::string_view parameter) {
  std::string name(parameter);
  if (StemDotPosition(parameter) != std::string_view::npos) return name;
  if (!Exists(name + ".GIF") && Exists(name + ".gif")) return name + ".gif";
  return name + ".GIF";
}

std::string MaskFileName(std::string_view parameter) {
  const std::size_t dot = StemDotPosition(parameter);
  if (dot == std::string_view::npos) return std::string(parameter) + ".MSK";
  return std::string(parameter.substr(0, dot + 1)) + "MSK";
}

}  // namespace maskgen
