// The separator-page table of the Vista kit's plug-in: the six text blocks
// of the model's separator page (title, user, copy count and the others),
// read once at attach from the model data file's "SeparatorPage" table.
#pragma once

#include "model_data_file.h"
#include "plat/types.h"

// One block: its text, its two display texts and its last number (the font
// size of the block).
struct SeparatorPageRow {
  CHAR szText[kModelMaxText8];
  WCHAR szWide1[kModelMaxText16];
  WCHAR szWide2[kModelMaxText16];
  DWORD dwValue;
};

// Seven rows; the reader fills the first six and the last stays empty.
inline constexpr int kSeparatorPageRows = 7;
inline constexpr int kSeparatorPageBlocks = 6;

// Clears the table, then fills it from the table's default record: 128
// bytes holding six 20-byte blocks from byte 8 on, each {number, 8-bit text
// offset, UTF-16 text offset, UTF-16 text offset, number}. A missing table
// or record leaves the table clear; an offset that reads no text leaves
// that text empty.
void ReadSeparatorPageSetting(ModelDataFile* f);
const SeparatorPageRow* SeparatorPageTable();
