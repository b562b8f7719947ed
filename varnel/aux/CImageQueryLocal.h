// The image query service of the rear screen's maintenance run.
#pragma once

namespace ImageQuery {

class CImageQueryLocal {
 public:
  // 0 started / stopped.
  static int Start();
  static int Stop();
};

}  // namespace ImageQuery
