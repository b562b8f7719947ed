// The paper of the simulated printers and what they put on it. A printer is
// named by its device family ("OConsumerPrnDev" receipt, "OJournalPrnDev"
// journal, "I_PTR" and others). Paper comes from the family's Media state of
// sim::Devices (0 full, 1 low, 2 out) unless a roll length is set here: then
// each printed line uses one line of the roll, the paper is low at the low
// mark and out when the roll is used up. What a printer prints goes into
// "<runtime>/printers/<name>.txt", pictures into numbered PNG files beside it.
// Thread-safe; several programs of one runtime folder append to the same files.
#pragma once

#include <string>

namespace sim {

class Printers {
 public:
  static Printers& Instance();
  // 0 full, 1 low, 2 out.
  int Paper(const std::string& family);
  // A roll of that many lines, low at lowMark lines left; -1 lines: no roll
  // (the Media state decides again).
  void SetRoll(const std::string& family, int lines, int lowMark = 20);
  int LinesLeft(const std::string& family);
  // Uses the paper for that many lines; false (nothing used) when out.
  bool UsePaper(const std::string& family, int lines);
  // Appends text to the printer's output file.
  void Append(const std::string& outputName, const std::string& text);
  // A new numbered picture file of the printer: "<runtime>/printers/<name>_0001.png" ...
  std::string NextPicturePath(const std::string& outputName);
  static std::string OutputPath(const std::string& outputName);
  static std::string Folder();
  void Reset();
};

}  // namespace sim
