// NES save states between their files: nes_state.cpp writes and reads the machine, the picture
// processor, the pads, the sound unit and the disk drive; each board family keeps its own
// registers in its file and offers them as one field list for both directions (NesXxxFields,
// explicitly instantiated for StateWriter and StateReader).
#pragma once

#include <cstdint>
#include <string>

#include "shell/state_io.h"

// The machine record's state slots: the file of slot 0-9 beside the image's name in the NES save
// folder, and a state written to or read from a named file (0 on success; a refused load
// changes nothing and says why).
std::string NesStatePath(int slot);
int NesSaveStateFile(const std::string& path);
int NesLoadStateFile(const std::string& path);

// Code that puts a stored field back runs only when a reader stores (never for the writer, nor
// for the reader's checking walk).
inline bool NesStoring(const StateWriter&) {
    return false;
}
inline bool NesStoring(const StateReader& in) {
    return in.Store;
}

// A page pointer as the memory it shows and the offset of the page's first byte there, so a
// state never holds a host address. `base` is the page's first address (CPU: 8 KB pages, PPU:
// 1 KB). A code that names no memory of this image, or a page that would run past its end, is
// read back as the page's safe default (RAM for the CPU, the PPU's own RAM for the PPU).
uint32_t NesPageCode(uintptr_t page, uint32_t base, bool ppu);
uintptr_t NesPageFromCode(uint32_t code, uint32_t base, bool ppu);
template <class Io> void NesPageField(Io& io, uintptr_t& page, uint32_t base, bool ppu) {
    uint32_t code = NesStoring(io) ? 0 : NesPageCode(page, base, ppu);
    io.U32(code);
    if (NesStoring(io)) page = NesPageFromCode(code, base, ppu);
}

// The board families' registers. Every family's fields are in every NES state (they are small),
// so a state's layout does not depend on the board; each bounds what it stores to what its
// code indexes with.
template <class Io> void NesSerialFields(Io& io);     // board_serial.cpp
template <class Io> void NesScanLineFields(Io& io);   // board_scanline.cpp
template <class Io> void NesLatchFields(Io& io);      // board_latch.cpp
template <class Io> void NesExtendedFields(Io& io);   // board_extended.cpp
template <class Io> void NesNibbleFields(Io& io);     // board_nibble.cpp
template <class Io> void NesSoundBoardFields(Io& io); // board_sound.cpp
template <class Io> void NesCounterFields(Io& io);    // board_counter.cpp
template <class Io> void NesRegisterFields(Io& io);   // board_register.cpp
template <class Io> void NesCopierFields(Io& io);     // board_copier.cpp
template <class Io> void NesMultiGameFields(Io& io);  // board_multigame.cpp
template <class Io> void NesDiscreteFields(Io& io);   // board_discrete.cpp

// Explicit instantiation of a family's field list for both directions.
#define NES_STATE_FIELDS_FOR_BOTH(name)                                                                      \
    template void name<StateWriter>(StateWriter&);                                                           \
    template void name<StateReader>(StateReader&)
