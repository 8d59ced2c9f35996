/*
 * Derives what a control port announces, its range and its named values, from the same parameter
 * mapping that converts its values, so the two agree.
 */
#include "ports.h"

#include <cmath>

namespace skarnel::lv2 {

PortRange portRange(int32_t index) {
  const float atZero = portValue(index, 0.0f);
  const float atOne = portValue(index, 1.0f);
  return {std::fmin(atZero, atOne), std::fmax(atZero, atOne), defaultDisplayValue(index)};
}

ScalePoints scalePoints(int32_t index) {
  ScalePoints s{};
  switch (parameterDescription(index).kind) {
    case DisplayKind::kDecibels:
      s.points[s.count++] = {kLevelFloorDb, displayText(index, 0.0f)};
      break;
    case DisplayKind::kRatio:
      s.points[s.count++] = {kRatioTop, displayText(index, 1.0f)};
      break;
    case DisplayKind::kChoice:
      // The bound is inclusive: a stepCount of 4 gives positions 0 to 4, five points, which is all
      // the array holds.
      for (int32_t position = 0; position <= parameterDescription(index).stepCount; ++position) {
        const float x = normalisedForHostValue(index, position);
        s.points[s.count++] = {portValue(index, x), displayText(index, x)};
      }
      break;
    case DisplayKind::kNumber:
      break;
  }
  return s;
}

}  // namespace skarnel::lv2
