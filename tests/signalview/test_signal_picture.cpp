// The picture of a stretch of signal, drawn without a display on small
// signals made here: a native image with a known CRC failure (marked at the
// column of its first CRC period, in every lane, also in SVG; the places
// of its file and its trouble spot), and a sound file with one spike,
// whose envelope reaches the lane's edge in the spike's column at every
// scale, from the envelope and from the samples read again; and leader
// tone that gave no chunk beside a failed chunk, each framed and marked in
// its own colour; and what the second reader decided: a worn tape's chunk
// it recovered drawn in the recovered colour from the failure on, one it
// could not recover left in the failure colour, and a chunk whose sync the
// decoder missed (its tone lost) that it added.

#include "signalview/SignalCanvas_Raster.hpp"
#include "signalview/SignalCanvas_Svg.hpp"
#include "signalview/SignalPicture.hpp"
#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"
#include "tapecodec/TapeImageReader.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/tapecodec/RecordingSupport.hpp"
#include "tests/tapeedit/editor_tapes.hpp"
#include "tests/tapecodec/TapeTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <regex>

using Tamrovex::SignalCanvas_Raster;
using Tamrovex::SignalColour;
using Tamrovex::SignalPicture;
using Tamrovex::SignalRecord;
using Tamrovex::SignalStretch;
namespace Colours = Tamrovex::SignalColours;

using TestFiles::TempDir;

namespace {

  // A file "AB" of 40 bytes whose data block has a wrong CRC; where its
  // first CRC period, and where its header's leader, begin in the levels.
  struct DamagedTape {
    std::vector<uint8_t> levels;
    size_t headerLeaderStart;
    size_t crcStart;
    size_t end;
  };

  DamagedTape damagedTape()
  {
    DamagedTape t;
    SignalBuilder s;
    s.silence(3000);
    t.headerLeaderStart = s.levels.size();
    s.leader(1600).period(16).byte(0x00).byte(0x6A).byte(0xFF);
    s.block({ 0x00, 0x02, 'A', 'B' }).chunkEnd();
    s.silence(3000).leader(1600).period(16).byte(0x00).byte(0x6A).byte(1);
    std::vector<uint8_t> data = patternBytes(40, 3);
    s.byte(40).bytes(data);
    t.crcStart = s.levels.size();
    // a CRC that cannot match: the right one with its low byte inverted
    uint16_t c = 0;
    for (uint8_t b : data)
      for (int i = 0; i < 8; i++)
        c = Tamrovex::updateTapeCRC(c, (b >> i) & 1);
    s.byte((c & 0xFF) ^ 0xFF).byte(c >> 8).chunkEnd();
    t.end = s.levels.size();
    s.silence(6000);
    t.levels = s.levels;
    return t;
  }

  std::unique_ptr<SignalRecord> load(const std::string& image,
                                     Tamrovex::TapeFiles& files,
                                     bool secondReader = false)
  {
    std::unique_ptr<SignalRecord> r(
        new SignalRecord(Tamrovex::identifyTapeImage(
            image, Tamrovex::TapeSoundOptions::filtered(0, 600.0f, 3000.0f))));
    Tamrovex::TapeImageReader reader(r->getImage());
    reader.setSecondReader(secondReader);
    EXPECT_TRUE(reader.read(nullptr, r->getReadHooks()));
    files.appendFiles(reader.takeFiles());
    return r;
  }

  // The texts of an SVG picture with the box each covers: its cells, from
  // the top of the first to the end of the last (the baseline lies 11
  // pixels into a cell).
  struct DrawnText {
    int left, top, right, bottom;
    std::string text;
  };

  std::vector<DrawnText> textsOf(const std::string& svg)
  {
    std::vector<DrawnText> v;
    std::regex element(
        "<text x=\"(-?\\d+)\" y=\"(-?\\d+)\"[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
         it != std::sregex_iterator(); ++it) {
      int x = std::stoi((*it)[1]);
      int y = std::stoi((*it)[2]) - 11;
      std::string text = (*it)[3];
      v.push_back(DrawnText{ x, y, x + Tamrovex::SignalCanvas::textWidth(text),
                             y + Tamrovex::SignalCanvas::textCellHeight,
                             text });
    }
    return v;
  }

