#ifndef TAMROVEX_SIGNALVIEW_SIGNALPICTURE_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALPICTURE_HPP

#include "signalview/SignalCanvas.hpp"
#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"

#include <cstdint>
#include <string>

namespace Tamrovex {

  // The colours of the picture (doc/signal-view.md shows them).
  namespace SignalColours {
    const SignalColour background{ 255, 255, 255 };
    const SignalColour lane{ 246, 246, 246 };
    const SignalColour grid{ 222, 222, 222 };
    const SignalColour text{ 32, 32, 32 };
    const SignalColour signal{ 31, 78, 156 };
    const SignalColour zeroLine{ 170, 170, 170 };
    const SignalColour level{ 32, 32, 32 };
    const SignalColour leader{ 155, 196, 226 };
    const SignalColour sync{ 242, 193, 78 };
    const SignalColour data{ 205, 205, 205 };
    const SignalColour bit0{ 76, 114, 176 };
    const SignalColour bit1{ 85, 168, 104 };
    const SignalColour outOfWindow{ 221, 132, 82 };
    const SignalColour window0{ 225, 234, 246 };
    const SignalColour window1{ 226, 242, 230 };
    const SignalColour blockCorrect{ 191, 227, 198 };
    const SignalColour failure{ 214, 39, 152 };
    const SignalColour lostTone{ 188, 160, 220 };
    const SignalColour recovered{ 0, 150, 170 };
  }  // namespace SignalColours

  // Where the parts of a picture of width x height pixels lie: the title
  // row, four lanes one above the other (signal, levels, periods, chunks)
  // between laneLeft and laneRight with their names in a gutter on the
  // left, the time axis, a note on it, and the legend. Pictures below
  // minWidth x minHeight are drawn as if they had that size (and cut off).
  struct SignalPictureLayout {
    static constexpr int minWidth = 240;
    static constexpr int minHeight = 200;
    struct Lane {
      int top;
      int height;
      int bottom() const
      {
        return top + height;
      }
    };
    int width;
    int height;
    int laneLeft;
    int laneRight;
    Lane signal;
    Lane levels;
    Lane periods;
    Lane chunks;
    int axisY;
    int noteY;
    int legendY;

    explicit SignalPictureLayout(int width, int height);
    int laneWidth() const
    {
      return laneRight - laneLeft;
    }
  };

  // A picture of a stretch of a recorded signal (SignalRecord), aligned in
  // time lane under lane:
  //  - signal: the values, for a sound file the samples after the input
  //    filter, scaled to the largest in view (a one-bit image: its levels);
  //  - levels: the one-bit levels that the decoder saw;
  //  - periods: each bit period's length against the one it was judged
  //    against (0.4 ... 2.0), over the windows of the two bits, coloured by
  //    how it was read: 0, 1, or out of its window;
  //  - chunks: leader tone, sync, data, the blocks with their CRC result,
  //    leader tone that gave no chunk, and from where a chunk failed to its
  //    end in the failure colour; a line in that colour marks the failure
  //    across all lanes. A chunk that the second reader read in its place
  //    (SignalRecord::getRescueSpans, findRecoveredChunk/Tone) is drawn
  //    from its sync to its end in the recovered colour over the failure,
  //    and the failure's line takes that colour; a stretch it read without
  //    a chunk leaves the failure as it is;
  // and a time axis in seconds of the image, the places that `tape list`
  // prints, with a note that (for a sound file) the input filter's delay is
  // taken off. Column c shows samples [sampleOfColumn(c),
  // sampleOfColumn(c + 1)).
  //
  // Over many samples a column shows the extremes of its samples (the
  // envelope, never a pick of them) and the periods' extremes per class;
  // from fewer than SignalEnvelope::baseBucketSamples samples a column on,
  // the samples themselves are drawn, read again from a sound file
  // (SignalRecord::readSamples), and periods wide enough get their bit
  // written on them. When the samples cannot be read again (the image
  // changed) the envelope is drawn and the lane says so.
  class SignalPicture {
   public:
    // The stretch is limited to the recorded signal; an empty one shows
    // one sample.
    SignalPicture(const SignalRecord& record, SignalStretch stretch, int width,
                  int height);
    const SignalPictureLayout& getLayout() const;
    const SignalStretch& getStretch() const;
    double getSamplesPerColumn() const;
    // The first sample of lane column c (0 at laneLeft); c may lie outside
    // the lanes.
    uint64_t sampleOfColumn(int64_t c) const;
    // The lane column that holds sample s (its first, when a sample spans
    // several); may lie outside the lanes.
    int64_t columnOf(uint64_t s) const;
    // Draws everything onto canvas, which should have the picture's size;
    // title goes top left. Returns false when samples to be drawn at full
    // detail could not be read again (the lane says so then).
    bool draw(SignalCanvas& canvas, const std::string& title) const;

   private:
    const SignalRecord& record;
    SignalStretch stretch;
    SignalPictureLayout layout;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALPICTURE_HPP
