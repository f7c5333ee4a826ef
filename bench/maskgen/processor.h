// The processor a benchmark runs on, as one line for its output: the model name the system
// gives, with the family and model numbers (a virtual machine often names only the maker's
// line, and the numbers tell the generation), and the number of processors.
#pragma once

#include <fstream>
#include <string>
#include <thread>

namespace maskgen::bench {

inline std::string ProcessorLine() {
  std::ifstream info("/proc/cpuinfo");
  std::string line, name = "unknown", family = "?", model = "?";
  const auto value = [&line] { return line.substr(line.find(':') + 2); };
  while (std::getline(info, line) && (name == "unknown" || family == "?" || model == "?")) {
    if (line.rfind("model name", 0) == 0) name = value();
    if (line.rfind("cpu family", 0) == 0) family = value();
    if (line.rfind("model\t", 0) == 0) model = value();
  }
  return "processor: " + name + " (family " + family + ", model " + model + "), " +
         std::to_string(std::thread::hardware_concurrency()) + " threads";
}

}  // namespace maskgen::bench