  // The first two texts of a picture that overprint each other, as
  // "'a' over 'b'"; empty when none do.
  std::string overprinted(const std::vector<DrawnText>& texts)
  {
    for (size_t i = 0; i < texts.size(); i++) {
      for (size_t j = i + 1; j < texts.size(); j++) {
        const DrawnText& a = texts[i];
        const DrawnText& b = texts[j];
        if (a.left < b.right && b.left < a.right && a.top < b.bottom
            && b.top < a.bottom)
          return "'" + a.text + "' over '" + b.text + "'";
      }
    }
    return std::string();
  }

  size_t countTexts(const std::vector<DrawnText>& texts,
                    const std::string& text)
  {
    return size_t(
        std::count_if(texts.begin(), texts.end(),
                      [&](const DrawnText& t) { return t.text == text; }));
  }

  // Rows of the lane where nothing but a failure mark is drawn in the
  // failure colour: the levels lane's middle.
  int markRow(const Tamrovex::SignalPictureLayout& l)
  {
    return l.levels.top + l.levels.height / 2;
  }

}  // namespace

TEST(SignalPicture, AFailureIsMarkedAtItsColumnInEveryLane)
{
  TempDir dir;
  DamagedTape t = damagedTape();
  std::string image = dir / "damaged.tape";
  writeNativeImage(image, t.levels);
  Tamrovex::TapeFiles files;
  std::unique_ptr<SignalRecord> record = load(image, files);
  ASSERT_EQ(files.getFileCount(), 1);
  ASSERT_TRUE(files.getFile(0)->hasErrors);

  // The decoder's unit starts one sample after the edge that began it.
  const uint64_t failure = t.crcStart + 1U;
  std::vector<Tamrovex::SignalTrouble> troubles =
      Tamrovex::findTroubles(record->getTrace());
  ASSERT_EQ(troubles.size(), 1U);
  EXPECT_EQ(troubles[0].sample, failure);
  EXPECT_EQ(Tamrovex::chunkFailureText(
                record->getTrace(),
                record->getTrace().getChunks()[troubles[0].index]),
            "CRC mismatch");
  SignalStretch frame = Tamrovex::frameTrouble(record->getTrace(), troubles[0]);
  EXPECT_LT(frame.first, failure);
  EXPECT_GT(frame.end, failure);
  EXPECT_NEAR(double(failure - frame.first) / double(frame.end - frame.first),
              0.4, 0.01);
  // the file's stretch: its header's leader to the end of its data chunk
  SignalStretch file = Tamrovex::findFileStretch(
      record->getTrace(), record->getRescueSpans(), *files.getFile(0));
  EXPECT_EQ(
      Tamrovex::findFileChunks(record->getTrace(), *files.getFile(0)).size(),
      2U);
  // (the leader tracker takes tone in blocks of 32 half periods, 256
  // samples here, and the first may straddle the silence)
  EXPECT_GE(file.first, t.headerLeaderStart);
  EXPECT_LT(file.first, t.headerLeaderStart + 2U * 256U);
  EXPECT_NEAR(double(file.end), double(t.end), 400.0);

  // 2 samples a column, 1 a column, and 3 columns a sample: the failure's
  // column is worked out from the sample alone
  struct Case {
    uint64_t samplesPerColumn;
    uint64_t columnsPerSample;
  } cases[] = { { 2, 1 }, { 1, 1 }, { 1, 3 } };
  const int width = 600;
  const int height = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samplesPerColumn * 10 + c.columnsPerSample);
    Tamrovex::SignalPictureLayout layout(width, height);
    uint64_t lane = uint64_t(layout.laneWidth());
    uint64_t span = lane * c.samplesPerColumn / c.columnsPerSample;
    SignalStretch s;
    s.first = failure - span / 3U;
    s.end = s.first + span;
    SignalPicture picture(*record, s, width, height);
    SignalCanvas_Raster raster(width, height);
    EXPECT_TRUE(picture.draw(raster, "damaged.tape"));
    int column =
        int((failure - s.first) * c.columnsPerSample / c.samplesPerColumn);
    int x = layout.laneLeft + column;
    EXPECT_EQ(picture.columnOf(failure), column);
    for (int y : { markRow(layout), layout.signal.top + 40,
                   layout.periods.bottom() - 3, layout.chunks.top + 2 }) {
      EXPECT_EQ(raster.getPixel(x, y), Colours::failure) << "row " << y;
    }
    // left of it, nothing of that colour in the levels lane
    for (int i = layout.laneLeft; i < x; i++)
      ASSERT_FALSE(raster.getPixel(i, markRow(layout)) == Colours::failure)
          << "column " << i;
    // and in the chunks lane the chunk goes on in it up to its end
    EXPECT_EQ(raster.getPixel(x + 10, layout.chunks.top + 2), Colours::failure);
  }

  // The whole image: the same mark at its column, and the SVG of it.
  SignalStretch whole{ 0U, record->getSignalEnd() };
  SignalPicture overview(*record, whole, 1000, 400);
  SignalCanvas_Raster raster(1000, 400);
  overview.draw(raster, "all");
  const Tamrovex::SignalPictureLayout& l = overview.getLayout();
  int x = l.laneLeft + int(double(failure) * l.laneWidth() / double(whole.end));
  EXPECT_EQ(raster.getPixel(x, markRow(l)), Colours::failure);
  Tamrovex::SignalCanvas_Svg svg(1000, 400);
  overview.draw(svg, "all <&>");
  std::string doc = svg.getDocument();
  EXPECT_EQ(doc.rfind("<?xml", 0), 0U);
  EXPECT_EQ(doc.substr(doc.size() - 7), "</svg>\n");
  EXPECT_NE(doc.find("all &lt;&amp;&gt;"), std::string::npos);
  char mark[96];
  std::snprintf(mark, sizeof(mark), "<rect x=\"%d\" y=\"%d\"", x, l.signal.top);
  size_t at = doc.find(mark);
  ASSERT_NE(at, std::string::npos) << mark;
  EXPECT_NE(doc.find("fill=\"#d62798\"", at), std::string::npos);
}

