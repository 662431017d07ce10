// The picture of a stretch of tape signal: its layout, and the lanes drawn
// column by column.

#include "signalview/SignalPicture.hpp"

#include "signalview/SignalLabels.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace Tamrovex {

  namespace {

    // Columns left of the lanes, kept for the lane names, the peak value and the bit digits that
    // drawGutter_ writes.
    const int gutterWidth = 64;
    const int rightMargin = 8;
    const int titleRows = 18;
    // The axis with its labels, the note and the legend.
    const int bottomRows = 52;
    const int laneGap = 4;
    // The periods lane shows ratios to the reference from ratioLow up to
    // ratioHigh, over the windows of the two bits.
    const double ratioLow = 0.4;
    const double ratioHigh = 2.0;
    // The two windows do not meet: a ratio between 0.95 and 1.05 lies in neither shaded band.
    // These four values only place the shading; a period's colour comes from the class in the
    // trace.
    const double bit1MinRatio = 0.6;
    const double bit1MaxRatio = 0.95;
    const double bit0MinRatio = 1.05;
    const double bit0MaxRatio = 1.6;
    // The signal lane is never scaled up beyond this peak (of 32768), so
    // that digital silence does not fill it.
    const float minimumPeak = 16.0f;
    // Ticks of the time axis at least this far apart.
    const int minTickSpacing = 90;
    // A period this many columns wide or more is drawn as a bar of its
    // own; from periodLabelColumns on it carries its bit.
    const int periodBarColumns = 3;
    // A digit is 6 pixels wide, so 9 columns leave it a little room from the digits of the
    // neighbouring periods.
    const int periodLabelColumns = 9;
    const SignalColour tickColour{ 90, 90, 90 };
    // The order in which labels take their places (SignalLabels): what the
    // signal lane says of its samples, the marks of the trouble spots (those
    // left as failures before those the second reader recovered), what the
    // second reader read, the chunks, then the blocks.
    const int laneNoteRank = 0;
    const int failureMarkRank = 1;
    const int recoveredMarkRank = 2;
    const int recoveredRank = 3;
    const int chunkRank = 4;
    const int blockRank = 5;

    // Products of a sample count and a lane width or column number can exceed 64 bits, so they are
    // formed in 128 bits and narrowed after the division.
    typedef unsigned __int128 Wide;

    // The format must take exactly one double; a result longer than 63 characters is cut off.
    std::string formatted(const char *format, double v)
    {
      char buf[64];
      std::snprintf(buf, sizeof(buf), format, v);
      return buf;
    }

  }  // namespace

  SignalPictureLayout::SignalPictureLayout(int w, int h)
    : width(std::max(w, int(minWidth))),
      height(std::max(h, int(minHeight))),
      laneLeft(gutterWidth),
      laneRight(width - rightMargin)
  {
    // The rows left for the four lanes once the title, the bottom rows and the three gaps between
    // lanes are taken off. A height of 400 leaves 400 - 18 - 52 - 12 = 318.
    int space = height - titleRows - bottomRows - 3 * laneGap;
    // With 318 rows the integer divisions give 127 to the signal, 38 to the levels and 89 to the
    // periods. The chunks lane gets the remaining 64, so no row is lost to rounding.
    int s = space * 40 / 100;
    // The levels lane keeps at least 14 rows; in a low picture the extra rows come out of the
    // chunks lane.
    int l = std::max(14, space * 12 / 100);
    int p = space * 28 / 100;
    signal = Lane{ titleRows, s };
    // Each lane hangs on the bottom of the one above, so the lanes have to be set in this order.
    levels = Lane{ signal.bottom() + laneGap, l };
    periods = Lane{ levels.bottom() + laneGap, p };
    chunks = Lane{ periods.bottom() + laneGap, space - s - l - p };
    axisY = chunks.bottom() + 2;
    noteY = axisY + 19;
    legendY = noteY + 15;
  }

  // ------------------------------------------------------- the picture

  SignalPicture::SignalPicture(const SignalRecord& record_,
                               SignalStretch stretch_, int width, int height)
    : record(record_),
      stretch(stretch_),
      layout(width, height)
  {
    // The stretch is limited to the samples that the level runs hold, which is the count all the
    // lanes are drawn against.
    uint64_t n = record.getLevelRuns().getSampleCount();
    if (stretch.end > n)
      stretch.end = n;
    // An empty or reversed stretch becomes one sample, because the column conversions divide by
    // its length. With 100 samples, 50 ... 20 becomes 50 ... 51 and 200 ... 300 becomes 99 ...
    // 100. A record without samples gives 0 ... 1.
    if (stretch.first >= stretch.end) {
      stretch.first =
          (stretch.first < n ? stretch.first : (n > 0U ? n - 1U : 0U));
      stretch.end = stretch.first + 1U;
    }
  }

  const SignalPictureLayout& SignalPicture::getLayout() const
  {
    return layout;
  }

  const SignalStretch& SignalPicture::getStretch() const
  {
    return stretch;
  }

  // Not rounded, and below 1 when a sample is wider than a column; the lanes choose their way of
  // drawing by this value.
  double SignalPicture::getSamplesPerColumn() const
  {
    return double(stretch.end - stretch.first) / double(layout.laneWidth());
  }

  // The first sample of a column, rounded down. With 1000 samples on 400 columns, columns 0 ... 4
  // start at samples 0, 2, 5, 7 and 10 of the stretch. The column past the last gives stretch.end,
  // so column c covers the samples from here up to the result for c + 1.
  uint64_t SignalPicture::sampleOfColumn(int64_t c) const
  {
    uint64_t n = stretch.end - stretch.first;
    uint64_t w = uint64_t(layout.laneWidth());
    if (c >= 0)
      return stretch.first + uint64_t(Wide(uint64_t(c)) * n / w);
    // Left of the lanes the distance is rounded up, which keeps the rounding downwards across
    // column 0: in the same example column -1 starts 3 samples before the stretch. The result
    // stops at sample 0.
    uint64_t back = uint64_t((Wide(uint64_t(-c)) * n + w - 1U) / w);
    return (back < stretch.first ? stretch.first - back : 0U);
  }

  int64_t SignalPicture::columnOf(uint64_t s) const
  {
    uint64_t n = stretch.end - stretch.first;
    uint64_t w = uint64_t(layout.laneWidth());
    // Rounding the distance up makes the result at least one column negative, so callers can tell
    // by the sign alone that the sample lies before the stretch.
    if (s < stretch.first)
      return -int64_t((Wide(stretch.first - s) * w + n - 1U) / n);
    Wide d = Wide(s - stretch.first);
    // The first column whose first sample is s, or else the column whose
    // samples take s in.
    Wide first = (d * w + n - 1U) / n;
    // With 1000 samples on 400 columns, sample 7 gives first = 3 and holding = 3, while sample 8
    // gives 4 and 3: it starts no column and belongs to column 3. With 100 samples on 400 columns,
    // sample 10 fills columns 40 ... 43; first is 40, holding is 43, and the smaller one is its
    // left edge.
    Wide holding = ((d + 1U) * w - 1U) / n;
    Wide c = (first < holding ? first : holding);
    // A sample far past the stretch may give a column beyond 64 bits, so the result stops at
    // INT64_MAX instead of wrapping to a negative column.
    return (c > Wide(INT64_MAX) ? INT64_MAX : int64_t(c));
  }

  // --------------------------------------------------------- the drawer

  namespace {

    // Draws one picture: the steps of SignalPicture::draw.
    class PictureDrawer {
     public:
      // Holds references to the record, picture and canvas, so all three must outlive the drawer.
      // One drawer serves one picture: peak, the period rows and the labels collect during drawAll
      // and are not reset.
      PictureDrawer(const SignalRecord& r, const SignalPicture& p,
                    SignalCanvas& c)
        : record(r),
          picture(p),
          canvas(c),
          layout(p.getLayout()),
          first(p.getStretch().first),
          end(p.getStretch().end),
          columns(layout.laneWidth())
      {
      }
      bool drawAll(const std::string& title);

     private:
      // Lane columns [c0, c1) that show samples [a, b), clipped to the
      // lanes; at least minWidth when [a, b) lies in view.
      bool spanColumns_(uint64_t a, uint64_t b, int minWidth, int& c0,
                        int& c1) const;
      void fillSpan_(uint64_t a, uint64_t b, int top, int h, SignalColour c,
                     int minWidth = 1);
      int x_(int column) const
      {
        return layout.laneLeft + column;
      }
      void drawLaneGrounds_();
      void drawGrid_();
      bool drawSignalLane_();
      void envelopeColumns_(std::vector<float>& lo, std::vector<float>& hi);
      void sampleColumns_(const std::vector<float>& values, uint64_t from,
                          std::vector<float>& lo, std::vector<float>& hi);
      void drawSamplePolyline_(const std::vector<float>& values, uint64_t from,
                               float peak);
      int signalY_(float v, float peak) const;
      void drawLevelsLane_();
      void drawPeriodsLane_();
      int ratioY_(double r) const;
      void drawChunkPeriods_(const TapeTraceChunk& chunk);
      void drawChunksLane_();
      void drawChunk_(const TapeTraceChunk& chunk, bool isReplaced);
      void drawBlocks_(const TapeTraceChunk& chunk);
      void drawRecovered_(const TapeRescueSpan& span);
      void drawRecoveredBlocks_(const TapeRescueSpan& span, int top, int h);
      // Offers a label in the lanes whose text keeps within the columns
      // that show samples [a, b), 4 pixels in from either side, on the row
      // y; texts are tried in the order given.
      void labelSpan_(uint64_t a, uint64_t b, int y,
                      const std::vector<std::string>& texts,
                      SignalColour colour, int rank);
      void drawFailureMarks_();
      void drawMark_(uint64_t s, SignalColour c, const std::string& text,
                     int rank);
      void drawGutter_();
      void drawAxis_();
      void drawLegend_();
      // The tick step of the time axis (seconds), 0 without a rate.
      double tickStep_() const;
      uint64_t sampleAtImageSeconds_(double t) const;

      const SignalRecord& record;
      const SignalPicture& picture;
      SignalCanvas& canvas;
      const SignalPictureLayout& layout;
      // The visible samples [first, end), copied from the picture's already limited stretch; at
      // least one sample.
      uint64_t first;
      uint64_t end;
      int columns;
      // What the signal lane found: its scale, and why detail is missing.
      float peak = minimumPeak;
      // The text of the exception that kept the samples from being read; empty when nothing went
      // wrong.
      std::string detailProblem;
      // The periods lane: per column and class, the rows taken.
      std::vector<int> periodTop;
      // Four entries per column, at column * 4 + class: class 2 of column 5 is entry 22. A top
      // greater than its bottom means that no period was recorded there.
      std::vector<int> periodBottom;
      // Filled by the signal and chunks lanes and the failure marks; nothing of it appears until
      // drawAll draws it.
      SignalLabels labels;
    };

    // Later steps paint over earlier ones, so the order of the calls decides what stays visible.
    // Returns false when the signal lane had to do without the samples themselves; the picture is
    // complete in either case.
    bool PictureDrawer::drawAll(const std::string& title)
    {
      canvas.fillRect(0, 0, canvas.getWidth(), canvas.getHeight(),
                      SignalColours::background);
      drawLaneGrounds_();
      // The grid comes before the lanes' contents, so that signal and bars cover its lines.
      drawGrid_();
      bool isDetailRead = drawSignalLane_();
      drawLevelsLane_();
      drawPeriodsLane_();
      drawChunksLane_();
      drawFailureMarks_();
      // The labels have to wait until all lanes and marks have offered theirs, since they are
      // placed by rank across the whole picture.
      labels.draw(canvas);
      // Anything drawn past the lanes' ends is covered again here.
      canvas.fillRect(0, 0, layout.laneLeft, layout.height,
                      SignalColours::background);
      canvas.fillRect(layout.laneRight, 0, layout.width - layout.laneRight,
                      layout.height, SignalColours::background);
      // Must follow the clearing of the left margin, which would wipe it out, and drawSignalLane_,
      // which sets the peak shown here.
      drawGutter_();
      drawAxis_();
      drawLegend_();
      TapeSignalClock clock = record.getClock();
      std::string range = formatted("%.3f", clock.imageSeconds(first)) + " - "
                          + formatted("%.3f s", clock.imageSeconds(end));
      // A sample marker on the top row of the signal lane reaches one row into the title, so the
      // title rows are cleared again before the text is set.
      canvas.fillRect(0, 0, layout.width, titleRows, SignalColours::background);
      int rangeX = layout.laneRight - SignalCanvas::textWidth(range);
      std::string shown(title);
      // The title starts at 4 and gives way to the time range. With rangeX = 300 there is room for
      // 284 / 6 = 47 characters, which end at column 286, 14 pixels before the range.
      size_t room =
          size_t(std::max(0, rangeX - 16) / SignalCanvas::textCellWidth);
      if (shown.size() > room)
        shown = shown.substr(0, room);
      canvas.drawText(4, 3, shown, SignalColours::text);
      canvas.drawText(rangeX, 3, range, SignalColours::text);
      return isDetailRead;
    }

    // Turns a sample span into the half-open column span that shows it. Returns false, with c0 and
    // c1 untouched, for an empty span or one outside the stretch.
    bool PictureDrawer::spanColumns_(uint64_t a, uint64_t b, int minWidth,
                                     int& c0, int& c1) const
    {
      if (b <= a || b <= first || a >= end)
        return false;
      // Negative when the span begins before the stretch; clipped further down.
      int64_t s = picture.columnOf(a);
      // one past the last column of sample b - 1
      int64_t e = picture.columnOf(b);
      // When several samples share a column, the column of b may also hold b - 1 and must then be
      // included. With 1000 samples on 400 columns and b = 8, column 3 starts at sample 7, so the
      // end moves from 3 to 4. With b = 7 column 3 starts at b itself and stays out.
      if (b < end && picture.sampleOfColumn(e) < b)
        e++;
      else if (b >= end)
        e = columns;
      // The span is widened to the right and clipped only afterwards, so one that starts in the
      // last column stays one column wide whatever minWidth asks for.
      e = std::max(e, s + minWidth);
      s = std::max<int64_t>(s, 0);
      e = std::min<int64_t>(e, columns);
      if (e <= s)
        return false;
      c0 = int(s);
      c1 = int(e);
      return true;
    }

    // Draws nothing for a span out of view, so callers can pass spans without clipping them first.
    void PictureDrawer::fillSpan_(uint64_t a, uint64_t b, int top, int h,
                                  SignalColour c, int minWidth)
    {
      int c0 = 0;
      int c1 = 0;
      if (spanColumns_(a, b, minWidth, c0, c1))
        canvas.fillRect(x_(c0), top, c1 - c0, h, c);
    }

    void PictureDrawer::drawLaneGrounds_()
    {
      for (const SignalPictureLayout::Lane& lane :
           { layout.signal, layout.levels, layout.periods, layout.chunks }) {
        canvas.fillRect(layout.laneLeft, lane.top, columns, lane.height,
                        SignalColours::lane);
      }
    }

    // ----------------------------------------------------- time axis

    uint64_t PictureDrawer::sampleAtImageSeconds_(double t) const
    {
      // Grid and axis both find their ticks through this method, which puts a grid line and its
      // axis tick on the same column.
      const TapeSignalClock& clock = record.getClock();
      // Image second 0 is where the filter's delay ends.
      if (t <= 0.0)
        return clock.delaySamples;
      return clock.sampleAtImageSeconds(t);
    }

    // Takes the first step of the series 1, 2, 5, 10 ... that keeps ticks minTickSpacing apart.
    // With 800 columns for 5 seconds a second is 160 pixels wide: 0.5 s would give 80 pixels, too
    // few, so the step is 1 s.
    double PictureDrawer::tickStep_() const
    {
      long rate = record.getClock().sampleRate;
      // Without a sample rate there are no seconds to mark; the callers take 0 as no ticks.
      if (rate <= 0L)
        return 0.0;
      double pixelsPerSecond =
          double(columns) * double(rate) / double(end - first);
      for (int k = -6; k <= 6; k++) {
        for (double m : { 1.0, 2.0, 5.0 }) {
          double step = m * std::pow(10.0, double(k));
          if (step * pixelsPerSecond >= double(minTickSpacing))
            return step;
        }
      }
      // Reached only when even 5000000 seconds are narrower than the spacing.
      return 1e7;
    }

    void PictureDrawer::drawGrid_()
    {
      double step = tickStep_();
      if (step <= 0.0)
        return;
      const TapeSignalClock& clock = record.getClock();
      // Ticks stand at whole multiples of the step, not at offsets from the left edge, so they
      // keep their times when the stretch moves. A view from 12.3 s to 17.3 s with a step of 1 s
      // gets k = 13 ... 17.
      const int64_t k0 = int64_t(std::ceil(clock.imageSeconds(first) / step));
      const int64_t k1 = int64_t(std::floor(clock.imageSeconds(end) / step));
      for (int64_t k = k0; k <= k1; k++) {
        int64_t c = picture.columnOf(sampleAtImageSeconds_(double(k) * step));
        // The way from samples to seconds and back can land a tick at either end just outside the
        // lanes.
        if (c < 0 || c >= columns)
          continue;
        canvas.fillRect(x_(int(c)), layout.signal.top, 1,
                        layout.chunks.bottom() - layout.signal.top,
                        SignalColours::grid);
      }
    }

    void PictureDrawer::drawAxis_()
    {
      int y = layout.axisY;
      canvas.fillRect(layout.laneLeft, y, columns, 1, SignalColours::text);
      double step = tickStep_();
      const TapeSignalClock& clock = record.getClock();
      if (step > 0.0) {
        // As many decimals as the step needs: 0.5 gives 1 and 0.05 gives 2. For 0.01 the logarithm
        // may come out slightly above 2, and taking 1e-9 off keeps the rounding up from making
        // that 3.
        int decimals =
            (step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9)));
        const int64_t k0 = int64_t(std::ceil(clock.imageSeconds(first) / step));
        const int64_t k1 = int64_t(std::floor(clock.imageSeconds(end) / step));
        for (int64_t k = k0; k <= k1; k++) {
          int64_t c = picture.columnOf(sampleAtImageSeconds_(double(k) * step));
          if (c < 0 || c >= columns)
            continue;
          canvas.fillRect(x_(int(c)), y, 1, 5, SignalColours::text);
          char buf[48];
          std::snprintf(buf, sizeof(buf), "%.*f", decimals, double(k) * step);
          std::string label(buf);
          // The label is centred on its tick, then pushed inwards at the ends so that it stays
          // between the lanes' edges.
          int lx = x_(int(c)) - SignalCanvas::textWidth(label) / 2;
          lx = std::max(
              layout.laneLeft,
              std::min(lx, layout.laneRight - SignalCanvas::textWidth(label)));
          canvas.drawText(lx, y + 5, label, SignalColours::text);
        }
      }
      canvas.drawText(4, y + 5, "seconds", SignalColours::text);
      std::string note("Seconds into the image, as 'tape list' gives them");
      uint64_t delay = record.getFilterDelayFileSamples();
      // The delay is mentioned only where there is one to take off, that is for a sound file with
      // a filter delay.
      if (record.isSoundFile() && delay > 0U) {
        note += ": the input filter's delay of " + std::to_string(delay)
                + " samples ("
                + formatted("%.3f s", clock.signalSeconds(clock.delaySamples))
                + ") is taken off";
      }
      canvas.drawText(4, layout.noteY, note + ".", SignalColours::text);
      std::string scale = std::to_string(clock.sampleRate) + " Hz, "
                          + formatted("%.3g", picture.getSamplesPerColumn())
                          + " samples a pixel";
      int sx = layout.laneRight - SignalCanvas::textWidth(scale);
      // The scale gives way to the note: it is left out unless it starts more than 12 pixels past
      // the note's text, of which the closing full stop takes 6.
      if (sx > 4 + SignalCanvas::textWidth(note) + 12)
        canvas.drawText(sx, layout.noteY, scale, SignalColours::text);
    }

    void PictureDrawer::drawLegend_()
    {
      struct Item {
        SignalColour colour;
        const char *label;
      };
      // The order matters in a narrow picture, where the entries at the end of this list are the
      // ones dropped.
      const Item items[] = {
        { SignalColours::bit0, "bit 0" },
        { SignalColours::bit1, "bit 1" },
        { SignalColours::outOfWindow, "out of window" },
        { SignalColours::leader, "leader" },
        { SignalColours::sync, "sync" },
        { SignalColours::data, "data" },
        { SignalColours::blockCorrect, "block, CRC good" },
        { SignalColours::failure, "failure" },
        { SignalColours::lostTone, "tone, no chunk" },
        { SignalColours::recovered, "recovered by the second reader" },
      };
      int x = 4;
      for (const Item& item : items) {
        // A 9 pixel square with its gap, the text, and 12 pixels before the next entry: "bit 0"
        // takes 12 + 30 + 12 = 54.
        int w = 12 + SignalCanvas::textWidth(item.label) + 12;
        if (x + w > layout.width)
          break;
        canvas.fillRect(x, layout.legendY + 2, 9, 9, item.colour);
        canvas.drawText(x + 12, layout.legendY, item.label,
                        SignalColours::text);
        x += w;
      }
    }

    // --------------------------------------------------- signal lane

    int PictureDrawer::signalY_(float v, float scalePeak) const
    {
      // A sound sample is scaled around the middle of the lane: +scalePeak is the top row, 0 the
      // middle and -scalePeak the bottom row. The levels of an image ignore scalePeak and keep a
      // margin: in a lane of 100 rows level 1 is on row 14 and level 0 on row 85.
      const SignalPictureLayout::Lane& lane = layout.signal;
      double f = 0.0;
      if (record.isSoundFile())
        f = 0.5 - double(v) / (2.0 * double(scalePeak));
      else
        f = 1.0 - (double(v) + 0.2) / 1.4;  // levels 0 and 1
      // Values beyond the scale are held at the lane's edge instead of running into the next lane.
      f = std::max(0.0, std::min(1.0, f));
      return lane.top + int(std::lround(f * double(lane.height - 1)));
    }

    void PictureDrawer::envelopeColumns_(std::vector<float>& lo,
                                         std::vector<float>& hi)
    {
      // Reads only the stored extremes, so the cost depends on the number of columns and not on
      // the length of the stretch. A column may show a little of its neighbours, as rangeOf works
      // in whole buckets.
      const SignalEnvelope& envelope = record.getEnvelope();
      for (int c = 0; c < columns; c++) {
        uint64_t a = picture.sampleOfColumn(c);
        // Columns narrower than a sample would ask for an empty range. This happens when the
        // samples of a close view could not be read and the envelope stands in for them.
        uint64_t b = std::max(picture.sampleOfColumn(c + 1), a + 1U);
        float l = 0.0f;
        float h = 0.0f;
        // A column without an answer keeps the 0 that drawSignalLane_ filled in.
        if (envelope.rangeOf(a, b, l, h)) {
          lo[size_t(c)] = l;
          hi[size_t(c)] = h;
        }
      }
    }

    void PictureDrawer::sampleColumns_(const std::vector<float>& values,
                                       uint64_t from, std::vector<float>& lo,
                                       std::vector<float>& hi)
    {
      for (int c = 0; c < columns; c++) {
        uint64_t a = picture.sampleOfColumn(c);
        uint64_t b = picture.sampleOfColumn(c + 1);
        // from the last sample before the column on, so that the columns
        // join up
        size_t i = size_t(a - from);
        // With from = 99, a column of samples 107 ... 109 reads values 7 ... 10, which are samples
        // 106 ... 109. Only a picture that begins at sample 0 has no earlier sample to take.
        i = (i > 0U ? i - 1U : 0U);
        // Limited to the values that were actually delivered; a column with none keeps its 0.
        size_t j = std::min(size_t(b - from), values.size());
        if (i >= j)
          continue;
        auto mm = std::minmax_element(values.begin() + long(i),
                                      values.begin() + long(j));
        lo[size_t(c)] = *mm.first;
        hi[size_t(c)] = *mm.second;
      }
    }

    void PictureDrawer::drawSamplePolyline_(const std::vector<float>& values,
                                            uint64_t from, float scalePeak)
    {
      // Used below one sample per column, so this is more than 1.
      double columnsPerSample = double(columns) / double(end - first);
      int px = 0;
      int py = 0;
      for (size_t i = 0; i < values.size(); i++) {
        // The half puts a point in the middle of its sample's columns: at 4 columns a sample,
        // sample first + 2 covers columns 8 ... 11 and its point is at 10. The samples just before
        // and after the stretch fall outside the lanes, so the line runs on to both edges; drawAll
        // clears what sticks out.
        double d = double(from + i) - double(first) + 0.5;
        int x = layout.laneLeft + int(std::floor(d * columnsPerSample));
        int y = signalY_(values[i], scalePeak);
        if (i > 0)
          canvas.drawLine(px, py, x, y, SignalColours::signal);
        // Single samples are marked only where they stand far enough apart for 3 pixel squares to
        // remain distinct.
        if (columnsPerSample >= 6.0)
          canvas.fillRect(x - 1, y - 1, 3, 3, SignalColours::signal);
        px = x;
        py = y;
      }
    }

    bool PictureDrawer::drawSignalLane_()
    {
      const SignalPictureLayout::Lane& lane = layout.signal;
      std::vector<float> lo(size_t(columns), 0.0f);
      std::vector<float> hi(size_t(columns), 0.0f);
      std::vector<float> values;
      std::vector<uint8_t> levels;
      // One sample before the stretch, where there is one, lets the first column or line join up
      // with what precedes it.
      uint64_t from = (first > 0U ? first - 1U : 0U);
      // From 32 samples a column on, the envelope's smallest buckets fit the columns. Closer in
      // they would be wider than a column and blur the signal, so the samples themselves are read.
      bool isDetail = (picture.getSamplesPerColumn()
                       < double(SignalEnvelope::baseBucketSamples));
      bool isRead = true;
      if (isDetail) {
        try {
          // The count takes in the sample at end as well: a stretch of 100 ... 200 reads from 99
          // and asks for 102 values, samples 99 ... 200.
          record.readSamples(from, size_t(end - from + 1U), values, levels);
        }
        catch (std::exception& e) {
          // A failed read does not stop the picture: the envelope is drawn instead, a label gives
          // the reason and the return value is false.
          isRead = false;
          detailProblem = e.what();
        }
      }
      // Needed for the polyline too, which does not use the columns itself but takes its scale
      // from the peak found in them.
      if (isDetail && isRead)
        sampleColumns_(values, from, lo, hi);
      else
        envelopeColumns_(lo, hi);
      // Starts from minimumPeak and only grows. It has to be complete before the first call of
      // signalY_, or parts of the lane would be drawn to different scales.
      for (int c = 0; c < columns; c++)
        peak = std::max(
            peak, std::max(std::fabs(lo[size_t(c)]), std::fabs(hi[size_t(c)])));
      if (record.isSoundFile())
        canvas.fillRect(layout.laneLeft, signalY_(0.0f, peak), columns, 1,
                        SignalColours::zeroLine);
      bool isPolyline =
          (isDetail && isRead && picture.getSamplesPerColumn() < 1.0);
      if (isPolyline) {
        drawSamplePolyline_(values, from, peak);
      }
      else {
        for (int c = 0; c < columns; c++) {
          // Rows count downwards, so the largest value gives the upper row. The height includes
          // both ends, which leaves a constant signal one row high.
          int y0 = signalY_(hi[size_t(c)], peak);
          int y1 = signalY_(lo[size_t(c)], peak);
          canvas.fillRect(x_(c), y0, 1, y1 - y0 + 1, SignalColours::signal);
        }
      }
      if (!isRead) {
        // With a single place and no shorter text, a message too wide for the lanes is left out;
        // the return value still reports the failure.
        labels.add(SignalLabels::Label{
            { { layout.laneLeft + 4, lane.top + 2,
                "samples not read again: " + detailProblem } },
            SignalColours::failure,
            layout.laneLeft,
            layout.laneRight,
            laneNoteRank,
            false,
            SignalColours::background });
      }
      return isRead;
    }

    // --------------------------------------------------- levels lane

    void PictureDrawer::drawLevelsLane_()
    {
      // Shows the one-bit levels as a two-row stroke near the top for 1 and near the bottom for 0,
      // joined by a vertical line where the level changes.
      const SignalPictureLayout::Lane& lane = layout.levels;
      const SignalLevelRuns& runs = record.getLevelRuns();
      int yHigh = lane.top + 2;
      int yLow = lane.bottom() - 4;
      if (picture.getSamplesPerColumn() >= 1.0) {
        for (int c = 0; c < columns; c++) {
          // Two bits say which levels occur in the column: 3 draws the full height, 2 the upper
          // stroke, 1 the lower one, and 0, past the end of the runs, nothing.
          unsigned m = runs.levelsIn(picture.sampleOfColumn(c),
                                     picture.sampleOfColumn(c + 1));
          if (m == 3U)
            canvas.fillRect(x_(c), yHigh, 1, yLow - yHigh + 2,
                            SignalColours::level);
          else if (m != 0U)
            canvas.fillRect(x_(c), (m == 2U ? yHigh : yLow), 1, 2,
                            SignalColours::level);
        }
        return;
      }
      // Reached only with fewer samples than columns, so this buffer stays smaller than the lane
      // is wide.
      std::vector<uint8_t> levels(size_t(end - first));
      runs.readLevels(first, levels.size(), levels.data());
      for (size_t i = 0; i < levels.size(); i++) {
        int c0 = 0;
        int c1 = 0;
        if (!spanColumns_(first + i, first + i + 1U, 1, c0, c1))
          continue;
        int y = (levels[i] ? yHigh : yLow);
        canvas.fillRect(x_(c0), y, c1 - c0, 2, SignalColours::level);
        // The edge stands on the first column of the sample that brought the new level. The first
        // visible sample has no predecessor here and so gets no edge.
        if (i > 0 && levels[i] != levels[i - 1U])
          canvas.fillRect(x_(c0), yHigh, 1, yLow - yHigh + 2,
                          SignalColours::level);
      }
    }

    // -------------------------------------------------- periods lane

    int PictureDrawer::ratioY_(double r) const
    {
      const SignalPictureLayout::Lane& lane = layout.periods;
      // Large ratios are at the top: 2.0 is the top row, 0.4 the bottom one and 1.0 is 0.625 of
      // the way down, row 55 of a lane of 89 rows. Ratios beyond the two limits stay on the edge
      // rows.
      double f = (ratioHigh - r) / (ratioHigh - ratioLow);
      f = std::max(0.0, std::min(1.0, f));
      return lane.top + int(std::lround(f * double(lane.height - 1)));
    }

    // The colour of a period class (TapePeriodClass).
    SignalColour periodColour(unsigned periodClass)
    {
      // Classes 0 and 1 are the bits themselves; 2 and 3 lie outside the windows, and their lowest
      // bit still gives the digit that drawChunkPeriods_ writes.
      if (periodClass >= 2U)
        return SignalColours::outOfWindow;
      return (periodClass == 0U ? SignalColours::bit0 : SignalColours::bit1);
    }

    // Wide periods are drawn at once as bars; narrow ones are only recorded in periodTop and
    // periodBottom, which drawPeriodsLane_ must have reset before and draws afterwards.
    void PictureDrawer::drawChunkPeriods_(const TapeTraceChunk& chunk)
    {
      const TapeDecoderTrace& trace = record.getTrace();
      // A chunk's periods are a slice of the trace's common list. A slice reaching past the end of
      // that list is skipped as a whole, as is a chunk that ends before the stretch.
      size_t last = chunk.firstPeriod + chunk.periodCount;
      if (chunk.periodCount == 0U || chunk.endSample <= first
          || last > trace.getPeriodCount())
        return;
      size_t i = chunk.firstPeriod;
      uint64_t s = trace.getPeriodStart(i);
      if (s >= end)
        return;
      if (s < first) {
        // Jumps over the periods before the view instead of walking through them. The maximum
        // keeps the walk from starting in an earlier chunk's periods.
        i = std::max(i, trace.findPeriod(first));
        if (i >= last)
          return;
        s = trace.getPeriodStart(i);
      }
      bool hasBitLabels = (layout.periods.height >= 40);
      for (; i < last && s < end; i++) {
        uint64_t len = trace.getPeriodLength(i);
        unsigned cls = unsigned(trace.getPeriodClass(i));
        int c0 = 0;
        int c1 = 0;
        if (spanColumns_(s, s + len, 1, c0, c1)) {
          // The height is the length relative to the chunk's own reference, so chunks recorded at
          // different speeds share one scale: 32 samples against a reference of 40 give 0.8,
          // inside the window of bit 1.
          int y = ratioY_(double(len) / chunk.referencePeriod);
          if (c1 - c0 >= periodBarColumns) {
            // One column short of the period, so that neighbouring bars of equal height remain
            // separate.
            canvas.fillRect(x_(c0), y - 1, c1 - c0 - 1, 3, periodColour(cls));
            if (hasBitLabels && c1 - c0 >= periodLabelColumns) {
              // The digit stands above its bar, or below it where it would leave the top of the
              // lane.
              int ly = (y - 15 >= layout.periods.top ? y - 15 : y + 3);
              canvas.drawText(x_((c0 + c1) / 2) - 3, ly, (cls & 1U) ? "1" : "0",
                              periodColour(cls));
            }
          }
          else {
            for (int c = c0; c < c1; c++) {
              // The class must stay below 4, as each column has four entries.
              size_t k = size_t(c) * 4U + cls;
              // Only the extremes are kept, so any number of periods in a column ends up as one
              // stripe per class.
              periodTop[k] = std::min(periodTop[k], y);
              periodBottom[k] = std::max(periodBottom[k], y);
            }
          }
        }
        // Start positions are looked up once and then summed, since each period begins where the
        // one before it ends.
        s += len;
      }
    }

    void PictureDrawer::drawPeriodsLane_()
    {
      // The larger ratio has the smaller row, so a window's upper limit gives the top of its band.
      canvas.fillRect(layout.laneLeft, ratioY_(bit1MaxRatio), columns,
                      ratioY_(bit1MinRatio) - ratioY_(bit1MaxRatio) + 1,
                      SignalColours::window1);
      canvas.fillRect(layout.laneLeft, ratioY_(bit0MaxRatio), columns,
                      ratioY_(bit0MinRatio) - ratioY_(bit0MaxRatio) + 1,
                      SignalColours::window0);
      canvas.fillRect(layout.laneLeft, ratioY_(1.0), columns, 1,
                      SignalColours::zeroLine);
      // These start values leave top above bottom for an unused entry, which the comparison in the
      // last loop takes as empty.
      periodTop.assign(size_t(columns) * 4U, INT_MAX);
      periodBottom.assign(size_t(columns) * 4U, INT_MIN);
      for (const TapeTraceChunk& chunk : record.getTrace().getChunks())
        drawChunkPeriods_(chunk);
      // the periods out of their windows last, on top
      for (unsigned cls : { 0U, 1U, 2U, 3U }) {
        for (int c = 0; c < columns; c++) {
          size_t k = size_t(c) * 4U + cls;
          // One row is added on either side, so a stripe from a single period is 3 rows high like
          // the bars.
          if (periodTop[k] <= periodBottom[k])
            canvas.fillRect(x_(c), periodTop[k] - 1, 1,
                            periodBottom[k] - periodTop[k] + 3,
                            periodColour(cls));
        }
      }
    }

    // --------------------------------------------------- chunks lane

    void PictureDrawer::drawBlocks_(const TapeTraceChunk& chunk)
    {
      const SignalPictureLayout::Lane& lane = layout.chunks;
      // The lower half starts one row below the middle, leaving a line of lane ground under the
      // chunk bar. drawRecovered_ uses the same rows.
      int top = lane.top + lane.height / 2 + 1;
      int h = lane.bottom() - top;
      const std::vector<TapeTraceBlock>& blocks = record.getTrace().getBlocks();
      for (size_t k = 0; k < chunk.blockCount; k++) {
        // k counts within the chunk; the blocks of all chunks lie in one list, from which
        // firstBlock picks this chunk's part.
        const TapeTraceBlock& b = blocks[chunk.firstBlock + k];
        bool good = (b.result == TapeBlockResult::correct);
        // Only a correct block gets the good colour; the other results share the failure colour
        // and differ in the label.
        SignalColour body =
            (good ? SignalColours::blockCorrect : SignalColours::failure);
        fillSpan_(b.startSample, b.endSample, top, h, body);
        // Drawn after the body so that it stays visible, and at least one column wide at any
        // scale.
        fillSpan_(b.startSample, b.startSample + 1U, top, h, tickColour);
        std::string label = "block " + std::to_string(k + 1U);
        if (b.result == TapeBlockResult::correct)
          label += ": CRC good";
        else if (b.result == TapeBlockResult::crcMismatch)
          label += ": CRC mismatch";
        else if (b.result == TapeBlockResult::damagedByte)
          label += ": period out of window";
        else
          label += ": signal ended";
        // The text is centred in the rows available and not offered at all when they are fewer
        // than the 13 of a character cell.
        if (h >= SignalCanvas::textCellHeight)
          labelSpan_(b.startSample, b.endSample,
                     top + (h - SignalCanvas::textCellHeight) / 2, { label },
                     SignalColours::text, blockRank);
      }
    }

    void PictureDrawer::labelSpan_(uint64_t a, uint64_t b, int y,
                                   const std::vector<std::string>& texts,
                                   SignalColour colour, int rank)
    {
      int c0 = 0;
      int c1 = 0;
      // The columns are already clipped to the view, so the label of a span that is partly visible
      // moves into its visible part.
      if (!spanColumns_(a, b, 1, c0, c1))
        return;
      // A span of 100 columns leaves 92 pixels, or 15 characters; "block 1: CRC good" has 17 and
      // needs 110 columns. No ground is drawn, so the last colour has no effect.
      SignalLabels::Label l{
        {}, colour, x_(c0), x_(c1) - 4, rank, false, colour
      };
      for (const std::string& t : texts)
        l.places.push_back(SignalLabels::Place{ x_(c0) + 4, y, t });
      labels.add(l);
    }

    // A chunk whose failure the second reader read again (isReplaced)
    // shows the decoder's reading up to the failure; drawRecovered_ draws
    // the rest, and its blocks.
    void PictureDrawer::drawChunk_(const TapeTraceChunk& chunk, bool isReplaced)
    {
      const SignalPictureLayout::Lane& lane = layout.chunks;
      int top = lane.top;
      int h = lane.height / 2;
      // A chunk without leader periods has no leader span to draw.
      if (chunk.leader.periods > 0.0)
        fillSpan_(chunk.leader.startSample, chunk.leader.endSample, top, h,
                  SignalColours::leader);
      fillSpan_(chunk.syncEnd, chunk.endSample, top, h, SignalColours::data);
      // Drawn after leader and data with at least two columns, because a sync is short and would
      // otherwise vanish under them in a wide view.
      fillSpan_(chunk.syncStart, chunk.syncEnd, top, h, SignalColours::sync, 2);
      uint64_t shownEnd = chunk.endSample;
      if (chunk.failure != TapeChunkFailure::none) {
        uint64_t f = chunkFailureSample(record.getTrace(), chunk);
        // Covers the data bar from the failure to the chunk's end, and at least one sample when
        // the failure lies at or past that end.
        fillSpan_(f, std::max(chunk.endSample, f + 1U), top, h,
                  SignalColours::failure, 2);
        // The rest of the upper half will carry the second reader's label, so the chunk's own
        // label has to end at the failure.
        if (isReplaced)
          shownEnd = f;
      }
      std::string label = (chunk.isHeader ? "header chunk" : "data chunk");
      // The count is shown only for a data chunk whose count byte lies in 0 ... 16; otherwise the
      // label stays without it.
      if (!chunk.isHeader && chunk.countByte >= 0 && chunk.countByte <= 16)
        label += ", " + std::to_string(chunk.countByte)
                 + (chunk.countByte == 1 ? " block" : " blocks");
      if (h >= SignalCanvas::textCellHeight)
        labelSpan_(chunk.syncEnd, shownEnd,
                   top + (h - SignalCanvas::textCellHeight) / 2, { label },
                   SignalColours::text, chunkRank);
      // a replaced chunk's lower half is the second reader's
      if (!isReplaced)
        drawBlocks_(chunk);
    }

    void PictureDrawer::drawChunksLane_()
    {
      const SignalPictureLayout::Lane& lane = layout.chunks;
      const TapeDecoderTrace& trace = record.getTrace();
      // Lost tone goes first, so that chunks and recovered spans are painted over it.
      for (const TapeTraceLeader& l : trace.getLostLeaders())
        fillSpan_(l.startSample, l.endSample, lane.top, lane.height / 2,
                  SignalColours::lostTone);
      const std::vector<TapeTraceChunk>& chunks = trace.getChunks();
      // Found out before any chunk is drawn, since drawChunk_ needs it to shorten the label and
      // leave the lower half free. A chunk counts as replaced only when it has a failure of its
      // own.
      std::vector<bool> isReplaced(chunks.size(), false);
      for (const TapeRescueSpan& span : record.getRescueSpans()) {
        size_t k = findRecoveredChunk(trace, span);
        if (k != noPlace && chunks[k].failure != TapeChunkFailure::none)
          isReplaced[k] = true;
      }
      for (size_t i = 0; i < chunks.size(); i++) {
        const TapeTraceChunk& chunk = chunks[i];
        // The visibility test starts at the leader where there is one; otherwise a chunk would
        // disappear while only its leader is in view.
        uint64_t a = (chunk.leader.periods > 0.0 ? chunk.leader.startSample
                                                 : chunk.syncStart);
        if (chunk.endSample > first && a < end)
          drawChunk_(chunk, isReplaced[i]);
      }
      // Must come after the chunks, whose failure colour the recovered spans cover.
      for (const TapeRescueSpan& span : record.getRescueSpans())
        drawRecovered_(span);
    }

    // Over the failure of the chunk it replaced (from the failure on) or
    // the chunk it added after lost tone, both halves of the lane: the
    // upper one with what it read, the lower one from the sync on with the
    // blocks it took.
    void PictureDrawer::drawRecovered_(const TapeRescueSpan& span)
    {
      const TapeDecoderTrace& trace = record.getTrace();
      // Skips readings that were not accepted and those outside the stretch.
      if (!span.isAccepted || span.chunkEndSample <= first
          || span.syncSample >= end)
        return;
      const SignalPictureLayout::Lane& lane = layout.chunks;
      int h = lane.height / 2;
      size_t k = findRecoveredChunk(trace, span);
      // Without a matching chunk the upper half starts at the sync; with one it starts at that
      // chunk's failure, so the decoder's good part stays visible. A matching chunk without a
      // failure leaves nothing to draw over.
      uint64_t a = span.syncSample;
      if (k != noPlace) {
        const TapeTraceChunk& chunk = trace.getChunks()[k];
        if (chunk.failure == TapeChunkFailure::none)
          return;
        a = chunkFailureSample(trace, chunk);
      }
      // Keeps the span from being empty when the failure lies at or behind the end of the
      // recovered chunk.
      uint64_t b = std::max(span.chunkEndSample, a + 1U);
      fillSpan_(a, b, lane.top, h, SignalColours::recovered, 2);
      std::string label =
          std::string("recovered ")
          + (span.isHeader ? "header chunk"
                           : std::to_string(span.byteCount) + " bytes");
      if (h >= SignalCanvas::textCellHeight)
        labelSpan_(a, b, lane.top + (h - SignalCanvas::textCellHeight) / 2,
                   { label }, SignalColours::background, recoveredRank);
      int top = lane.top + h + 1;
      int lowH = lane.bottom() - top;
      // Starts at the sync even where the upper half starts later: drawChunk_ left this half empty
      // for a replaced chunk, and the blocks shown here are all the second reader's.
      fillSpan_(span.syncSample, span.chunkEndSample, top, lowH,
                SignalColours::recovered, 2);
      drawRecoveredBlocks_(span, top, lowH);
    }

    // Each block with a tick at its start and, where it fits, the strategy
    // whose reading it was taken from, as doc/tape-signal.md numbers them
    // (1 ... 6).
    void PictureDrawer::drawRecoveredBlocks_(const TapeRescueSpan& span,
                                             int top, int h)
    {
      for (size_t k = 0; k < span.blocks.size(); k++) {
        const TapeRescueSpan::Block& b = span.blocks[k];
        fillSpan_(b.firstSample, b.firstSample + 1U, top, h, tickColour);
        if (h < SignalCanvas::textCellHeight)
          continue;
        // Strategies are stored counting from 0 and shown counting from 1.
        std::string strategy = std::to_string(b.strategy + 1);
        // Each shorter text is a fallback for a narrower block. With one-digit numbers the three
        // need 122, 68 and 20 columns, the 4 pixel margins included; below that the block has no
        // label.
        labelSpan_(
            b.firstSample, b.endSample,
            top + (h - SignalCanvas::textCellHeight) / 2,
            { "block " + std::to_string(k + 1U) + ": strategy " + strategy,
              "strategy " + strategy, "s" + strategy },
            SignalColours::background, blockRank);
      }
    }

    // ------------------------------------------ failures, lost tone

    void PictureDrawer::drawMark_(uint64_t s, SignalColour c,
                                  const std::string& text, int rank)
    {
      // The column is negative before the stretch and may be past the last one behind it; in both
      // cases neither line nor label is made.
      int64_t col = picture.columnOf(s);
      if (col < 0 || col >= columns)
        return;
      int x = x_(int(col));
      int top = layout.signal.top;
      // The line crosses all four lanes and covers what they show, which ties the failure to its
      // place in the signal, the periods and the chunk.
      canvas.fillRect(x, top, 2, layout.chunks.bottom() - top, c);
      // right of the line, else left of it
      int w = SignalCanvas::textWidth(text);
      // The left place is tried when the right one runs out of the lanes or meets another label.
      // The line stays even if both are taken. The ground keeps the text readable over the signal.
      labels.add(SignalLabels::Label{
          { { x + 4, top + 1, text }, { x - 3 - w, top + 1, text } },
          c,
          layout.laneLeft,
          layout.laneRight,
          rank,
          true,
          SignalColours::background });
    }

    void PictureDrawer::drawFailureMarks_()
    {
      const TapeDecoderTrace& trace = record.getTrace();
      for (const SignalTrouble& t :
           findTroubles(trace, record.getRescueSpans())) {
        // Troubles outside the stretch are dropped before their text is made up.
        if (t.sample < first || t.sample >= end)
          continue;
        if (t.kind == SignalTrouble::Kind::lostTone) {
          if (t.isRecovered)
            drawMark_(t.sample, SignalColours::recovered,
                      "tone gave no chunk: recovered", recoveredMarkRank);
          else
            drawMark_(t.sample, SignalColours::lostTone,
                      "leader tone gave no chunk", failureMarkRank);
          // Lost tone belongs to no chunk, so it must not reach the lines below, which use the
          // index to look up a chunk.
          continue;
        }
        std::string why(chunkFailureText(trace, trace.getChunks()[t.index]));
        if (t.isRecovered)
          drawMark_(t.sample, SignalColours::recovered,
                    "failed: " + why + ", recovered", recoveredMarkRank);
        else
          drawMark_(t.sample, SignalColours::failure, "failed: " + why,
                    failureMarkRank);
      }
    }

    // ---------------------------------------------------- the gutter

    void PictureDrawer::drawGutter_()
    {
      const SignalColour& t = SignalColours::text;
      canvas.drawText(4, layout.signal.top + 2, "signal", t);
      if (record.isSoundFile()) {
        // The scale of the signal lane as a share of full 16-bit scale. A silent stretch shows the
        // minimum of 16, which is 0.05%, and not 0.
        double percent = double(peak) * 100.0 / 32768.0;
        // Fewer decimals for larger values, which keeps the text short enough for the gutter.
        const char *format =
            (percent >= 10.0 ? "%.0f%%"
                             : (percent >= 1.0 ? "%.1f%%" : "%.2f%%"));
        canvas.drawText(4, layout.signal.top + 16, "peak", t);
        canvas.drawText(4, layout.signal.top + 29, formatted(format, percent),
                        t);
      }
      else {
        canvas.drawText(4, layout.signal.top + 16, "(levels)", t);
      }
      canvas.drawText(4, layout.levels.top + 1, "levels", t);
      canvas.drawText(4, layout.periods.top + 2, "periods", t);
      // Below 40 rows the digits are left out, as drawChunkPeriods_ does with its bit labels.
      if (layout.periods.height >= 40) {
        int x = layout.laneLeft - 10;
        // 0.78 and 1.33 are near the middles of the two windows, and 6 rows up centres the 13-row
        // character on them.
        canvas.drawText(x, ratioY_(0.78) - 6, "1", SignalColours::bit1);
        canvas.drawText(x, ratioY_(1.33) - 6, "0", SignalColours::bit0);
      }
      canvas.drawText(4, layout.chunks.top + 2, "chunks", t);
    }

  }  // namespace

  bool SignalPicture::draw(SignalCanvas& canvas, const std::string& title) const
  {
    // A new drawer for each call starts with no labels and the minimum peak, so the same picture
    // can be drawn on several canvases.
    PictureDrawer drawer(record, *this, canvas);
    return drawer.drawAll(title);
  }

}  // namespace Tamrovex
