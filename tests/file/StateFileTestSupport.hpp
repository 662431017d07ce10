#ifndef TAMROVEX_TESTS_FILE_STATEFILETESTSUPPORT_HPP
#define TAMROVEX_TESTS_FILE_STATEFILETESTSUPPORT_HPP

// Hand-built state file pieces shared by the state file tests; built from
// the byte layout directly, independent of File's own writer.

#include "file/File.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>
#include "tests/support/TestFiles.hpp"
#include "tests/support/Failures.hpp"

namespace StateFileTestSupport {

  using TestFailures::messageOf;

  typedef std::vector<unsigned char> Bytes;

  const Bytes signature = { 0x5D, 0x12, 0xE4, 0xF4, 0xC9, 0xDA, 0xB6, 0x42,
                            0x01, 0x33, 0xDE, 0x07, 0xD2, 0x34, 0xF2, 0x22 };
  const Bytes endOfFileChunk = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x6A, 0x50, 0x08, 0x5E
  };

  inline Bytes concat(std::initializer_list<Bytes> parts)
  {
    Bytes b;
    for (const Bytes& p : parts)
      b.insert(b.end(), p.begin(), p.end());
    return b;
  }

  inline void putUInt32(Bytes& b, uint32_t n)
  {
    b.push_back((unsigned char) (n >> 24));
    b.push_back((unsigned char) (n >> 16));
    b.push_back((unsigned char) (n >> 8));
    b.push_back((unsigned char) n);
  }

  // One chunk built by hand, independent of File::addChunk.
  inline Bytes chunk(uint32_t type, const Bytes& payload)
  {
    Bytes b;
    putUInt32(b, type);
    putUInt32(b, uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    putUInt32(b, Tamrovex::File::hash_32(b.data(), b.size()));
    return b;
  }

}  // namespace StateFileTestSupport

#endif
