// skarnel-validate: the validator as a program of its own, for the plug-in
// binaries of every platform (the Windows build runs under wine).
#include <iostream>
#include <string>
#include <vector>

#include "skarnel/validate.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skarnel::validate::main(args, std::cout, std::cerr);
}
