// Decoder of the compressed stream: hand-built streams for each field, the
// failure messages, and the stream limits.

#include "compress/Decompressor.hpp"
#include "common/Exception.hpp"
#include "StreamBuilder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  typedef std::vector<unsigned char> Bytes;

  const Bytes abcStream = { 0xD3, 0x00, 0x02, 0x80, 0x61, 0x62, 0x63 };

  Bytes decode(const Bytes& in)
  {
    Bytes out;
    Tamrovex::decompressData(out, in.data(), in.size());
    return out;
  }

  // The message of the exception that decoding throws ("" for none), and the
  // bytes decoded up to it.
  std::string decodeError(const Bytes& in, Bytes *partial = nullptr)
  {
    Bytes out;
    std::string msg;
    try {
      Tamrovex::decompressData(out, in.data(), in.size());
    }
    catch (Tamrovex::Exception& e) {
      msg = e.what();
    }
    if (partial)
      *partial = out;
    return msg;
  }

  const std::string endMsg = "unexpected end of compressed data";
  const std::string badMsg = "error in compressed data";

}  // namespace

TEST(Decompressor, StoredBlockExample)
{
  EXPECT_EQ(decode(abcStream), Bytes({ 'a', 'b', 'c' }));
  // The builder makes the same bytes.
  StreamBuilder s;
  s.header(3, true, false).literal('a').literal('b').literal('c');
  EXPECT_EQ(s.finish(), abcStream);
}

TEST(Decompressor, EmptyAndNullInput)
{
  Bytes out = { 1, 2, 3 };
  Tamrovex::decompressData(out, nullptr, 5);
  EXPECT_TRUE(out.empty());
  out.push_back(1);
  Tamrovex::decompressData(out, abcStream.data(), 0);
  EXPECT_TRUE(out.empty());
}

TEST(Decompressor, CorruptedOrExtendedStreamFailsCheck)
{
  for (size_t i = 0; i < abcStream.size(); i++) {
    for (unsigned char flip : Bytes{ 0x01, 0x10, 0x80, 0xFF }) {
      Bytes s(abcStream);
      s[i] ^= flip;
      EXPECT_EQ(decodeError(s), badMsg) << "byte " << i << " xor " << int(flip);
    }
  }
  Bytes longer(abcStream);
  longer.push_back(0);
  EXPECT_EQ(decodeError(longer), badMsg);
  // With a check byte that matches, the extra byte is left unread.
  longer[0] = StreamBuilder::checkByte(longer);
  EXPECT_EQ(decodeError(longer), badMsg);
}

TEST(Decompressor, TruncatedStreamsNeedMoreData)
{
  EXPECT_EQ(decodeError(Bytes({ 0x95 })), endMsg);
  // A compressed block, cut after every byte and given a matching check byte.
  StreamBuilder s;
  s.header(3, true, true).tables(0, 0, 0, 0);
  s.bits(0, 1).literal('x');
  s.lengthSlot(4).bits(0, 2);   // length 5, offset 1
  s.bits(0x1FF, 9).bits(0, 8);  // run of 17 literals
  for (int i = 0; i < 17; i++)
    s.literal((unsigned char) ('a' + i));
  Bytes full = s.finish();
  const std::string expected = "xxxxxxabcdefghijklmnopq";
  EXPECT_EQ(decode(full), Bytes(expected.begin(), expected.end()));
  for (size_t n = 1; n < full.size(); n++) {
    Bytes cut(full.begin(), full.begin() + n);
    cut[0] = StreamBuilder::checkByte(cut);
    EXPECT_EQ(decodeError(cut), endMsg) << n << " bytes";
  }
}

