/*
 * Maps a model's numeric language code to the text of a PJL language command. A constant table
 * pairs codes with command names, and one function scans it from the top and returns the stored
 * name or null. Nothing changes at run time, so calls need no order.
 */
#include "pjl_language.h"

namespace {

struct LanguageCommand {
  DWORD code;
  const char* command;
};

// Codes are matched whole, so a general code and its regional ones need their own rows: 22, 1046
// and 2070 give three different Portuguese commands.
constexpr LanguageCommand kLanguages[] = {
    {1, "DrvLanguageArabic"},         {2, "DrvLanguageBulgarian"},      {3, "DrvLanguageCatalan"},
    {5, "DrvLanguageCzech"},          {6, "DrvLanguageDanish"},         {7, "DrvLanguageGerman"},
    {8, "DrvLanguageGreek"},          {9, "DrvLanguageUSA"},            {10, "DrvLanguageSpanish"},
    {11, "DrvLanguageFinnish"},       {12, "DrvLanguageFrench"},        {13, "DrvLanguageHebrew"},
    {14, "DrvLanguageHungarian"},     {15, "DrvLanguageIcelandic"},     {16, "DrvLanguageItalian"},
    {17, "DrvLanguageJapanese"},      {18, "DrvLanguageKorean"},        {19, "DrvLanguageDutch"},
    {20, "DrvLanguageNorwegian"},     {21, "DrvLanguagePolish"},        {22, "DrvLanguagePortuguese"},
    {24, "DrvLanguageRomanian"},      {25, "DrvLanguageRussian"},       {26, "DrvLanguageCroatian"},
    {27, "DrvLanguageSlovak"},        {29, "DrvLanguageSwedish"},       {30, "DrvLanguageThai"},
    {31, "DrvLanguageTurkish"},       {32, "DrvLanguageUrdu"},          {33, "DrvLanguageIndonesian"},
    {34, "DrvLanguageUkrainian"},     {35, "DrvLanguageBelarusian"},    {36, "DrvLanguageSlovenian"},
    {37, "DrvLanguageEstonian"},      {38, "DrvLanguageLatvian"},       {39, "DrvLanguageLithuanian"},
    {41, "DrvLanguagePersian"},       {42, "DrvLanguageVietnamese"},    {54, "DrvLanguageAfrikaans"},
    {57, "DrvLanguageHindi"},         {58, "DrvLanguageMaltese"},       {62, "DrvLanguageMalay"},
    {80, "DrvLanguageMongolian"},     {1028, "DrvLanguageChinese_tw"},  {1033, "DrvLanguageEnglishUSA"},
    {1046, "DrvLanguagePortuguese_br"}, {2052, "DrvLanguageChinese"},   {2057, "DrvLanguageEnglishUK"},
    {2070, "DrvLanguagePortuguese_pt"},
};

}  // namespace

// The pointer leads to a string literal: it stays valid for the whole run and the caller must not
// free it.
const char* PjlLanguageCommand(DWORD code) {
  for (const LanguageCommand& l : kLanguages)
    if (l.code == code) return l.command;
  return nullptr;
}
