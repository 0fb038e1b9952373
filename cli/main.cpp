#include "cli/app.h"

int main(int argc, char** argv) {
  return vorn::cli::Run(argc, argv);
}
