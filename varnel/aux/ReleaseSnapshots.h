// The release files' texts taken at start-up, by full path in lower case.
// Table 1 is a restore source only; table 2 also lists the files every
// screen check re-hashes.
#pragma once

#include <map>
#include <string>

extern std::map<std::string, std::string> g_mapReleaseSnapshot1;
extern std::map<std::string, std::string> g_mapReleaseSnapshot2;
