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
  // The last dot, so that "scan.001.gif" and "scan.002.gif" keep masks of their own; one in a
  // directory's name or at the component's start is none.
  const std::size_t dot = parameter.rfind('.');
  return dot == std::string_view::npos || dot <= component ? std::string_view::npos : dot;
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
