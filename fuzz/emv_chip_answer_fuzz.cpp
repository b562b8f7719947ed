// The EMV kernel against arbitrary chip answers: each APDU gets the next
// slice of the input (a length byte, then that many bytes), so selection,
// records, GENERATE AC and the scripts meet every shape of answer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <platform/path.h>

#include "emv_kernel/emv_kernel.h"
#include "fuzz_support.h"

namespace {

// Acts as the card and host side of the kernel. APDU answers and the host reply are cut from the
// fuzz input in order, while the PIN, amount, application choice and messages are fixed.
class FuzzCard : public OEmvIntf {
 public:
  FuzzCard(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Reads one length byte, then that many bytes, clipped to what is left. For input 03 AA BB the
  // answer is AA BB with length 2. An exhausted input, or a slice larger than the caller's buffer,
  // returns 1.
  int iIFDIccExchangeAPDU(int, const unsigned char*, unsigned* length, unsigned char* answer) override {
    if (at_ >= size_) return 1;
    size_t n = data_[at_++];
    if (n > size_ - at_) n = size_ - at_;
    if (n > *length) return 1;
    memcpy(answer, data_ + at_, n);
    at_ += n;
    *length = static_cast<unsigned>(n);
    return 0;
  }
  // Takes the next sizeof(tEmvHostResponse) bytes, leaving the rest of the reply zero when the
  // input runs short.
  int iOnlineAuthorisation(int, int, unsigned char* response, int) override {
    tEmvHostResponse r{};
    const size_t n = size_ - at_ < sizeof r ? size_ - at_ : sizeof r;
    if (n) memcpy(&r, data_ + at_, n);
    at_ += n;
    memcpy(response, &r, sizeof r);
    return 0;
  }
  int iGetPin(char* block, int* length, int) override {
    strcpy(block, "241234FFFFFFFFFF");
    *length = 4;
    return 0;
  }
  int iGetAmount(double* amount) override {
    *amount = 100;
    return 0;
  }
  int iSelectApplication(char**, unsigned count, int* chosen, int) override {
    *chosen = static_cast<int>(count) - 1;
    return 0;
  }
  int DisplayMessage(int, int) override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

// Runs one transaction through the kernel's steps in order. Selection, initialisation, loading and
// action analysis must return 0 to go on, while the other steps run whatever they return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCard card(data, size);
  // The kernel's data store in the private folder.
  static const std::string home = platform::ToWindowsPath(fuzzsupport::Runtime());
  EmvKernel kernel;
  kernel.vSetHomeFolder(home);
  kernel.vSetCallback(&card);
  kernel.LoadCfg_AppIds("A0000000031010=A0000000041010=");
  int autoSelect = 0, ac = 0;
  if (kernel.iEmvXBuildAppCandidates() != 0 || kernel.iEmvXApplicationSelected(&autoSelect) != 0) return 0;
  if (kernel.iEmvXApplicationInitialised() != 0 || kernel.iEmvXApplicationLoaded() != 0) return 0;
  kernel.iEmvXDataAuthentification();
  kernel.iEmvXProcessingRestrictions();
  kernel.iEmvXCardHolderVerification();
  kernel.iEmvXTerminalRiskManagement();
  if (kernel.iEmvXTerminalActionAnalysis(&ac) != 0) return 0;
  kernel.iEmvXOnlineAuthorisation(&ac);
  kernel.iEmvXCompleted(&ac, 0);
  char text[2048];
  int length = 0;
  // Reading a tag and the script results afterwards also runs these output paths on data shaped by
  // the fuzzed answers.
  kernel.iGetTagValue("57", text, &length);
  kernel.iGetScriptResult(text);
  return 0;
}
