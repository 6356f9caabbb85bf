// PC Engine save states between their files: pce_state.cpp writes and reads the machine, the
// CPU, the timer, the pads, the HuCard's memories and the sound; the video files keep their
// registers and decoded caches to themselves and offer them as one field list for both
// directions (explicitly instantiated for StateWriter and StateReader).
#pragma once

#include <string>

#include "shell/state_io.h"

// The machine record's state slots: the file of slot 0-9 beside the image's name in the PC
// Engine save folder, and a state written to or read from a named file (0 on success; a
// refused load changes nothing and says why).
std::string PceStatePath(int slot);
int PceSaveStateFile(const std::string& path);
int PceLoadStateFile(const std::string& path);

// Code that puts a stored field back runs only when a reader stores.
inline bool PceStoring(const StateWriter&) {
    return false;
}
inline bool PceStoring(const StateReader& in) {
    return in.Store;
}

template <class Io> void PceVdcFields(Io& io); // pce_vdc.cpp
template <class Io> void PceVceFields(Io& io); // pce_vce.cpp

#define PCE_STATE_FIELDS_FOR_BOTH(name)                                                                      \
    template void name<StateWriter>(StateWriter&);                                                           \
    template void name<StateReader>(StateReader&)
