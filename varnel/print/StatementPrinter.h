// The statement printer.
#pragma once

class StatementPrinter {
 public:
  static StatementPrinter& GetInstance();
  virtual ~StatementPrinter() = default;
  // Writes the statement printer's status keys.
  int iUpdateDevStatus(char status);

 private:
  StatementPrinter() = default;
};