TEST(Decompressor, MatchOffsetsAndLengthClasses)
{
  // Lengths 1, 2 and 3+ each read their offset through their own table,
  // with the slot number width 2, 3 and P.
  StreamBuilder s;
  s.header(6, true, true).tables(0, 1, 2, 3, 3);
  for (unsigned char c : { 'a', 'b', 'c' })
    s.bits(0, 1).literal(c);
  s.lengthSlot(0).bits(1, 2).bits(0, 1);  // L 1: slot 1 = 3 + 0 -> 'a'
  s.lengthSlot(1).bits(1, 3).bits(1, 2);  // L 2: slot 1, 5 + 1 = D 6
  Bytes partial;
  // D 6 reaches beyond the four bytes "abca" decoded so far.
  EXPECT_EQ(decodeError(s.finish(), &partial), badMsg);
  EXPECT_EQ(partial, Bytes({ 'a', 'b', 'c', 'a' }));

  StreamBuilder t;
  t.header(6, true, true).tables(0, 1, 2, 3, 3);
  for (unsigned char c : { 'a', 'b', 'c' })
    t.bits(0, 1).literal(c);
  t.lengthSlot(0).bits(1, 2).bits(0, 1);  // L 1, D 3: "a"
  t.lengthSlot(1).bits(0, 3).bits(2, 2);  // L 2, D 3: "bc"
  t.lengthSlot(2).bits(0, 3).bits(5, 3);  // L 3, D 6: "abc"
  EXPECT_EQ(decode(t.finish()),
            Bytes({ 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c' }));
}

TEST(Decompressor, OffsetAtAndBeyondOutputSize)
{
  // After "abc", offset 3 copies from the first byte; offset 4 fails.
  for (uint32_t d : { 3U, 4U }) {
    StreamBuilder s;
    s.header(4, true, true).tables(0, 0, 0, 2);
    for (unsigned char c : { 'a', 'b', 'c' })
      s.bits(0, 1).literal(c);
    s.lengthSlot(3).bits(0, 2).bits(d - 1, 2);  // L 4, slot 0 of table 3
    if (d == 3) {
      EXPECT_EQ(decode(s.finish()),
                Bytes({ 'a', 'b', 'c', 'a', 'b', 'c', 'a' }));
    }
    else {
      Bytes partial;
      EXPECT_EQ(decodeError(s.finish(), &partial), badMsg);
      EXPECT_EQ(partial, Bytes({ 'a', 'b', 'c' }));
    }
  }
}

TEST(Decompressor, OverlappingMatchRepeatsLastByte)
{
  StreamBuilder s;
  s.header(2, true, true).tables(0, 0, 0, 0);
  s.bits(0, 1).literal('z');
  s.lengthSlot(4).bits(0, 2);  // L 5, D 1
  // The bit byte 07 holding the literal flag precedes the literal 7A.
  const Bytes expected = { 0x89, 0x00, 0x01, 0xC0, 0, 0, 0,    0,    0,
                           0,    0,    0,    0,    0, 0, 0x07, 0x7A, 0xC0 };
  EXPECT_EQ(s.finish(), expected);
  EXPECT_EQ(decode(expected), Bytes(6, 'z'));
}

TEST(Decompressor, FifteenExtraBitsInEverySlot)
{
  // Slot 0 of each table then covers 1 ... 32768; slot 1 starts at 32769.
  StreamBuilder s;
  s.header(4, true, true).tables(15, 15, 15, 15, 5);
  s.bits(0, 1).literal('q').bits(0, 1).literal('r');
  s.lengthSlot(1).bits(0, 15).bits(0, 5).bits(0, 15);      // L 32769, D 1
  s.lengthSlot(0).bits(32764, 15).bits(1, 5).bits(2, 15);  // L 32765, D 32771
  Bytes out = decode(s.finish());
  ASSERT_EQ(out.size(), size_t(65536));
  EXPECT_EQ(out[0], 'q');
  EXPECT_EQ(out[32770], 'r');
  EXPECT_EQ(out[32771], 'q');
  EXPECT_EQ(out[32772], 'r');
  EXPECT_EQ(out.back(), 'r');
}

TEST(Decompressor, BlockOutputLimit)
{
  // 1 + 32768 + 32767 = 65536 bytes fit; one more symbol byte does not, and
  // nothing of it is written.
  for (bool tooMany : { false, true }) {
    StreamBuilder s;
    s.header(tooMany ? 4 : 3, true, true).tables(15, 0, 0, 0);
    s.bits(0, 1).literal('a');
    s.lengthSlot(0).bits(32767, 15).bits(0, 2);
    s.lengthSlot(0).bits(32766, 15).bits(0, 2);
    if (tooMany)
      s.bits(0, 1).literal('b');
    Bytes partial;
    EXPECT_EQ(decodeError(s.finish(), &partial), tooMany ? badMsg : "");
    EXPECT_EQ(partial, Bytes(65536, 'a'));
  }
  // The same limit applies to a literal run crossing it.
  StreamBuilder r;
  r.header(3, true, true).tables(15, 0, 0, 0);
  r.bits(0, 1).literal('a');
  r.lengthSlot(0).bits(32767, 15).bits(0, 2);
  r.lengthSlot(0).bits(32750, 15).bits(0, 2);  // 65536 - 17 + 1
  r.bits(0x1FF, 9).bits(0, 8);
  for (int i = 0; i < 17; i++)
    r.literal('c');
  Bytes partial;
  EXPECT_EQ(decodeError(r.finish(), &partial), badMsg);
  EXPECT_EQ(partial.size(), size_t(65520));
}

TEST(Decompressor, MatchesReachIntoEarlierBlocksAndBlocksChain)
{
  StreamBuilder s;
  s.header(2, false, false).literal('h').literal('i');
  s.header(1, false, true).tables(0, 0, 0, 0);
  s.lengthSlot(1).bits(1, 3);  // L 2, D 2: "hi"
  s.header(1, true, false).literal('!');
  EXPECT_EQ(decode(s.finish()), Bytes({ 'h', 'i', 'h', 'i', '!' }));
}

TEST(Decompressor, LeftOverBitsMustBeZero)
{
  // "abc" leaves six unused bits in its third bit byte.
  for (unsigned char lowBits : Bytes{ 0x01, 0x20 }) {
    Bytes s(abcStream);
    s[3] |= lowBits;
    s[0] = StreamBuilder::checkByte(s);
    Bytes partial;
    EXPECT_EQ(decodeError(s, &partial), badMsg);
    EXPECT_EQ(partial, Bytes({ 'a', 'b', 'c' }));
  }
}

TEST(Decompressor, TotalOutputLimit)
{
  // Blocks of 65536 equal bytes: 1024 of them are the 64 MiB maximum, one
  // byte more fails.
  for (bool tooMuch : { false, true }) {
    StreamBuilder s;
    s.header(1, false, false).literal('e');
    for (int i = 0; i < 1024; i++) {
      bool isLast = !tooMuch && i == 1023;
      s.header(2, isLast, true).tables(15, 0, 0, 0);
      int l = (i == 1023) ? 32767 : 32768;
      s.lengthSlot(0).bits(32767, 15).bits(0, 2);
      s.lengthSlot(0).bits(uint32_t(l - 1), 15).bits(0, 2);
    }
    if (tooMuch)
      s.header(1, true, false).literal('f');
    Bytes partial;
    std::string msg = decodeError(s.finish(), &partial);
    EXPECT_EQ(msg, tooMuch ? badMsg : "");
    EXPECT_EQ(partial.size(), size_t(67108864) + (tooMuch ? 1 : 0));
  }
}

TEST(Decompressor, CapacityCoversAWholeBlock)
{
  Bytes out;
  Tamrovex::decompressData(out, abcStream.data(), abcStream.size());
  EXPECT_EQ(out.capacity(), size_t(65536));
}

TEST(Decompressor, FaultFarFromTheInputEndKeepsTheBytesBeforeIt)
{
  // Each fault is followed by further symbols, so that the decoder meets it
  // with plenty of input still ahead; the output then ends exactly before
  // the faulty symbol. The first case is the same stream with a valid match.
  // The number of leading literals moves the faulty symbol through all bit
  // positions of its bit byte.
  enum Case {
    VALID,
    FAR_OFFSET,
    MATCH_PAST_BLOCK,
    RUN_PAST_BLOCK,
    LITERAL_PAST_BLOCK
  };
  for (int lead = 300; lead < 308; lead++)
    for (Case c : { VALID, FAR_OFFSET, MATCH_PAST_BLOCK, RUN_PAST_BLOCK,
                    LITERAL_PAST_BLOCK }) {
      SCOPED_TRACE(std::to_string(lead) + " leading literals, case "
                   + std::to_string(int(c)));
      bool fillBlock = (c == MATCH_PAST_BLOCK || c == RUN_PAST_BLOCK
                        || c == LITERAL_PAST_BLOCK);
      StreamBuilder s;
      s.header(fillBlock ? 65536 : lead + 1 + 300, true, true)
          .tables(15, 2, 3, 15, 5);
      Bytes expected;
      for (int i = 0; i < lead; i++) {
        unsigned char b = (unsigned char) (i * 7 + (i >> 3));
        s.bits(0, 1).literal(b);
        expected.push_back(b);
      }
      // Two matches of offset 300 bring the block to its 65536 bytes.
      if (fillBlock) {
        for (uint32_t len : { 32768U, 65536U - uint32_t(lead) - 32768U }) {
          s.lengthSlot(0).bits(len - 1, 15).bits(0, 5).bits(299, 15);
          for (uint32_t j = 0; j < len; j++)
            expected.push_back(expected[expected.size() - 300]);
        }
      }
      switch (c) {
      case VALID:       // L 3, D = output size
      case FAR_OFFSET:  // L 3, D = output size + 1
        s.lengthSlot(0).bits(2, 15).bits(0, 5).bits(
            uint32_t(c == VALID ? lead - 1 : lead), 15);
        if (c == VALID) {
          for (int j = 0; j < 3; j++)
            expected.push_back(expected[expected.size() - size_t(lead)]);
        }
        break;
      case MATCH_PAST_BLOCK:  // L 1, D 1
        s.lengthSlot(0).bits(0, 15).bits(0, 2).bits(0, 2);
        break;
      case RUN_PAST_BLOCK:
        s.bits(0x1FF, 9).bits(0, 8);
        for (int j = 0; j < 17; j++)
          s.literal('r');
        break;
      case LITERAL_PAST_BLOCK:
        s.bits(0, 1).literal('x');
        break;
      }
      for (int i = 0; i < 300; i++) {
        s.bits(0, 1).literal('z');
        if (c == VALID)
          expected.push_back('z');
      }
      Bytes partial;
      EXPECT_EQ(decodeError(s.finish(), &partial), c == VALID ? "" : badMsg);
      EXPECT_EQ(partial, expected);
    }
}

TEST(Decompressor, OverlappingMatchesFarFromTheInputEnd)
{
  // Every short offset with lengths up to several times the offset, in a
  // block that goes on for long enough after the match: the match repeats
  // the D bytes before it, and what follows lands right after it.
  for (uint32_t d = 1; d <= 17; d++) {
    for (uint32_t len = 1; len <= 45; len++) {
      SCOPED_TRACE("D " + std::to_string(d) + ", L " + std::to_string(len));
      StreamBuilder s;
      s.header(20 + 1 + 300, true, true).tables(15, 15, 15, 15, 2);
      Bytes expected;
      for (int i = 0; i < 20; i++) {
        unsigned char b = (unsigned char) ('A' + i);
        s.bits(0, 1).literal(b);
        expected.push_back(b);
      }
      // Slot 0 of each table: value 1 + extra bits.
      s.lengthSlot(0).bits(len - 1, 15);
      s.bits(0, len == 2 ? 3 : 2).bits(d - 1, 15);
      for (uint32_t j = 0; j < len; j++)
        expected.push_back(expected[expected.size() - d]);
      for (int i = 0; i < 300; i++) {
        unsigned char b = (unsigned char) ('a' + i % 26);
        s.bits(0, 1).literal(b);
        expected.push_back(b);
      }
      Bytes partial;
      ASSERT_EQ(decodeError(s.finish(), &partial), "");
      ASSERT_EQ(partial, expected);
    }
  }
}

TEST(Decompressor, WideCopiesNearTheWindowEndStayInsideIt)
{
  // A block that fills its 65536 bytes exactly, into a new vector, whose
  // capacity is then the block window and nothing more: a run of matches,
  // then three literals and a short match within the last 35 bytes, then
  // single literals to the end. Copies and literal stores that ran past the
  // window would write past the vector's memory (the sanitizer build
  // reports it). The leading literals move the symbols through the bit
  // positions.
  for (int lead = 1; lead <= 8; lead++)
    for (uint32_t late = 0; late < 4; late++) {
      SCOPED_TRACE(std::to_string(lead) + " leading literals, "
                   + std::to_string(late) + " bytes later");
      const uint32_t tailStart = 65536 - 35 + late;
      const uint32_t rest = 65536 - (tailStart + 3 + 5);
      // Length slot k: 32 * k + 1 + 5 extra bits; offset slot 0: 1 + 15 bits.
      StreamBuilder s;
      Bytes expected;
      std::vector<uint32_t> run;
      for (uint32_t left = tailStart - uint32_t(lead); left > 0;) {
        run.push_back(std::min(left, 256U));
        left -= run.back();
      }
      s.header(uint32_t(lead + run.size()) + 3 + 1 + rest, true, true)
          .tables(5, 0, 0, 15, 2);
      for (int i = 0; i < lead; i++) {
        s.bits(0, 1).literal((unsigned char) ('a' + i));
        expected.push_back((unsigned char) ('a' + i));
      }
      for (uint32_t len : run) {  // offset 1
        s.lengthSlot(int((len - 1) / 32)).bits((len - 1) % 32, 5).bits(0, 17);
        expected.insert(expected.end(), len, expected.back());
      }
      for (unsigned char c : { 'x', 'y', 'z' }) {
        s.bits(0, 1).literal(c);
        expected.push_back(c);
      }
      s.lengthSlot(0).bits(4, 5).bits(0, 2).bits(15, 15);  // L 5, D 16
      for (int j = 0; j < 5; j++)
        expected.push_back(expected[expected.size() - 16]);
      for (uint32_t i = 0; i < rest; i++) {
        unsigned char b = (unsigned char) (i * 13);
        s.bits(0, 1).literal(b);
        expected.push_back(b);
      }
      ASSERT_EQ(expected.size(), size_t(65536));
      EXPECT_TRUE(decode(s.finish()) == expected);
    }
}

TEST(Decompressor, LongOverlappingMatchesEndingAtTheWindowEnd)
{
  // 20 literals, then matches of short offsets that fill the block to its
  // 65536 bytes exactly, so that the last one ends at the window end, where
  // no wide copy may run past it.
  for (uint32_t d = 1; d <= 17; d++) {
    SCOPED_TRACE("D " + std::to_string(d));
    StreamBuilder s;
    s.header(20 + 2, true, true).tables(15, 15, 15, 15, 2);
    Bytes expected;
    for (int i = 0; i < 20; i++) {
      unsigned char b = (unsigned char) (i * 37 + 1);
      s.bits(0, 1).literal(b);
      expected.push_back(b);
    }
    // 32768 + 32748 bytes in length slot 0 (1 + 15 extra bits).
    for (uint32_t len : { 32768U, 65536U - 20U - 32768U }) {
      s.lengthSlot(0).bits(len - 1, 15).bits(0, 2).bits(d - 1, 15);
      for (uint32_t j = 0; j < len; j++)
        expected.push_back(expected[expected.size() - d]);
    }
    ASSERT_EQ(expected.size(), size_t(65536));
    EXPECT_TRUE(decode(s.finish()) == expected);
  }
}
