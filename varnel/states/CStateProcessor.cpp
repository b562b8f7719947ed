/*
 * Reads one state field by index, clamping the record's field count to 128, and yields
 * CStateManager::kNoState for any index outside that range.
 */
#include "states/CStateProcessor.h"

CStateProcessor& CStateProcessor::GetInstance() {
  static CStateProcessor* processor = new CStateProcessor();
  return *processor;
}

int CStateProcessor::iGetFieldValue(const tStateRecord& record, int index) const {
  const int count = record.fieldCount < 128 ? record.fieldCount : 128;
  return index >= 0 && index < count ? record.value[index] : CStateManager::kNoState;
}
