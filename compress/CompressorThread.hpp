#ifndef TAMROVEX_COMPRESS_COMPRESSORTHREAD_HPP
#define TAMROVEX_COMPRESS_COMPRESSORTHREAD_HPP

#include "common/Thread.hpp"
#include "compress/Compressor_M2.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tamrovex {

  // One compression worker: compresses every workerCnt-th 128 KiB group of
  // a shared, read-only input, starting at its own first group.
  class CompressorThread : public Thread {
   public:
    CompressorThread(const unsigned char *input_, size_t inputSize_,
                     size_t startPosition, size_t workerCnt_);
    virtual ~CompressorThread();
    // The worker's segments, one per group: a count word n, then n code
    // words. Read only after join().
    std::vector<uint32_t> output;
    // Next input position to compress; after join() the merger's read index
    // into 'output'.
    size_t position;
    size_t blockSize;
    bool error;

   protected:
    void run() override;

   private:
    Compressor_M2 compressor;
    const unsigned char *input;
    size_t inputSize;
    size_t workerCnt;
    size_t segmentStart;  // index of the current count word
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_COMPRESS_COMPRESSORTHREAD_HPP
