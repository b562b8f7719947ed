// The transaction object: the terminal's identity and the card data of a session.
#pragma once

class OTransaction {
 public:
  static OTransaction& GetInstance();
  virtual ~OTransaction() = default;
  // Identity load from the configuration document (atmnum, banknum,
  // branchnum of the current bank); 1 when CurrentBank is missing, else 0.
  int iLoadAtmIdentity();

 private:
  OTransaction() = default;
};
