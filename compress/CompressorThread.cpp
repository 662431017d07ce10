/*
 * Compresses one worker's share of the groups, block by block, into segments of code words. The
 * thread waits for start(), so the owner can still set blockSize after construction. Exceptions
 * derived from std::exception end the loop and reach the owner through the error flag, read after
 * join().
 */
#include "compress/CompressorThread.hpp"

#include <algorithm>
#include <exception>

namespace Tamrovex {

  CompressorThread::CompressorThread(const unsigned char *input_,
                                     size_t inputSize_, size_t startPosition,
                                     size_t workerCnt_)
    : position(startPosition),
      blockSize(131072),
      error(false),
      input(input_),
      inputSize(inputSize_),
      workerCnt(workerCnt_),
      segmentStart(0)
  {
  }

  CompressorThread::~CompressorThread()
  {
    // Joined here because run() uses members that are gone before the base destructor runs.
    join();
  }

  void CompressorThread::run()
  {
    const size_t groupSize = 131072;
    try {
      std::vector<unsigned int> codes;
      while (position < inputSize) {
        size_t b = std::min(blockSize, inputSize - position);
        compressor.compressDataBlock(codes, input, position, b, inputSize,
                                     position + b >= inputSize, true);
        if (position % groupSize == 0) {
          output.push_back(uint32_t(codes.size()));
          segmentStart = output.size() - 1;
        }
        else {
          // A later block of the same group adds to the count already stored.
          output[segmentStart] += uint32_t(codes.size());
        }
        output.insert(output.end(), codes.begin(), codes.end());
        // With blocks of 65536 and 4 workers, worker 0 visits 0, 65536, then 131072 + 393216 =
        // 524288.
        position += blockSize;
        // Skip the groups of the other workers.
        if (position % groupSize == 0)
          position += groupSize * (workerCnt - 1);
      }
    }
    catch (std::exception&) {
      error = true;
    }
  }

}  // namespace Tamrovex
