/*
 * Passes the command line to `runTamrovexTool` and returns its result as the process exit status.
 */
#include "tool/ToolCommandLine.hpp"

int main(int argc, char **argv)
{
  return Tamrovex::runTamrovexTool(argc, argv);
}