TEST(SignalPicture, TheEnvelopeReachesTheExtremesAtEveryScale)
{
  TempDir dir;
  // quiet noise for 4 s at 44100 Hz, one spike 1.5 s in
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> noise(-200, 200);
  std::vector<int16_t> v(4U * 44100U);
  for (int16_t& x : v)
    x = int16_t(noise(rng));
  const size_t spikeAt = 66150;
  v[spikeAt] = 30000;
  v[spikeAt + 1U] = 30000;
  std::string wav = dir / "spike.wav";
  ASSERT_TRUE(RecordingTest::writeWav(wav, v, 44100));
  Tamrovex::TapeFiles files;
  std::unique_ptr<SignalRecord> record = load(wav, files);
  ASSERT_TRUE(record->isComplete());
  // a second load, whose samples are never read again before the file goes
  Tamrovex::TapeFiles sameFiles;
  std::unique_ptr<SignalRecord> unread = load(wav, sameFiles);
  // where the filtered spike is largest, as the load saw it
  std::vector<float> values;
  std::vector<uint8_t> levels;
  size_t n =
      record->readSamples(0, size_t(record->getSignalEnd()), values, levels);
  size_t peakAt = 0;
  for (size_t i = 0; i < n; i++) {
    if (std::fabs(values[i]) > std::fabs(values[peakAt]))
      peakAt = i;
  }
  ASSERT_GT(std::fabs(values[peakAt]), 10000.0f);
  bool isPositive = values[peakAt] > 0.0f;
  // the whole signal (envelope), 12 samples a column and half a column a
  // sample (the samples read again), with the peak somewhere inside
  const uint64_t spans[] = { 0, 12 * 500, 250 };
  for (uint64_t span : spans) {
    SCOPED_TRACE(span);
    SignalStretch s{ 0U, record->getSignalEnd() };
    if (span > 0U)
      s = SignalStretch{ peakAt - span / 3U, peakAt - span / 3U + span };
    SignalPicture picture(*record, s, 572, 300);
    const Tamrovex::SignalPictureLayout& l = picture.getLayout();
    ASSERT_EQ(l.laneWidth(), 500);
    SignalCanvas_Raster raster(572, 300);
    EXPECT_TRUE(picture.draw(raster, "spike.wav"));
    int x = l.laneLeft + int(picture.columnOf(peakAt));
    int edge = (isPositive ? l.signal.top : l.signal.bottom() - 1);
    EXPECT_EQ(raster.getPixel(x, edge), Colours::signal);
    // far from the spike the signal stays near the middle
    int quiet = l.laneLeft + (picture.columnOf(peakAt) > 250 ? 10 : 490);
    if (span == 0U) {
      for (int y = l.signal.top; y < l.signal.top + l.signal.height / 4; y++)
        ASSERT_FALSE(raster.getPixel(quiet, y) == Colours::signal) << y;
    }
  }
  // Once the file is gone, what was read again and kept is still drawn
  // from there; the record that kept nothing draws the envelope instead and
  // the lane says why.
  ASSERT_EQ(std::remove(wav.c_str()), 0);
  SignalPicture kept(*record, SignalStretch{ peakAt - 100U, peakAt + 200U },
                     572, 300);
  SignalCanvas_Raster raster(572, 300);
  EXPECT_TRUE(kept.draw(raster, "spike.wav"));
  SignalPicture elsewhere(
      *unread, SignalStretch{ peakAt - 100U, peakAt + 200U }, 572, 300);
  EXPECT_FALSE(elsewhere.draw(raster, "spike.wav"));
  const Tamrovex::SignalPictureLayout& l = elsewhere.getLayout();
  bool isSaid = false;
  for (int x = l.laneLeft; x < l.laneLeft + 60 && !isSaid; x++)
    for (int y = l.signal.top; y < l.signal.top + 16 && !isSaid; y++)
      isSaid = (raster.getPixel(x, y) == Colours::failure);
  EXPECT_TRUE(isSaid) << "no note in the signal lane";
}

