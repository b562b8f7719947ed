// The picture converter is not part of this program yet.
#include "html/CPictureConverter.h"

#include "app/VistelLog.h"

bool CPictureConverter::bResize(const std::string&, const std::string&, int, int) {
  vLogMessage("CPictureConverter::bResize NOT AVAILABLE");
  return false;
}

bool CPictureConverter::bMediaInfo(const std::string&, int&, int&) {
  vLogMessage("CPictureConverter::bMediaInfo NOT AVAILABLE");
  return false;
}
