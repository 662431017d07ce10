#ifndef TAMROVEX_SIGNALVIEW_SIGNALLABELS_HPP
#define TAMROVEX_SIGNALVIEW_SIGNALLABELS_HPP

#include "signalview/SignalCanvas.hpp"

#include <string>
#include <vector>

namespace Tamrovex {

  // The text labels of a signal picture, placed so that none overprints
  // another. Each label is offered with the places it may take (a
  // position and a text, the longer texts first) and the columns it must
  // keep within (the span of what it names, or the lanes); it takes the
  // first place whose text lies inside those columns and clear of every
  // label placed before it, and is left out when no place does. Labels are
  // placed by rank (the lowest first) and, within a rank, in the order
  // offered; they are drawn last, over the lanes, so that no fill covers
  // part of one.
  class SignalLabels {
   public:
    struct Place {
      int x;  // the top left corner of the text's first cell
      int y;
      std::string text;
    };
    struct Label {
      std::vector<Place> places;
      SignalColour colour;
      int left;  // the text keeps within columns [left, right)
      int right;
      int rank;
      // Drawn on a box of this colour one pixel wider than the text on
      // either side (so that it reads over a line it stands beside); none
      // when hasGround is false.
      bool hasGround;
      SignalColour ground;
    };
    // Where a label was placed: its place, by index into places.
    struct Placed {
      const Label *label;
      size_t place;
    };

    void add(Label label);
    // The labels that found a place, in the order they were placed.
    std::vector<Placed> place() const;
    // Draws the labels that find a place (place()).
    void draw(SignalCanvas& canvas) const;

   private:
    std::vector<Label> labels;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_SIGNALVIEW_SIGNALLABELS_HPP
