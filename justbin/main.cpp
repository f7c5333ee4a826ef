// justbin SOURCE DEST WIDTH [/E]: every line of a text file, fully justified to WIDTH
// characters, as one binary record of WIDTH + 1 bytes.
#include "justbin/run.h"

int main(int argc, char** argv) {
  return justbin::RunJustbin(argc, argv);
}
