#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/os/console.h"
#include "platform/os/process.h"

int main(int argc, char** argv) {
  // Bytes out as they are written, and the arguments in UTF-8 whatever the system's code page.
  vorn::os::UseBinaryStandardStreams();
  std::vector<std::string> args = vorn::os::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return vorn::cli::Run(argc, pointers.data());
}
