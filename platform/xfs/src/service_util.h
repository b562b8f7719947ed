// Helpers shared by the simulated service providers.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xfs/idc.h"
#include "xfs/provider.h"

namespace xfs::detail {

using Body = std::function<HRESULT(RequestContext&, LPVOID, LPVOID*)>;

// A request whose input was copied into the body's captures.
class Prepared : public PreparedRequest {
 public:
  explicit Prepared(Body body) : body_(std::move(body)) {}
  HRESULT Run(RequestContext& context, LPVOID result, LPVOID* lpBuffer) override {
    return body_(context, result, lpBuffer);
  }

 private:
  Body body_;
};

inline std::unique_ptr<PreparedRequest> Make(Body body) { return std::make_unique<Prepared>(std::move(body)); }

// A request that completes with a fixed result and no data.
inline std::unique_ptr<PreparedRequest> Answer(HRESULT code) {
  return Make([code](RequestContext&, LPVOID, LPVOID*) -> HRESULT { return code; });
}

// A refused request: no body, *hr set.
inline std::unique_ptr<PreparedRequest> Refuse(HRESULT* hr, HRESULT code) {
  *hr = code;
  return nullptr;
}

// A zero-separated list ended by a second zero, chained to a result.
inline LPSTR ChainMultiSz(LPVOID result, const std::vector<std::string>& items) {
  size_t n = 1;
  for (auto& s : items) n += s.size() + 1;
  auto* p = static_cast<LPSTR>(ChainAlloc(result, n + 1));
  if (p == nullptr) return nullptr;
  size_t at = 0;
  for (auto& s : items) {
    std::memcpy(p + at, s.data(), s.size());
    at += s.size() + 1;
  }
  return p;
}

// The output of a chip command: the protocol and the card's answer, chained to the result.
inline HRESULT ChipIoOutput(LPVOID result, WORD protocol, const std::vector<uint8_t>& answer, LPVOID* out) {
  auto* o = static_cast<LPWFSIDCCHIPIO>(ChainAlloc(result, sizeof(WFSIDCCHIPIO)));
  if (o == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  o->wChipProtocol = protocol;
  o->ulChipDataLength = static_cast<ULONG>(answer.size());
  o->lpbChipData = ChainBytes(result, answer.data(), answer.size());
  *out = o;
  return WFS_SUCCESS;
}

}  // namespace xfs::detail
