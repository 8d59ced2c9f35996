/*
 * Lays out the measured figures as text and judges Skarnel's goals by them. Both public functions
 * read the same Table, in which subject 0 is Skarnel and the reference for the ratios, signal 0 is
 * noise and signal 1 silence. They index figures by the positions in labels and blocks without
 * checking, so the caller must have filled in one result per subject, signal and block size, and
 * at least one block size. printTable() collects all rows as text before it writes them, since the
 * column widths depend on the longest cell.
 */
#include "table.h"

#include <algorithm>
#include <cstdio>

namespace skarnel::peerbench {

namespace {

constexpr const char* kSignalNames[2] = {"noise", "silence"};

// The pattern must hold exactly one conversion for a double. The result is cut at 63 characters,
// so long texts are put together from several calls.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A peer's cell carries its ratio to Skarnel at the same signal and block size: 30 ns against 12
// ns reads "30.0 (2.50x)". Skarnel's own cell has the figure alone.
std::string cell(const Table& table, size_t subject, int signal, size_t block) {
  const double figure = table.figures[subject][signal][block].nsPerFrame;
  std::string text = format("%.1f", figure);
  if (subject > 0) {
    const double reference = table.figures[0][signal][block].nsPerFrame;
    text += format(" (%.2fx)", figure / reference);
  }
  return text;
}

// The level comes from the noise cell of the first block size alone and stands for the whole row.
std::string level(const Table& table, size_t subject) {
  return format("%+.1f dB", table.figures[subject][0].front().levelChangeDb);
}

std::string pad(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Answers the first position if a size is listed twice, and -1 if it was not measured.
int indexOfBlock(const Table& table, int32_t block) {
  const auto at = std::find(table.blocks.begin(), table.blocks.end(), block);
  return at == table.blocks.end() ? -1 : static_cast<int>(at - table.blocks.begin());
}

}  // namespace

void printTable(const Table& table, bool markdown, std::ostream& out) {
  out << format("ns per frame at %.0f Hz, ", table.rate) << "median of " << table.rounds
      << " rounds of " << format("%g", table.seconds)
      << " s each; in brackets each peer's figure divided by Skarnel's; level: output over input "
         "on the noise\n";
  std::vector<std::string> header = {"plug-in", "signal"};
  for (int32_t block : table.blocks) header.push_back("block " + std::to_string(block));
  header.push_back("level");
  std::vector<std::vector<std::string>> rows;
  for (size_t s = 0; s < table.labels.size(); ++s) {
    for (int signal = 0; signal < 2; ++signal) {
      std::vector<std::string> row = {table.labels[s], kSignalNames[signal]};
      for (size_t b = 0; b < table.blocks.size(); ++b) row.push_back(cell(table, s, signal, b));
      // Silence has no level to compare, but the row still gets an empty cell: rows must be as
      // long as the header, whose length sizes `widths`.
      row.push_back(signal == 0 ? level(table, s) : "");
      rows.push_back(row);
    }
  }
  if (markdown) {
    const auto line = [&](const std::vector<std::string>& cells) {
      out << "|";
      for (const std::string& c : cells) out << " " << c << " |";
      out << "\n";
    };
    line(header);
    out << "|";
    // In Markdown the two text columns keep the default alignment, and the columns of figures are
    // aligned right by the colon.
    for (size_t i = 0; i < header.size(); ++i) out << (i < 2 ? "---|" : "---:|");
    out << "\n";
    for (const auto& row : rows) line(row);
    return;
  }
  std::vector<size_t> widths(header.size(), 0);
  for (size_t i = 0; i < header.size(); ++i) widths[i] = header[i].size() + 2;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size() + 2);
  }
  for (size_t i = 0; i < header.size(); ++i) out << pad(header[i], widths[i]);
  out << "\n";
  for (const auto& row : rows) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) text += pad(row[i], widths[i]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  }
}

std::vector<std::string> goalLines(const Table& table) {
  std::vector<std::string> lines;
  const auto& own = table.figures[0];
  const auto verdict = [](bool held) { return held ? "held" : "MISSED"; };
  if (table.labels.size() > 1) {
    const int at512 = indexOfBlock(table, 512);
    // If 512 was not measured, the comparison with the fastest peer uses the first block size
    // instead, and the line names the size in use.
    const size_t b = at512 >= 0 ? static_cast<size_t>(at512) : 0;
    double fastest = 0.0;
    std::string fastestName;
    bool belowOnNoise = true;
    bool belowEverywhere = true;
    for (size_t s = 1; s < table.labels.size(); ++s) {
      for (int signal = 0; signal < 2; ++signal) {
        for (size_t k = 0; k < table.blocks.size(); ++k) {
          // The comparison is strict, so a tie in a single cell is enough to miss the goal.
          const bool below = own[signal][k].nsPerFrame < table.figures[s][signal][k].nsPerFrame;
          belowEverywhere = belowEverywhere && below;
          if (signal == 0) belowOnNoise = belowOnNoise && below;
        }
      }
      const double figure = table.figures[s][0][b].nsPerFrame;
      if (fastestName.empty() || figure < fastest) {
        fastest = figure;
        fastestName = table.labels[s];
      }
    }
    lines.push_back(std::string("below every peer on noise: ") + verdict(belowOnNoise) +
                    "; in every cell: " + verdict(belowEverywhere));
    // Own 9 ns against a fastest peer of 30 ns gives 0.30, held; 12 ns gives 0.40, missed. The
    // verdict uses the unrounded share, so 0.334 prints as 0.33 and is still missed.
    const double share = own[0][b].nsPerFrame / fastest;
    lines.push_back(format("at block %.0f on noise Skarnel costs ", table.blocks[b]) +
                    format("%.2f", share) + " of the fastest peer (" + fastestName +
                    format(", %.1f ns); aim 0.33: ", fastest) + verdict(share <= 1.0 / 3.0));
  }
  for (size_t k = 0; k < table.blocks.size(); ++k) {
    // This goal counts in both directions: silence at 9.5 ns against noise at 10 ns gives 0.950,
    // held, while 8.5 ns gives 0.850 and is missed although silence is cheaper.
    const double ratio = own[1][k].nsPerFrame / own[0][k].nsPerFrame;
    lines.push_back(format("block %.0f: silence / noise ", table.blocks[k]) +
                    format("%.3f", ratio) +
                    " (within 10 %: " + verdict(std::abs(ratio - 1.0) <= 0.1) + ")");
  }
  const int at32 = indexOfBlock(table, 32);
  const int at4096 = indexOfBlock(table, 4096);
  if (at32 >= 0 && at4096 >= 0) {
    for (int signal = 0; signal < 2; ++signal) {
      // Only small blocks that cost more can miss this goal: 12 ns against 10 ns gives 1.200,
      // held, 14 ns gives 1.400, missed, and a ratio below 1 holds.
      const double ratio = own[signal][static_cast<size_t>(at32)].nsPerFrame /
                           own[signal][static_cast<size_t>(at4096)].nsPerFrame;
      lines.push_back(std::string(kSignalNames[signal]) + ": block 32 / block 4096 " +
                      format("%.3f", ratio) + " (within 30 %: " + verdict(ratio <= 1.3) + ")");
    }
  }
  return lines;
}

}  // namespace skarnel::peerbench
