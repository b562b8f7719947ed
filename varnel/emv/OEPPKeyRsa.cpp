// The PIN pad object's RSA operations over the PIN pad library.
#include "emv/OEPPKey.h"
#include "emv/ORKTHelper.h"

// Only when the key exchange start returns 0 does the import run; any other start code is returned
// as it is. The random value the start writes into the 64-byte buffer is not used further here.
// Value and signature are each passed as kKeyBlock (256) bytes with a PKCS #1 v1.5 signature. A
// null value or signature gives -1 before the PIN pad is touched.
int OEPPKey::iImportRSAPublicKey(const tRsaImport& args) {
  if (!args.pValue || !args.pSignature) return -1;
  tDevReturn ret[kDevReturnEntries] = {};
  unsigned char random[64];
  int randomLength = sizeof random;
  const int rc = m_oKey.StartKeyChange(ret, random, &randomLength, args.iTimeoutMs);
  if (rc != 0) return rc;
  return m_oKey.ImportRSAPublicKey(ret, args.pszKeyName, args.uUse, args.pValue, ORKTHelper::kKeyBlock,
                                   args.pszSignatureKey, PIN_SIGN_RSASSA_PKCS1_V1_5, args.pSignature,
                                   ORKTHelper::kKeyBlock, args.iTimeoutMs);
}

int OEPPKey::iImportRSASignedDESKey(const tRsaImport& args, std::string* kvv) {
  // kvv is emptied first, so every failing path leaves it empty.
  if (kvv) kvv->clear();
  if (!args.pValue || !args.pSignature) return -1;
  tDevReturn ret[kDevReturnEntries] = {};
  unsigned char kcv[8] = {};
  int kcvLength = sizeof kcv;
  const int rc = m_oKey.ImportRSASignedDesKey(ret, args.pszKeyName, args.uUse, args.pValue, ORKTHelper::kKeyBlock,
                                              args.pszSignatureKey, PIN_SIGN_RSASSA_PKCS1_V1_5, args.pSignature,
                                              ORKTHelper::kKeyBlock, kcv, &kcvLength, args.iTimeoutMs);
  if (rc != 0) return rc;
  // An import that returns 0 but gives fewer than three check bytes still fails with -1, because
  // the six hex digits need three bytes.
  if (kcvLength < 3) return -1;
  if (kvv) *kvv = ORKTHelper::sFormatKcv(kcv, kcvLength);
  return 0;
}

int OEPPKey::iExportRSASignedItem(int item, int timeoutMs, std::vector<unsigned char>* value,
                                  std::vector<unsigned char>* signature) {
  // Each vector gets 512 bytes of room. The lengths passed to the library are these capacities and
  // come back as the counts it wrote.
  value->assign(512, 0);
  signature->assign(512, 0);
  int valueLength = static_cast<int>(value->size()), signatureLength = static_cast<int>(signature->size());
  tDevReturn ret[kDevReturnEntries] = {};
  const int rc = m_oKey.ExportRSAIssuerSignedItem(ret, item, value->data(), &valueLength, signature->data(),
                                                  &signatureLength, timeoutMs);
  // A serial number longer than 16 bytes fails even when the library returned 0. Then both vectors
  // end empty and -1 is returned, while a library error keeps its own code.
  const bool ok = rc == 0 && (item != PIN_ITEM_SERIAL || valueLength <= 16);
  value->resize(ok ? static_cast<size_t>(valueLength) : 0);
  signature->resize(ok ? static_cast<size_t>(signatureLength) : 0);
  return ok ? 0 : (rc != 0 ? rc : -1);
}
