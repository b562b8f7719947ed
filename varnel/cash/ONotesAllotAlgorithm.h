// The note mix: for one withdrawal, how many notes each cassette gives.
// Method 0 fills each note type from its cassettes one after the other;
// method 1 spreads the notes of a type over its cassettes in proportion to
// the notes each holds. Cassettes of one type are served in ascending id
// order (byte order).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class ONotesAllotAlgorithm {
 public:
  // id -> (remaining notes, allotted notes)
  using CandidateMap = std::map<std::string, std::pair<uint32_t, uint32_t>>;

  static ONotesAllotAlgorithm* oGetInstance();
  virtual ~ONotesAllotAlgorithm() = default;

  // requested notes per note type 1..n; 0 when the dispense table holds a
  // valid mix, 1 on any failure.
  int iNotesAllot(const int32_t* requested, int n);
  int vGetDDCErrorCode(char* out) const;

  int iGetCassetteNotesAllot(int noteType, CandidateMap& map);
  int iNormalBaseAllot(uint32_t requested, CandidateMap& map) const;
  int iProportionBaseAllot(uint32_t requested, CandidateMap& map) const;
  int iSetAllotResult(const CandidateMap& map, int& counter) const;
  bool bGetAllotMethod() const;
  int32_t iGetNoteValueByType(int noteType) const;
  int32_t iGetNoteValueByID(const char* id) const;

 private:
  void vReadConfiguredCode();
  char m_szDDCErrorCode[8] = "0004";
};
