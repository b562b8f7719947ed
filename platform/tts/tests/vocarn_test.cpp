// The speech stand-in: requests by code, the markup turned into SSML, and a
// prompt spoken into a WAV file of plausible length.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/runtime.h"
#include "platform/vocarn.h"
#include "test_support.h"

namespace {

// Seconds of audio in a PCM WAV file; -1 when it is none.
double WaveSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 44 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) return -1;
  uint32_t byteRate = 0;
  memcpy(&byteRate, data.data() + 28, 4);
  if (byteRate == 0) return -1;
  return static_cast<double>(data.size() - 44) / byteRate;
}

TEST(Vocarn, RequestsByCode) {
  CVocarn v;
  int value = 0;
  EXPECT_EQ(v.iProcSpeech(VOCARN_GET_VOLUME, &value), 0);
  EXPECT_EQ(value, 100);
  value = 60;
  EXPECT_EQ(v.iProcSpeech(VOCARN_SET_VOLUME, &value), 0);
  value = 101;
  EXPECT_EQ(v.iProcSpeech(VOCARN_SET_VOLUME, &value), 16);
  EXPECT_EQ(v.iProcSpeech(VOCARN_GET_VOLUME, &value), 0);
  EXPECT_EQ(value, 60);
  value = -3;
  EXPECT_EQ(v.iProcSpeech(VOCARN_SET_RATE, &value), 0);
  EXPECT_EQ(v.iProcSpeech(VOCARN_GET_RATE, &value), 0);
  EXPECT_EQ(value, -3);
  EXPECT_EQ(v.iProcSpeech(VOCARN_GET_RATE, nullptr), 1);
  EXPECT_EQ(v.iProcSpeech(VOCARN_STOP, nullptr), 0);
  EXPECT_EQ(v.iProcSpeech(99, &value), 1);
}

TEST(Vocarn, MarkupBecomesSsml) {
  EXPECT_EQ(CVocarn::sToSsml(u"<voice required='name=Microsoft Sam'>Hello & <b>"),
            "<speak><voice name=\"en\">Hello &amp; &lt;b&gt;</voice></speak>");
  EXPECT_EQ(CVocarn::sToSsml(u"<voice required='name=de'>Eins<silence msec='3000'/><voice required='name=en-us'>Two"),
            "<speak><voice name=\"de\">Eins<break time=\"3000ms\"/></voice><voice name=\"en-us\">Two</voice></speak>");
  EXPECT_EQ(CVocarn::sToSsml(u"a\"b'c"), "<speak>a&quot;b'c</speak>");
}

TEST(Vocarn, APromptIsSpokenIntoAWaveFile) {
  CVocarn v;
  ASSERT_EQ(v.iPlay(u"<voice required='name=en'>Please take your card and your cash."), 0);
  ASSERT_TRUE(v.bWaitIdle(20000));
  const double seconds = WaveSeconds(CVocarn::sWavePath());
  EXPECT_GT(seconds, 1.0) << "eight words";
  EXPECT_LT(seconds, 10.0);
  // A longer prompt with a pause is longer; a stop ends a speech in progress.
  ASSERT_EQ(v.iPlay(u"Please take your card.<silence msec='2000'/>Please take your card."), 0);
  ASSERT_TRUE(v.bWaitIdle(20000));
  EXPECT_GT(WaveSeconds(CVocarn::sWavePath()), seconds);
  ASSERT_EQ(v.iPlay(u"One two three four five six seven eight nine ten eleven twelve."), 0);
  EXPECT_EQ(v.iProcSpeech(VOCARN_STOP, nullptr), 0);
  EXPECT_TRUE(v.bWaitIdle(1000));
}

}  // namespace
