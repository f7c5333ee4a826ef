// maskgen PICTURE: finds the background of a GIF87a picture and writes it as a mask file.
#include "maskgen/run.h"
#include "maskgen/screen/display_choice.h"
#include "maskgen/screen/key_pause.h"
#include "maskgen/signals.h"

int main(int argc, char** argv) {
  maskgen::ReopenClosedStandardDescriptors();
  maskgen::InstallSignalHandlers();
  // Only a run on a picture shows anything, and only one whose pauses wait for the user.
  maskgen::Display* display =
      argc > 1 ? &maskgen::ChooseDisplay(argv[1], maskgen::PausesAreInteractive()) : nullptr;
  return maskgen::RunMaskgen(argc, argv, display);
}