TEST(SignalPicture, EachTroubleSpotIsFramedAndMarkedInItsColour)
{
  // Leader tone that gives no chunk, then a file "AB" whose data block
  // has a wrong CRC, and enough signal after it for the tone to count.
  SignalBuilder s;
  s.silence(3000).leader(1500).silence(12000);
  s.headerChunk("AB");
  s.chunkStart(1).block(patternBytes(100, 5), 0x0101).chunkEnd();
  s.silence(30000);
  TempDir dir;
  std::string image = dir / "troubles.tape";
  writeNativeImage(image, s.levels);
  Tamrovex::TapeFiles files;
  std::unique_ptr<SignalRecord> record = load(image, files);
  std::vector<Tamrovex::SignalTrouble> troubles =
      Tamrovex::findTroubles(record->getTrace());
  using Kind = Tamrovex::SignalTrouble::Kind;
  struct Expected {
    Kind kind;
    SignalColour colour;
    SignalColour other;
  } expected[] = { { Kind::lostTone, Colours::lostTone, Colours::failure },
                   { Kind::chunkFailed, Colours::failure, Colours::lostTone } };
  ASSERT_EQ(troubles.size(), 2U);
  for (size_t i = 0; i < 2U; i++) {
    SCOPED_TRACE(i);
    const Tamrovex::SignalTrouble& t = troubles[i];
    ASSERT_EQ(t.kind, expected[i].kind);
    SignalStretch frame = Tamrovex::frameTrouble(record->getTrace(), t);
    SignalPicture picture(*record, frame, 700, 300);
    SignalCanvas_Raster raster(700, 300);
    picture.draw(raster, "troubles.tape");
    const Tamrovex::SignalPictureLayout& l = picture.getLayout();
    int64_t column = picture.columnOf(t.sample);
    ASSERT_GE(column, 0);
    ASSERT_LT(column, l.laneWidth());
    int x = l.laneLeft + int(column);
    EXPECT_EQ(raster.getPixel(x, markRow(l)), expected[i].colour);
    // the other kind's colour is nowhere in the levels lane
    for (int c = l.laneLeft; c < l.laneRight; c++)
      ASSERT_FALSE(raster.getPixel(c, markRow(l)) == expected[i].other)
          << "column " << c;
  }
  // the tone lies before the failed chunk
  EXPECT_LT(troubles[0].sample, troubles[1].sample);
}

