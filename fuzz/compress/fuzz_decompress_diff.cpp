// The library decoder against the reference copy of the decoder it replaced:
// for any input both give the same message, the same (partial) output and
// the same reserved capacity. An input with an even first byte gets, in
// place of that byte, the check byte that matches the rest (random bytes
// almost never pass the check otherwise); one with an odd first byte is
// decoded exactly as it is. The seeds are compressed streams of text, ROM
// code and machine code (make_diff_seeds.py), so that mutations land deep in
// long, realistic streams.

#include "fuzz/compress/DecoderDifferential.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // The library decoder reads a copy that ends at an inaccessible page;
  // the reference reads an exactly sized vector, so that the address
  // sanitizer catches a read past its end too.
  DecoderDifferential::Bytes in(data, data + size);
  if (size > 0 && (data[0] & 1) == 0)
    DecoderDifferential::setCheckByte(in);
  if (!(DecoderDifferential::libraryResult(in)
        == DecoderDifferential::referenceResult(in))) {
    std::abort();
  }
  return 0;
}
