#include "captions.h"

// Czech in windows-1250, Russian in windows-1251, the rest in windows-1252. The French apostrophe
// is the typographic one (0x92), and every second line ends in three full stops.
const Caption TitleCaptions[LanguageCount] = {
    {"Initialization", 14},
    {"Inicializace", 12},
    {"Initialisierung", 15},
    {"Initialisation", 14},
    {"Inizializzazione", 16},
    {"Initialiseren", 13},
    {"\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0", 9},
};

const Caption WaitCaptions[LanguageCount] = {
    {"Please wait...", 14},
    {"\xC8" "ekejte pros\xEDm...", 17},
    {"Bitte warten...", 15},
    {"Attendez, s\x92il vous pla\xEEt...", 28},
    {"Attendere prego...", 18},
    {"Even geduld alstublieft...", 26},
    {"\xCF\xEE\xE4\xEE\xE6\xE4\xE8\xF2\xE5 \xEF\xEE\xE6\xE0\xEB\xF3\xE9\xF1\xF2\xE0...", 23},
};

uint8_t CaptionLanguageFor(uint16_t langId) {
  switch (langId & 0xFF) {
    case 0x05: return LanguageCzech;
    case 0x07: return LanguageGerman;
    case 0x0C: return LanguageFrench;
    case 0x10: return LanguageItalian;
    case 0x13: return LanguageDutch;
    case 0x19: return LanguageRussian;
    default: return LanguageEnglish;
  }
}