TEST(SignalPicture, WhatTheSecondReaderRecoveredIsDrawnInItsColour)
{
  TempDir dir;
  std::string worn = dir / "worn.tape";
  EditorTest::writeWornTape(worn, dir.path());
  std::string damaged = dir / "damaged.tape";
  writeNativeImage(damaged, damagedTape().levels);
  // the worn tape's wow defeats the standard decoder and not the second
  // reader; no reading of the damaged tape's block matches its CRC
  struct Case {
    const char *image;
    bool secondReader;
    bool isRecovered;
    SignalColour mark;
  } cases[] = { { "worn.tape", false, false, Colours::failure },
                { "worn.tape", true, true, Colours::recovered },
                { "damaged.tape", true, false, Colours::failure } };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + (c.secondReader ? " second" : ""));
    Tamrovex::TapeFiles files;
    std::unique_ptr<SignalRecord> record =
        load(dir / c.image, files, c.secondReader);
    const Tamrovex::TapeDecoderTrace& trace = record->getTrace();
    const std::vector<Tamrovex::TapeRescueSpan>& spans =
        record->getRescueSpans();
    EXPECT_EQ(spans.empty(), !c.secondReader);
    std::vector<Tamrovex::SignalTrouble> troubles =
        Tamrovex::findTroubles(trace, spans);
    ASSERT_FALSE(troubles.empty());
    const Tamrovex::SignalTrouble& t = troubles.front();
    ASSERT_EQ(t.kind, Tamrovex::SignalTrouble::Kind::chunkFailed);
    EXPECT_EQ(t.isRecovered, c.isRecovered);
    EXPECT_EQ(files.getFile(0)->hasErrors, !c.isRecovered);
    const Tamrovex::TapeTraceChunk& chunk = trace.getChunks()[t.index];
    const Tamrovex::TapeRescueSpan *span = nullptr;
    for (const Tamrovex::TapeRescueSpan& r : spans) {
      if (Tamrovex::findRecoveredChunk(trace, r) == t.index)
        span = &r;
    }
    ASSERT_EQ(span != nullptr, c.isRecovered);
    if (span) {
      // the chunk read again ends past the failure, its sync where the
      // decoder's was within a period
      EXPECT_GT(span->chunkEndSample, t.sample);
      EXPECT_NEAR(double(span->syncSample), double(chunk.syncEnd),
                  chunk.referencePeriod);
    }

    SignalStretch frame = Tamrovex::frameTrouble(trace, t);
    SignalPicture picture(*record, frame, 800, 300);
    SignalCanvas_Raster raster(800, 300);
    picture.draw(raster, c.image);
    const Tamrovex::SignalPictureLayout& l = picture.getLayout();
    int x = l.laneLeft + int(picture.columnOf(t.sample));
    ASSERT_GT(x, l.laneLeft + 10);
    ASSERT_LT(x, l.laneRight - 10);
    int upper = l.chunks.top + 2;
    int lower = l.chunks.bottom() - 2;
    EXPECT_EQ(raster.getPixel(x, markRow(l)), c.mark);
    // the chunk's data before the failure as the decoder read it; after
    // it, in the upper half, the failure or what replaced it
    EXPECT_EQ(raster.getPixel(x - 5, upper), Colours::data);
    EXPECT_EQ(raster.getPixel(x + 5, upper), c.mark);
    // the lower half: the recovered chunk from its sync on, or the
    // decoder's failed block
    SignalColour below =
        (c.isRecovered ? Colours::recovered : Colours::failure);
    EXPECT_EQ(raster.getPixel(x + 5, lower), below);
    // with the standard decoder alone, the recovered colour is nowhere in
    // the chunks lane
    if (c.secondReader)
      continue;
    for (int col = l.laneLeft; col < l.laneRight; col++)
      ASSERT_FALSE(raster.getPixel(col, upper) == Colours::recovered);
  }
}

