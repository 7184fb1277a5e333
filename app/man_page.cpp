// Writes the manual page ostinel(1) in roff to the file named by its argument (a build step).

#include <fstream>
#include <iostream>

#include "app/command_line.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ostinel_man_page OUT.1\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << ostinel::manPageText(OSTINEL_VERSION, OSTINEL_DATE);
  out.close();
  if (!out) {
    std::cerr << "ostinel_man_page: can't write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
