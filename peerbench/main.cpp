// skarnel-peerbench: the peer benchmark as a program of its own.
#include <iostream>
#include <string>
#include <vector>

#include "skarnel/peerbench.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skarnel::peerbench::main(args, std::cout, std::cerr);
}
