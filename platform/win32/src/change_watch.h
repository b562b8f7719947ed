// Watches on files and folders that tell whether a kept answer still stands,
// without a stat per use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::detail {

class ChangeWatch;

// The watches one kept answer depends on. It holds while none of them has
// seen a change since it was armed; it cannot be had (null) where changes
// may go unseen, and then the caller keeps to its stats.
class Watched {
 public:
  enum Kind {
    kSelf,     // a folder renamed or removed
    kNames,    // that, or a name made, removed or renamed in the folder
    kContent,  // a file written, truncated, its times or mode set, renamed or removed
  };
  ~Watched();
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  // A folder and the name in it (any case) that an answer depends on.
  struct Name {
    std::string folder, name;
  };
  // Arms the watches of an absolute path's answer: kSelf on every folder
  // above it, kNames on each folder given for the name given, kContent on
  // the file itself when content. Null when the path goes through a link,
  // "." or "..", lies on a file system without change events, or a watch
  // cannot be added.
  static std::shared_ptr<Watched> Arm(const std::string& path, const std::vector<Name>& names, bool content);
  // True while no watch has seen a change: one read of the pending events.
  bool Holds();
  // Watches again what saw a change, from now on; the answer must be checked
  // again after this. False when that cannot be done.
  bool Rearm();
  const std::string& Path() const { return path_; }

 private:
  struct Dep;
  Watched() = default;
  std::string path_;
  std::vector<Dep> deps_;
  friend class ChangeWatch;
};

// Adds the names a case-blind look-up's answer depends on: each component
// of native spelt otherwise than asked, in its folder. False when the two
// absolute paths do not have as many components.
bool ChangedSpellings(const std::string& asked, const std::string& native, std::vector<Watched::Name>* names);
// The last component of an absolute path, in its folder.
Watched::Name LastName(const std::string& path);

}  // namespace platform::detail