TEST(SignalPicture, AChunkTheSecondReaderAddedAfterLostToneIsDrawnFromItsSync)
{
  // a sync of 12 samples high and 4 low: the decoder hears the tone and no
  // sync, the second reader reads the chunk after it
  SignalBuilder s;
  s.silence(3000).leader(1600).half(12, 1).half(4, 0);
  size_t sync = s.levels.size();
  s.byte(0x00).byte(0x6A).byte(1).block(patternBytes(100, 5)).chunkEnd();
  s.silence(30000);
  TempDir dir;
  std::string image = dir / "lost.tape";
  writeNativeImage(image, s.levels);
  for (bool second : { false, true }) {
    SCOPED_TRACE(second);
    Tamrovex::TapeFiles files;
    std::unique_ptr<SignalRecord> record = load(image, files, second);
    const Tamrovex::TapeDecoderTrace& trace = record->getTrace();
    ASSERT_TRUE(trace.getChunks().empty());
    std::vector<Tamrovex::SignalTrouble> troubles =
        Tamrovex::findTroubles(trace, record->getRescueSpans());
    ASSERT_EQ(troubles.size(), 1U);
    ASSERT_EQ(troubles[0].kind, Tamrovex::SignalTrouble::Kind::lostTone);
    EXPECT_EQ(troubles[0].isRecovered, second);
    EXPECT_EQ(files.getFileCount(), second ? 1 : 0);

    SignalStretch frame{ sync - 800U, sync + 1200U };
    SignalPicture picture(*record, frame, 700, 300);
    SignalCanvas_Raster raster(700, 300);
    picture.draw(raster, "lost.tape");
    const Tamrovex::SignalPictureLayout& l = picture.getLayout();
    int x = l.laneLeft + int(picture.columnOf(troubles[0].sample));
    EXPECT_EQ(raster.getPixel(x, markRow(l)),
              second ? Colours::recovered : Colours::lostTone);
    // the chunk's bytes come one sample after the sync's last: recovered
    // from there on in both halves, nothing before the tone's end
    int after = l.laneLeft + int(picture.columnOf(sync + 40U));
    SignalColour chunk = (second ? Colours::recovered : Colours::lane);
    EXPECT_EQ(raster.getPixel(after, l.chunks.top + 2), chunk);
    EXPECT_EQ(raster.getPixel(after, l.chunks.bottom() - 2), chunk);
    EXPECT_EQ(raster.getPixel(x - 20, l.chunks.top + 2), Colours::lostTone);
  }
}

TEST(SignalPicture, AFileIsFramedOnTheChunksTheSecondReaderReadForIt)
{
  TempDir dir;
  // the worn tape: its data chunk, failed at its start, read again to its
  // end; a data chunk whose sync the decoder missed, added after the tone
  std::string worn = dir / "worn.tape";
  EditorTest::writeWornTape(worn, dir.path());
  SignalBuilder s;
  s.silence(3000).leader(1600).half(12, 1).half(4, 0);
  s.byte(0x00).byte(0x6A).byte(1).block(patternBytes(100, 5)).chunkEnd();
  s.silence(30000);
  std::string lost = dir / "lost.tape";
  writeNativeImage(lost, s.levels);
  for (const std::string& image : { worn, lost }) {
    SCOPED_TRACE(image);
    Tamrovex::TapeFiles files;
    std::unique_ptr<SignalRecord> record = load(image, files, true);
    ASSERT_EQ(files.getFileCount(), 1);
    const Tamrovex::TapeFile& f = *files.getFile(0);
    ASSERT_TRUE(f.isRecovered);
    const Tamrovex::TapeDecoderTrace& trace = record->getTrace();
    const std::vector<Tamrovex::TapeRescueSpan>& spans =
        record->getRescueSpans();
    ASSERT_EQ(spans.size(), 1U);
    ASSERT_TRUE(spans[0].isAccepted);
    // from the tone before its first chunk to the end of what was read
    uint64_t first =
        (trace.getChunks().empty() ? trace.getLostLeaders().at(0).startSample
                                   : trace.getChunks()[0].leader.startSample);
    SignalStretch stretch = Tamrovex::findFileStretch(trace, spans, f);
    EXPECT_EQ(stretch.first, first);
    EXPECT_EQ(stretch.end, spans[0].chunkEndSample);
    // without the second reader's spans only the decoder's chunks count
    SignalStretch decoded = Tamrovex::findFileStretch(trace, {}, f);
    EXPECT_LT(decoded.end, spans[0].chunkEndSample);
  }
}

