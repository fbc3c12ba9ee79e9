// The progress display's fixed tables: bar figures, caption language and caption bytes. Runs
// natively and as a 32-bit Windows program, whose x87 arithmetic is the one that ships.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstring>
#include <string>

#include "captions.h"
#include "progress_math.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

std::string Percent(float r) {
  char text[PercentTextCap];
  std::memset(text, 'x', sizeof text);
  uint32_t length = PercentText(r, text);
  EXPECT_LT(length, PercentTextCap);
  EXPECT_EQ(text[length], 0) << "terminated";
  EXPECT_EQ(std::strlen(text), length);
  return std::string(text, length);
}

struct FigureCase {
  int32_t Done, Total;
  float Ratio;
  const char* Text;
  int32_t Width;
};

TEST(ProgressFigures, WorkedValues) {
  const FigureCase cases[] = {
      {0, 0, 0.0f, "0 %", 0},
      {1, 8, 0.125f, "13 %", 36},           // a half rounds up
      {3, 8, 0.375f, "38 %", 108},
      {1, 3, 0.33333334f, "33 %", 96},
      {445, 1000, 0.44499999f, "44 %", 128},  // the single-precision share lies below 0.445
      {2, 3, 0.66666669f, "67 %", 192},
      {995, 1000, 0.995f, "100 %", 286},
      {999, 1000, 0.99900001f, "100 %", 287},  // one pixel short of full
      {1, 1, 1.0f, "100 %", 288},
      {0, 1000, 0.0f, "0 %", 0},
      {5, 1000, 0.005f, "0 %", 1},  // 0.005 in single precision lies just below a half percent
      {2147483646, 2147483647, 1.0f, "100 %", 288},
      {1, 2147483647, 4.656612873077393e-10f, "0 %", 0},
  };
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Done) + " / " + std::to_string(c.Total));
    float r = ProgressRatio(c.Done, c.Total);
    EXPECT_EQ(r, c.Ratio);
    EXPECT_EQ(Percent(r), c.Text);
    EXPECT_EQ(DoneWidth(r), c.Width);
  }
}

// Shares outside 0..1 cannot come from a sound pre-scan; the bar still stays within its frame
// and never shows a sign or more than 100.
TEST(ProgressFigures, OutOfRangeSharesAreKeptWithinTheBar) {
  const FigureCase cases[] = {
      {5, 0, 0.0f, "0 %", 0},             // no total: nothing is divided
      {5, -10, 0.0f, "0 %", 0},           // a total past 2^31 - 1 read as negative
      {-5, 10, 0.0f, "0 %", 0},           // negative progress
      {15, 10, 1.0f, "100 %", 288},       // more written than totalled
      {2147483647, 1, 1.0f, "100 %", 288},
      {-2147483647 - 1, 1, 0.0f, "0 %", 0},
  };
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Done) + " / " + std::to_string(c.Total));
    float r = ProgressRatio(c.Done, c.Total);
    EXPECT_EQ(r, c.Ratio);
    EXPECT_EQ(Percent(r), c.Text);
    EXPECT_EQ(DoneWidth(r), c.Width);
  }
  // The text and width take a share as given, and keep it within 0..1 too.
  const float raw[] = {-0.5f, -1e30f, 1.5f, 1e30f};
  const char* texts[] = {"0 %", "0 %", "100 %", "100 %"};
  const int32_t widths[] = {0, 0, 288, 288};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Percent(raw[i]), texts[i]) << raw[i];
    EXPECT_EQ(DoneWidth(raw[i]), widths[i]) << raw[i];
  }
}

// Every share a bar can show: the text grows with the share, one step at a time, and reaches 100
// only in the last half percent; the width never passes 288.
TEST(ProgressFigures, EveryPercentOfAThousandBytes) {
  int previous = 0;
  for (int32_t done = 0; done <= 1000; ++done) {
    float r = ProgressRatio(done, 1000);
    std::string text = Percent(r);
    ASSERT_EQ(text.substr(text.size() - 2), " %");
    int percent = std::stoi(text);
    ASSERT_TRUE(percent == previous || percent == previous + 1) << done;
    ASSERT_EQ(percent == 100, done >= 995) << done;
    ASSERT_LE(DoneWidth(r), 288);
    ASSERT_EQ(DoneWidth(r) == 288, done == 1000) << done;
    previous = percent;
  }
}

struct LanguageCase {
  uint16_t LangId;
  uint8_t Index;
};

TEST(CaptionLanguage, LowEightBitsOfTheSystemLanguage) {
  const LanguageCase cases[] = {
      {0x0409, LanguageEnglish},  // English, United States
      {0x0809, LanguageEnglish},  // English, United Kingdom
      {0x0405, LanguageCzech},
      {0x0407, LanguageGerman},
      {0x0C07, LanguageGerman},   // Austria
      {0x040C, LanguageFrench},
      {0x0C0C, LanguageFrench},   // Canada
      {0x0410, LanguageItalian},
      {0x0810, LanguageItalian},  // Switzerland
      {0x0413, LanguageDutch},
      {0x0813, LanguageDutch},    // Belgium
      {0x0419, LanguageRussian},
      {0x0819, LanguageRussian},  // Moldova
      {0x041B, LanguageEnglish},  // Slovak: no fallback to Czech
      {0x0422, LanguageEnglish},  // Ukrainian: no fallback to Russian
      {0x0415, LanguageEnglish},  // Polish
      {0x0205, LanguageCzech},    // user-defined primary 0x205: its low 8 bits are Czech's
      {0x0000, LanguageEnglish},  // neutral
      {0x007F, LanguageEnglish},  // invariant
      {0xFC19, LanguageRussian},
  };
  for (const LanguageCase& c : cases)
    EXPECT_EQ(CaptionLanguageFor(c.LangId), c.Index) << std::hex << c.LangId;
}

