// The night-safe depository.
#pragma once

class CNightSafeDeposit {
 public:
  static CNightSafeDeposit& GetInstance();
  virtual ~CNightSafeDeposit() = default;
  // Writes the night-safe status of the status file.
  void vUpdateDevStatus(char status, const char* text);
  // The bag deposit of a reply: opens the bag door and takes the bag; 0 done.
  int iDoDeposit();

 private:
  CNightSafeDeposit() = default;
};
