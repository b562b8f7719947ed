// The application table of the kernel's data store and the kernel data object.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "emv_kernel/emv_kernel.h"
#include "platform/path.h"

namespace emvk {

namespace {

// Every table file must start with these eight bytes; Load compares them before it reads anything
// else.
constexpr char kMagic[8] = {'E', 'M', 'V', 'X', 'D', 'A', 'T', '1'};
constexpr size_t kMaxRecords = 255;

// A 32-bit FNV-1a hash over every byte before the trailing checksum. Save and Load hash the same
// span, so a changed byte or a cut file gives a mismatch.
uint32_t Checksum(const std::string& data) {
  uint32_t h = 2166136261u;
  for (unsigned char c : data) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

AppTable& AppTable::Instance() {
  // The table is created on first use and never destroyed, so references to its records stay valid
  // for the life of the process.
  static AppTable* table = new AppTable();
  return *table;
}

void AppTable::SetPath(const std::string& path) {
  path_ = path;
  // A new path clears the damaged mark, so Save may write to it again.
  damaged_ = false;
}

bool AppTable::Load() {
  records_.clear();
  damaged_ = false;
  if (path_.empty()) return true;
  std::ifstream in(platform::MapPath(path_), std::ios::binary);
  if (!in) return true;  // a first start: an empty table
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t count = 0, sum = 0;
  // The table stays marked damaged until every check passes. A file that fails any check leaves an
  // empty table, and Save refuses to write over that file.
  damaged_ = true;
  if (data.size() < sizeof kMagic + 8 || memcmp(data.data(), kMagic, sizeof kMagic) != 0) return false;
  memcpy(&count, data.data() + sizeof kMagic, 4);
  // The file holds the magic, a 4-byte count, count raw records and a 4-byte checksum. Two records
  // need exactly 16 + 2 * sizeof(tEmvAppRecord) bytes, and any other size is refused.
  if (count > kMaxRecords || data.size() != sizeof kMagic + 8 + count * sizeof(tEmvAppRecord)) return false;
  memcpy(&sum, data.data() + data.size() - 4, 4);
  if (sum != Checksum(data.substr(0, data.size() - 4))) return false;
  damaged_ = false;
  records_.resize(count);
  // Records begin after the magic and the count, at byte 12.
  if (count) memcpy(records_.data(), data.data() + sizeof kMagic + 4, count * sizeof(tEmvAppRecord));
  return true;
}

bool AppTable::Save() const {
  if (path_.empty() || damaged_) return false;
  std::string data(kMagic, sizeof kMagic);
  const uint32_t count = static_cast<uint32_t>(records_.size());
  data.append(reinterpret_cast<const char*>(&count), 4);
  if (count) data.append(reinterpret_cast<const char*>(records_.data()), count * sizeof(tEmvAppRecord));
  const uint32_t sum = Checksum(data);
  data.append(reinterpret_cast<const char*>(&sum), 4);
  std::ofstream out(platform::MapPath(path_), std::ios::binary | std::ios::trunc);
  // The file is truncated before writing. The call succeeds only when the whole image is written
  // and flushed.
  return out.write(data.data(), static_cast<std::streamsize>(data.size())) && out.flush();
}

void KernelData::Release(KernelData* self) { delete self; }

int KernelData::Open(KernelData* self) { return self && AppTable::Instance().Load() ? 1 : 0; }

int KernelData::Save(KernelData* self) { return self && AppTable::Instance().Save() ? 1 : 0; }

int KernelData::Read(KernelData* self, tEmvAppRecord* records, int count) {
  if (!self || !records || count <= 0) return 0;
  const auto& table = AppTable::Instance().Records();
  // At most count records are copied, fewer when the table holds fewer; the return is the number
  // copied.
  const int n = static_cast<int>(table.size()) < count ? static_cast<int>(table.size()) : count;
  if (n) memcpy(records, table.data(), static_cast<size_t>(n) * sizeof(tEmvAppRecord));
  return n;
}

int KernelData::Write(KernelData* self, const tEmvAppRecord* records, int count) {
  if (!self || !records || count < 0 || count > static_cast<int>(kMaxRecords)) return 0;
  // Only the in-memory table changes until KernelData::Save writes it. A count of 0 empties the
  // table.
  AppTable::Instance().Records().assign(records, records + count);
  return count;
}

}  // namespace emvk

extern "C" int EmvKernelCreate(EmvKernel** kernel) {
  if (!kernel) return 1;
  *kernel = new EmvKernel();
  return 0;
}

extern "C" void EmvKernelRelease(EmvKernel* kernel) { delete kernel; }

// Only kind 2 creates an object, a KernelData. Any other kind leaves *object null and returns 1.
extern "C" int EmvKernelCreateObject(int kind, void** object) {
  if (!object) return 1;
  *object = nullptr;
  if (kind != 2) return 1;
  *object = new emvk::KernelData();
  return 0;
}
