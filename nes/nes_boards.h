// The cartridge boards between their files: the table from mapper number to set-up function
// (nes_mapper.cpp) and the set-up function of every board, grouped by the file of its family.
// A set-up installs the board's hooks in NesMachine; its MapperReset (run at every power-on
// after NesResetBanks) puts the board's own registers to their power-on values.
#pragma once

#include "nes/nes_internal.h"

struct NesBoardEntry {
    int Number;
    void (*Setup)();
};
// Sorted by mapper number; NesMapperSetup looks numbers up here.
extern const NesBoardEntry NesBoardTable[];
extern const int NesBoardCount;

// Nonzero while the PPU renders ($2001 bit 3 or 4): the line counters of boards 4, 21, 23, 73 and
// 115 only count then.
inline int NesBoardRendering() {
    return NesPpu.PpuMask & 0x18;
}

// board_serial.cpp: the serial-register board.
void NesSetupMapper1();
// board_scanline.cpp: the scan-line counter board and its relatives.
void NesSetupMapper4();
void NesSetupMapper64();
void NesSetupMapper100();
void NesSetupMapper115();
// board_latch.cpp: the pattern-latch boards.
void NesSetupMapper9();
void NesSetupMapper10();
// board_extended.cpp: the extended board.
void NesSetupMapper5();
// board_nibble.cpp: the nibble-register boards.
void NesSetupMapper21();
void NesSetupMapper22();
void NesSetupMapper23();
void NesSetupMapper25();
// board_sound.cpp: boards with expansion sound.
void NesSetupMapper19();
void NesSetupMapper24();
void NesSetupMapper26();
void NesSetupMapper69();
void NesSetupMapper85();
// board_counter.cpp: boards with a cycle or line counter.
void NesSetupMapper16();
void NesSetupMapper18();
void NesSetupMapper33();
void NesSetupMapper65();
void NesSetupMapper67();
void NesSetupMapper73();
void NesSetupMapper82();
void NesSetupMapper90();
void NesSetupMapper91();
// The line hook of boards 67, 69 and 90: a 16-bit count of CPU cycles taken 114 a line
// towards 0 while enabled; the IRQ comes as it reaches or passes 0, and the count stays 0.
int NesCountCycleLines(int line);
// board_register.cpp: select / data and register-file boards without counters.
void NesSetupMapper32();
void NesSetupMapper68();
void NesSetupMapper75();
void NesSetupMapper76();
void NesSetupMapper80();
void NesSetupMapper88();
void NesSetupMapper95();
void NesSetupMapper112();
// board_copier.cpp: the copier boards.
void NesSetupMapper6();
void NesSetupMapper8();
void NesSetupMapper17();
// board_multigame.cpp: the multi-game boards.
void NesSetupMapper15();
void NesSetupMapper225();
void NesSetupMapper226();
void NesSetupMapper227();
void NesSetupMapper228();
void NesSetupMapper229();
void NesSetupMapper230();
void NesSetupMapper231();
// board_discrete.cpp: simple discrete switches.
void NesSetupMapper2();
void NesSetupMapper3();
void NesSetupMapper7();
void NesSetupMapper11();
void NesSetupMapper34();
void NesSetupMapper66();
void NesSetupMapper70();
void NesSetupMapper71();
void NesSetupMapper72();
void NesSetupMapper77();
void NesSetupMapper78();
void NesSetupMapper86();
void NesSetupMapper87();
void NesSetupMapper89();
void NesSetupMapper92();
void NesSetupMapper93();
void NesSetupMapper94();
void NesSetupMapper96();
void NesSetupMapper97();
void NesSetupMapper99();
void NesSetupMapper101();
void NesSetupMapper122();
void NesSetupMapper185();

// Mirroring from a two-bit field: 0 vertical, 1 horizontal, 2 single-screen A, 3 single-screen B.
inline void NesSetMirroring2Bit(int value) {
    static const uint8_t Kinds[4] = {NesMirrorVertical, NesMirrorHorizontal, NesMirrorSingleA,
                                     NesMirrorSingleB};
    NesSetMirroring(Kinds[value & 3]);
}