// The caption bytes read back in their language's code page, as a system of that language draws
// them: UTF-8 here, from the system's own code page tables.
std::string Decode(const Caption& caption, int codePage) {
#ifdef _WIN32
  wchar_t wide[64];
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, caption.Bytes, caption.Length, wide,
                              64);
  if (n <= 0) return "<undecodable>";
  char utf8[256];
  int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr);
  if (m <= 0) return "<undecodable>";
  return std::string(utf8, size_t(m));
#else
  std::string from = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == iconv_t(-1)) return "<no converter>";
  std::string in(caption.Bytes, size_t(caption.Length));
  char out[256];
  char* inPtr = &in[0];
  size_t inLeft = in.size();
  char* outPtr = out;
  size_t outLeft = sizeof out;
  size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == size_t(-1) || inLeft) return "<undecodable>";
  return std::string(out, sizeof out - outLeft);
#endif
}

struct CaptionCase {
  uint8_t Index;
  int CodePage;
  const char* Title;  // UTF-8
  int32_t TitleLength;
  const char* Wait;   // UTF-8
  int32_t WaitLength;
};

TEST(Captions, TextsAndLengthsInEachLanguagesCodePage) {
  const CaptionCase cases[] = {
      {LanguageEnglish, 1252, "Initialization", 14, "Please wait...", 14},
      {LanguageCzech, 1250, "Inicializace", 12, "\xC4\x8C" "ekejte pros\xC3\xADm...", 17},
      {LanguageGerman, 1252, "Initialisierung", 15, "Bitte warten...", 15},
      {LanguageFrench, 1252, "Initialisation", 14,
       "Attendez, s\xE2\x80\x99il vous pla\xC3\xAEt...", 28},
      {LanguageItalian, 1252, "Inizializzazione", 16, "Attendere prego...", 18},
      {LanguageDutch, 1252, "Initialiseren", 13, "Even geduld alstublieft...", 26},
      {LanguageRussian, 1251, "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB0",
       9,
       "\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBE\xD0\xB6\xD0\xB4\xD0\xB8\xD1\x82\xD0\xB5 "
       "\xD0\xBF\xD0\xBE\xD0\xB6\xD0\xB0\xD0\xBB\xD1\x83\xD0\xB9\xD1\x81\xD1\x82\xD0\xB0...",
       23},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(int(c.Index));
    const Caption& title = TitleCaptions[c.Index];
    const Caption& wait = WaitCaptions[c.Index];
    EXPECT_EQ(title.Length, c.TitleLength);
    EXPECT_EQ(wait.Length, c.WaitLength);
    EXPECT_EQ(Decode(title, c.CodePage), c.Title);
    EXPECT_EQ(Decode(wait, c.CodePage), c.Wait);
    // Drawn by length: no terminator inside, and three full stops rather than an ellipsis.
    EXPECT_EQ(std::memchr(title.Bytes, 0, size_t(title.Length)), nullptr);
    EXPECT_EQ(std::memchr(wait.Bytes, 0, size_t(wait.Length)), nullptr);
    EXPECT_EQ(std::string(wait.Bytes + wait.Length - 3, 3), "...");
  }
}

TEST(Captions, BytesOutsideAscii) {
  // Czech in windows-1250: "Č" 0xC8, "í" 0xED.
  EXPECT_EQ(std::string(WaitCaptions[LanguageCzech].Bytes, 17),
            std::string("\xC8" "ekejte pros\xEDm..."));
  // French: the typographic apostrophe 0x92 (not 0x27) and "î" 0xEE.
  const Caption& french = WaitCaptions[LanguageFrench];
  EXPECT_EQ(uint8_t(french.Bytes[11]), 0x92);
  EXPECT_EQ(uint8_t(french.Bytes[23]), 0xEE);
  EXPECT_EQ(std::memchr(french.Bytes, '\'', size_t(french.Length)), nullptr);
  // Russian in windows-1251: one byte a letter, "Н" 0xCD and "П" 0xCF.
  EXPECT_EQ(uint8_t(TitleCaptions[LanguageRussian].Bytes[0]), 0xCD);
  EXPECT_EQ(uint8_t(WaitCaptions[LanguageRussian].Bytes[0]), 0xCF);
  // Every other caption is plain ASCII.
  for (uint8_t i : {LanguageEnglish, LanguageGerman, LanguageItalian, LanguageDutch}) {
    for (const Caption* c : {&TitleCaptions[i], &WaitCaptions[i]})
      for (int32_t k = 0; k < c->Length; ++k) EXPECT_LT(uint8_t(c->Bytes[k]), 0x80) << int(i);
  }
  for (int32_t k = 0; k < TitleCaptions[LanguageCzech].Length; ++k)
    EXPECT_LT(uint8_t(TitleCaptions[LanguageCzech].Bytes[k]), 0x80);
  for (int32_t k = 0; k < TitleCaptions[LanguageFrench].Length; ++k)
    EXPECT_LT(uint8_t(TitleCaptions[LanguageFrench].Bytes[k]), 0x80);
}

}  // namespace
