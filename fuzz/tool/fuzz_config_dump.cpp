// Configuration chunk payloads printed as text lines by tamrovex-tool's
// state dump: any bytes give the lines or one of the reader's exceptions.

#include "common/Exception.hpp"
#include "tool/ToolState.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static std::FILE *sink = std::fopen("/dev/null", "wb");
  std::vector<unsigned char> payload(data, data + size);
  try {
    Tamrovex::toolPrintConfigurationChunk(payload, sink ? sink : stderr);
  }
  catch (Tamrovex::Exception&) {
  }
  return 0;
}
