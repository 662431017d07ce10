// Compression driver: splits the input into 128 KiB groups for the worker
// threads and packs their code words into the stream described in
// doc/compressed-stream.md.

#include "compress/Compressor.hpp"
#include "compress/CompressorThread.hpp"
#include "common/Exception.hpp"

#include <cstdint>

namespace {

  const size_t groupSize = 131072;

  // Merges code words into the interleaved sequence of bit bytes and
  // literal bytes.
  class StreamPacker {
   public:
    StreamPacker(std::vector<unsigned char>& out_)
      : out(out_),
        shiftRegister(1),
        reservedIndex(noIndex)
    {
      out.push_back(0);  // the place of the check byte
    }
    void addWords(const uint32_t *w, size_t n)
    {
      for (size_t i = 0; i < n; i++) {
        uint32_t word = w[i];
        unsigned int nBits = (word >> 24) & 0x7F;
        if (!(word & 0x80000000U)) {
          for (unsigned int j = nBits; j-- > 0;) {
            shiftRegister = (shiftRegister << 1) | ((word >> j) & 1U);
            if (shiftRegister >= 0x100)
              storeBitByte_();
          }
        }
        else {
          // The reader fetches the partly filled bit byte before these
          // literal bytes, so it keeps its place ahead of them.
          if (shiftRegister != 1 && reservedIndex == noIndex) {
            out.push_back(0);
            reservedIndex = out.size() - 1;
          }
          for (unsigned int j = nBits / 8; j-- > 0;)
            out.push_back((unsigned char) ((word >> (j * 8)) & 0xFF));
        }
      }
    }
    void finish()
    {
      if (shiftRegister != 1) {
        while (shiftRegister < 0x100)
          shiftRegister <<= 1;
        storeBitByte_();
      }
      unsigned int a = 0xFF;
      for (size_t i = out.size(); i-- > 1;) {
        a = (a ^ out[i]) & 0xFF;
        a = (((a << 1) | (a >> 7)) - 0x54) & 0xFF;
      }
      out[0] = (unsigned char) (a ^ 0x6A);
    }

   private:
    static const size_t noIndex = size_t(-1);
    void storeBitByte_()
    {
      unsigned char b = (unsigned char) (shiftRegister & 0xFF);
      if (reservedIndex != noIndex) {
        out[reservedIndex] = b;
        reservedIndex = noIndex;
      }
      else {
        out.push_back(b);
      }
      shiftRegister = 1;
    }
    std::vector<unsigned char>& out;
    // Bits collected so far below a single 1 marker bit; 1 is empty.
    unsigned int shiftRegister;
    size_t reservedIndex;
  };

}  // namespace

namespace Tamrovex {

  void compressData(std::vector<unsigned char>& out, const unsigned char *in,
                    size_t n)
  {
    compressData(out, in, n, 4);
  }

  void compressData(std::vector<unsigned char>& out, const unsigned char *in,
                    size_t n, size_t maxWorkers)
  {
    out.clear();
    if (!in || n == 0)
      return;
    size_t workerCnt =
        (n <= groupSize
             ? 1
             : (n <= 2 * groupSize ? 2 : (n <= 3 * groupSize ? 3 : 4)));
    if (maxWorkers < 1)
      maxWorkers = 1;
    if (workerCnt > maxWorkers)
      workerCnt = maxWorkers;
    std::vector<CompressorThread *> workers(workerCnt, nullptr);
    try {
      for (size_t k = 0; k < workerCnt; k++) {
        workers[k] = new CompressorThread(in, n, k * groupSize, workerCnt);
        workers[k]->blockSize = 65536;
      }
      for (size_t k = 0; k < workerCnt; k++)
        workers[k]->start();
      for (size_t k = 0; k < workerCnt; k++) {
        workers[k]->join();
        workers[k]->position = 0;
      }
      // Group g was compressed by worker g mod workerCnt, so visiting the
      // workers in turn takes the groups in input order.
      StreamPacker packer(out);
      for (size_t k = 0; workers[k]; k = (k + 1) % workerCnt) {
        CompressorThread& t = *(workers[k]);
        if (t.error)
          throw Exception("error compressing data");
        if (t.position < t.output.size()) {
          size_t cnt = t.output[t.position];
          packer.addWords(t.output.data() + t.position + 1, cnt);
          t.position += cnt + 1;
        }
        else {
          delete workers[k];
          workers[k] = nullptr;
        }
      }
      packer.finish();
    }
    catch (...) {
      for (size_t k = 0; k < workerCnt; k++)
        delete workers[k];
      out.clear();
      throw;
    }
  }

}  // namespace Tamrovex
