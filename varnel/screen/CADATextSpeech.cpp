#include "screen/CADATextSpeech.h"

CADATextSpeech& CADATextSpeech::GetInstance() {
  static CADATextSpeech instance;
  return instance;
}
