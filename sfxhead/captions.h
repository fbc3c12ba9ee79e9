// The two caption lines of the progress window in seven languages, and the choice of language.
//
// The caption bytes are stored in the ANSI code page of the language they belong to and drawn
// unchanged: a system whose default language is one of these has that code page as its ANSI code
// page, and every other system gets English, which is plain ASCII.
#ifndef SFXHEAD_CAPTIONS_H
#define SFXHEAD_CAPTIONS_H

#include <stdint.h>

// Language order of both tables and of LangIndex.
enum CaptionLanguage : uint8_t {
  LanguageEnglish = 0,
  LanguageCzech = 1,
  LanguageGerman = 2,
  LanguageFrench = 3,
  LanguageItalian = 4,
  LanguageDutch = 5,
  LanguageRussian = 6,
  LanguageCount = 7
};

// An exact byte sequence; Length bytes are drawn, no terminator.
struct Caption {
  const char* Bytes;
  int32_t Length;
};

extern const Caption TitleCaptions[LanguageCount];  // first line: the stage
extern const Caption WaitCaptions[LanguageCount];   // second line: please wait

// The caption language for a system default LANGID, taken by its low 8 bits (so every sublanguage
// and a user-defined primary language with the same low bits count too). 0 (English) when the
// value names none of the six others.
uint8_t CaptionLanguageFor(uint16_t langId);

#endif
