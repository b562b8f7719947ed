// The envelope depository, as the transaction reply reaches it.
#pragma once

class CEnvelope {
 public:
  static CEnvelope& GetInstance();
  virtual ~CEnvelope() = default;
  // Kernel function '1' with a depository: the envelope deposit; NEXT_CMD or NEXT_MSG.
  int iDoEnvelopeDeposit();
  // Set once the deposit's retry has run; cleared before each deposit.
  int m_iRetryDone = 0;

 private:
  CEnvelope() = default;
};
