#include "installer/window/InstallerDriver.hpp"

// config-installer [-f] [-c] [--help] [--version] [--] [directory]
int main(int argc, char **argv)
{
  return Tamrovex::runConfigInstaller(argc, argv);
}
