// The compressor's output against its frozen reference on small inputs of
// many kinds: constant bytes, all byte values, odd lengths around the
// literal-run and block limits, text, repetitive and random data, and
// inputs whose long matches reach back further than the offset limits.
// Whole blocks and groups are in slow_test_reference_compressor.cpp.

#include "ReferenceCheck.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using ReferenceCheck::Bytes;
using namespace TestData;

TEST(ReferenceCompressor, SmallInputsOfManyKinds)
{
  typedef Bytes (*Generator)(size_t, uint32_t);
  const struct {
    const char *name;
    Generator make;
  } kinds[] = {
    { "zeros", [](size_t n, uint32_t) { return Bytes(n, 0); } },
    { "0xFF", [](size_t n, uint32_t) { return Bytes(n, 0xFF); } },
    { "byte values",
      [](size_t n, uint32_t) {
        Bytes v(n);
        for (size_t i = 0; i < n; i++)
          v[i] = (unsigned char) (i * 7 + i / 256);
        return v;
      } },
    { "random", randomBytes },
    { "text", textBytes },
    { "repetitive", repetitiveBytes },
    { "runs", runBytes },
    { "far repeats",
      [](size_t n, uint32_t seed) { return farRepeats(n, 300, 5000, seed); } },
  };
  for (size_t n : { size_t(1), size_t(2), size_t(3), size_t(16), size_t(17),
                    size_t(273), size_t(1001), size_t(4097), size_t(20011) }) {
    for (const auto& kind : kinds) {
      ReferenceCheck::expectSameAsReference(kind.make(n, uint32_t(n) * 3 + 1),
                                            std::string(kind.name) + " "
                                                + std::to_string(n));
    }
  }
}
