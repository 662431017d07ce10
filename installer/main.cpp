#include "installer/InstallerDriver.hpp"

// config-installer [-f] [-c] [--] [directory]
int main(int argc, char **argv)
{
  return Tamrovex::runConfigInstaller(argc, argv);
}