TEST(SignalPicture, AChunkTooShortToEndItsToneStandsForThatTone)
{
  // A chunk without blocks, right after leader tone: a noisy recording's
  // tone can run on past its sync, and the chunk read there still stands
  // for that tone.
  SignalBuilder s;
  s.silence(3000).leader(1600).silence(30000);
  TempDir dir;
  std::string image = dir / "tone.tape";
  writeNativeImage(image, s.levels);
  Tamrovex::TapeFiles files;
  std::unique_ptr<SignalRecord> record = load(image, files);
  const Tamrovex::TapeDecoderTrace& trace = record->getTrace();
  ASSERT_EQ(trace.getLostLeaders().size(), 1U);
  const Tamrovex::TapeTraceLeader& tone = trace.getLostLeaders()[0];
  const uint64_t toneEnd = tone.endSample;
  Tamrovex::TapeRescueSpan span;
  span.firstSample = toneEnd - 2000U;
  span.endSample = toneEnd + 20000U;
  span.isAccepted = true;
  const struct {
    const char *what;
    uint64_t sync;
    uint64_t chunkEnd;
    bool standsForTone;
  } cases[] = {
    { "sync after the tone", toneEnd + 10U, toneEnd + 300U, true },
    { "sync inside the tone", toneEnd - 200U, toneEnd - 20U, true },
    { "sync before the tone", tone.startSample - 10U, toneEnd - 20U, false },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    span.syncSample = c.sync;
    span.chunkEndSample = c.chunkEnd;
    if (c.sync < span.firstSample)
      span.firstSample = c.sync - 100U;
    EXPECT_EQ(Tamrovex::findRecoveredTone(trace, span) == 0U, c.standsForTone);
    std::vector<Tamrovex::SignalTrouble> troubles =
        Tamrovex::findTroubles(trace, { span });
    ASSERT_EQ(troubles.size(), 1U);
    EXPECT_EQ(troubles[0].isRecovered, c.standsForTone);
  }
}

TEST(SignalPicture, LabelsNeverOverprintAndThoseThatDoNotFitAreLeftOut)
{
  // 25 stretches of leader tone that give no chunk, half a second apart,
  // then a file whose data block fails its CRC; and the worn tape, whose
  // chunk the second reader read again, with its blocks
  SignalBuilder s;
  const size_t tones = 25;
  for (size_t i = 0; i < tones; i++)
    s.silence(12000).leader(1500);
  s.silence(12000).headerChunk("AB");
  s.chunkStart(1).block(patternBytes(100, 5), 0x0101).chunkEnd();
  s.silence(30000);
  TempDir dir;
  std::string crowded = dir / "crowded.tape";
  writeNativeImage(crowded, s.levels);
  std::string worn = dir / "worn.tape";
  EditorTest::writeWornTape(worn, dir.path());
  for (const std::string& image : { crowded, worn }) {
    Tamrovex::TapeFiles files;
    std::unique_ptr<SignalRecord> record = load(image, files, true);
    const Tamrovex::TapeDecoderTrace& trace = record->getTrace();
    ASSERT_EQ(trace.getLostLeaders().size(), image == crowded ? tones : 0U);
    std::vector<Tamrovex::TapeRescueSpan>& spans =
        *record->getReadHooks()->rescueSpans;
    for (Tamrovex::TapeRescueSpan& span : spans) {
      // eight blocks over the chunk read, each from another strategy
      uint64_t n = span.chunkEndSample - span.syncSample;
      for (uint64_t k = 0; k < 8U && span.isAccepted; k++)
        span.blocks.push_back({ span.syncSample + k * n / 8U,
                                span.syncSample + (k + 1U) * n / 8U,
                                int(k % 6U) });
    }
    uint64_t end = record->getSignalEnd();
    const SignalStretch stretches[] = { { 0U, end },
                                        { end / 3U, end / 2U },
                                        { end / 3U, end / 3U + 4000U } };
    for (const SignalStretch& stretch : stretches) {
      for (int width : { 240, 600, 1200, 3000 }) {
        SCOPED_TRACE(image + " " + std::to_string(stretch.first) + " "
                     + std::to_string(width));
        SignalPicture picture(*record, stretch, width, 300);
        Tamrovex::SignalCanvas_Svg svg(width, 300);
        picture.draw(svg, "labels");
        std::vector<DrawnText> texts = textsOf(svg.getDocument());
        ASSERT_GT(texts.size(), 5U);
        EXPECT_EQ(overprinted(texts), "");
        const Tamrovex::SignalPictureLayout& l = picture.getLayout();
        // what is written in the lanes keeps within them, beside the
        // gutter's lane names
        for (const DrawnText& t : texts) {
          bool isInLanes =
              (t.top >= l.signal.top && t.bottom <= l.chunks.bottom());
          bool isInGutter = (t.right <= l.laneLeft);
          if (isInLanes && !isInGutter) {
            EXPECT_GE(t.left, l.laneLeft) << t.text;
            EXPECT_LE(t.right, l.laneRight) << t.text;
          }
        }
      }
    }
    if (image != crowded)
      continue;
    // Zoomed out, only some of the crowded marks find room for their
    // label; each still has its line.
    SignalPicture overview(*record, stretches[0], 600, 300);
    Tamrovex::SignalCanvas_Svg svg(600, 300);
    overview.draw(svg, "labels");
    std::vector<DrawnText> texts = textsOf(svg.getDocument());
    size_t shown = countTexts(texts, "leader tone gave no chunk");
    EXPECT_GT(shown, 0U);
    EXPECT_LT(shown, tones);
    SignalCanvas_Raster raster(600, 300);
    overview.draw(raster, "labels");
    const Tamrovex::SignalPictureLayout& l = overview.getLayout();
    for (const Tamrovex::TapeTraceLeader& tone : trace.getLostLeaders()) {
      int x = l.laneLeft + int(overview.columnOf(tone.endSample));
      EXPECT_EQ(raster.getPixel(x, markRow(l)), Colours::lostTone);
    }
  }
}

