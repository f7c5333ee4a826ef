// maskgen PICTURE: finds the background of a GIF87a picture and writes it as a mask file.
#include "maskgen/run.h"
#include "maskgen/signals.h"

int main(int argc, char** argv) {
  maskgen::ReopenClosedStandardDescriptors();
  maskgen::InstallSignalHandlers();
  return maskgen::RunMaskgen(argc, argv);
}
