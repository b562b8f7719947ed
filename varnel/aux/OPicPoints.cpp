#include "aux/OPicPoints.h"

OPicPoints& OPicPoints::GetInstance() {
  static OPicPoints instance;
  return instance;
}

void OPicPoints::vLoadSettings() {
  // The picture-point settings themselves are read when the points are used.
  m_bLoaded = !m_strConfigPath.empty();
}
