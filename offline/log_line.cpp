/*
 * Joins fixed-width columns into one log line.
 */
#include "offline/log_line.h"

#include "common/number_text.h"

namespace ostinel {

std::string logLine(double nowSec, FollowState state, double bpm, std::string_view note) {
  std::string line = formatFixed(nowSec, 1, 6) + "s  ";
  const std::string_view stateText = rawValue(state);
  line += stateText;
  // A four-character state gets five spaces; a longer one gets none, as the unsigned subtraction
  // would wrap.
  line.append(stateText.size() < 9 ? 9 - stateText.size() : 0, ' ');
  line += ' ';
  line += formatFixed(bpm, 2, 7);
  line += "  ";
  line += note;
  return line;
}

}  // namespace ostinel