TEST(SignalPicture, ARecoveredChunkShowsEachBlockAndTheStrategyItCameFrom)
{
  TempDir dir;
  std::string worn = dir / "worn.tape";
  EditorTest::writeWornTape(worn, dir.path());
  Tamrovex::TapeFiles files;
  std::unique_ptr<SignalRecord> record = load(worn, files, true);
  std::vector<Tamrovex::TapeRescueSpan>& spans =
      *record->getReadHooks()->rescueSpans;
  ASSERT_EQ(spans.size(), 1U);
  Tamrovex::TapeRescueSpan& span = spans[0];
  ASSERT_TRUE(span.isAccepted);
  // the worn file's 2000 bytes are eight blocks; strategies as numbered
  // from 0 (the picture numbers them from 1, as doc/tape-signal.md does)
  const int strategies[8] = { 0, 0, 1, 4, 0, 5, 2, 3 };
  const uint64_t n = span.chunkEndSample - span.syncSample;
  auto blockStart = [&](int k) {
    return span.syncSample + uint64_t(k) * n / 8U;
  };
  const SignalStretch chunk{ span.syncSample - 2000U,
                             span.chunkEndSample + 2000U };
  for (bool withBlocks : { false, true }) {
    SCOPED_TRACE(withBlocks);
    span.blocks.clear();
    for (int k = 0; withBlocks && k < 8; k++)
      span.blocks.push_back(
          { blockStart(k), blockStart(k + 1) - 9U, strategies[k] });
    // wide: each block's number and strategy; narrow: the strategy alone
    const struct {
      int width;
      std::string (*text)(int block, int strategy);
    } sizes[] = {
      { 1200,
        [](int b, int st) {
          return "block " + std::to_string(b) + ": strategy "
                 + std::to_string(st);
        } },
      { 300, [](int, int st) { return "s" + std::to_string(st); } },
    };
    for (const auto& size : sizes) {
      SCOPED_TRACE(size.width);
      SignalPicture picture(*record, chunk, size.width, 300);
      Tamrovex::SignalCanvas_Svg svg(size.width, 300);
      picture.draw(svg, "worn.tape");
      std::vector<DrawnText> texts = textsOf(svg.getDocument());
      SignalCanvas_Raster raster(size.width, 300);
      picture.draw(raster, "worn.tape");
      const Tamrovex::SignalPictureLayout& l = picture.getLayout();
      int low = l.chunks.bottom() - 2;
      for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        int x = l.laneLeft + int(picture.columnOf(blockStart(k)));
        int next = l.laneLeft + int(picture.columnOf(blockStart(k + 1)));
        // a tick at the block's start; the recovered colour inside it
        EXPECT_EQ(raster.getPixel(x, low) == Colours::recovered, !withBlocks);
        EXPECT_EQ(raster.getPixel(x + 3, low), Colours::recovered);
        std::string text = size.text(k + 1, strategies[k] + 1);
        // within its block, in the lower half of the chunks lane
        bool isWithin =
            std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) {
              return t.text == text && t.left >= x && t.right <= next
                     && t.top > l.chunks.top + l.chunks.height / 2;
            });
        EXPECT_EQ(isWithin, withBlocks) << text;
      }
      EXPECT_EQ(overprinted(texts), "");
    }
  }
}
