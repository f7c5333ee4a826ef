#include "justbin/messages.h"

#include <cstring>

namespace justbin {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kNameField = 12;  // names in the converting line are right-aligned in it

void AppendRightAligned(std::string& into, std::string_view text, std::size_t field) {
  if (text.size() < field) into.append(field - text.size(), ' ');
  into.append(text);
}

}  // namespace

std::string UsageScreen(std::string_view program_path) {
  std::string screen = "\r\n";
  screen.append(program_path);
  screen.append(
      " Source Dest Taille [/E]\r\n"
      "\r\n"
      "   Source => Nom Fichier Source (format ASCII)\r\n"
      "   Dest   => Nom Fichier Destination (format BIN)\r\n"
      "   Taille => Taille de Justification\r\n"
      "   /E     => Echo Line On Screen\r\n"
      "\r\n"
      "Attention, les cas suivant ne sont pas op\xC3\xA9rationnels\r\n"
      "   \xE2\x88\x99 les lignes feront Taille+1 de long a cause du 0 final !!!\r\n"
      "   \xE2\x88\x99 une taille de justification < longueur maximum d'une ligne\r\n"
      "\r\n");
  return screen;
}

std::string NotFoundLine(std::string_view source_name) {
  std::string line = "File \"";
  line.append(source_name);
  line.append("\" Not Found!");
  line.append(kLineEnd);
  return line;
}

std::string ConvertingLine(std::string_view source_name, std::string_view dest_name,
                           std::uint8_t width) {
  std::string line = "Converting: ";
  AppendRightAligned(line, source_name, kNameField);
  line.append("   ->  ");
  AppendRightAligned(line, dest_name, kNameField);
  line.append("   (");
  line.append(std::to_string(width));
  line.append(")");
  line.append(kLineEnd);
  return line;
}

std::string EchoLine(std::uint64_t line_number, std::string_view text) {
  std::string line = std::to_string(line_number);
  line.append(": ");
  line.append(text);
  line.append(kLineEnd);
  return line;
}

std::string LineTooLongLine(std::uint64_t line_number, std::uint8_t width) {
  return "Error in line " + std::to_string(line_number) + " (length>" + std::to_string(width) +
         ") so Exiting!" + std::string(kLineEnd);
}

std::string WidthRefusedMessage(std::string_view word) {
  std::string message = "justbin: the width \"";
  message.append(word);
  message.append("\" is not a whole number from 0 to 255\n");
  return message;
}

std::string FileErrorMessage(std::string_view action, std::string_view file_name, int error) {
  std::string message = "justbin: cannot ";
  message.append(action);
  message.append(" \"");
  message.append(file_name);
  message.append("\": ");
  message.append(std::strerror(error));
  message.append("\n");
  return message;
}

std::string SameFileMessage(std::string_view dest_name, std::string_view source_name) {
  std::string message = "justbin: \"";
  message.append(dest_name);
  message.append("\" is the same file as \"");
  message.append(source_name);
  message.append("\"; it is left as it is\n");
  return message;
}

}  // namespace justbin
