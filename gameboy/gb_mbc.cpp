// The bank controllers: the write handlers for 0000-7FFF of each MbcKind, the A000-BFFF
// behaviour of the controllers with registers there (MBC3 clock, HuC3, TAMA5), the mapping of
// the cartridge pages from the bank registers, and the cartridge clock's tick.
#include <cstring>

#include "gameboy/gb_internal.h"

namespace {

void NoWrite(uint16_t, uint8_t) {}

} // namespace

GbCartState GbCart;
void (*GbMbcWrite)(uint16_t address, uint8_t value) = NoWrite;

namespace {

// What A000-BFFF reads while a controller shows a register there: one value over the whole
// page, so reads stay a plain page-table load.
uint8_t RegisterPage[0x1000];
int RegisterPageValue = -1;

// ---------------------------------------------------------------- page mapping

void MapHighRom() {
    const unsigned bank = GbCart.CurrentRomBank;
    uint8_t* base =
        bank < unsigned(GbCart.RomBankCount) ? GbCart.RomBanks[bank] : GbMachine.FlatMemory + 0x4000;
    for (int i = 0; i < 4; ++i) GbMachine.PageTable[4 + i] = base + 0x1000 * i;
}

void MapLowRom() {
    const unsigned bank = GbCart.LowRomBank;
    uint8_t* base = bank < unsigned(GbCart.RomBankCount) ? GbCart.RomBanks[bank] : GbMachine.FlatMemory;
    for (int i = 0; i < 4; ++i) GbMachine.PageTable[i] = base + 0x1000 * i;
}

// The register value A000-BFFF shows, or -1 when it shows RAM.
int ShownRegister() {
    switch (GbCart.MbcKind) {
    case GbMbcKindMbc3:
        if (GbCart.ClockSelect != 0xFF) return GbCart.Latched[GbCart.ClockSelect & 7];
        return -1;
    case GbMbcKindHuc3:
        if (GbCart.Huc3Select >= 0x0B && GbCart.Huc3Select <= 0x0E)
            return GbCart.Huc3Select == 0x0C ? GbCart.Huc3Response : 1;
        return -1;
    case GbMbcKindTama5:
        switch (GbCart.Tama5Register) {
        case 0x0A: return 1;
        case 0x0C: return GbCart.Tama5Output & 0x0F;
        case 0x0D: return GbCart.Tama5Output >> 4;
        default: return 0xFF;
        }
    default: return -1;
    }
}

uint8_t* RamBankBase() {
    if (GbCart.RamFlat || GbCart.CurrentRamBank >= GbCart.RamBankCount) return GbMachine.FlatMemory + 0xA000;
    return GbCart.RamBanks[GbCart.CurrentRamBank];
}

void MapRam() {
    const int shown = ShownRegister();
    GbCart.RegisterShown = shown >= 0;
    uint8_t* base;
    if (shown >= 0) {
        if (shown != RegisterPageValue) {
            std::memset(RegisterPage, shown, sizeof RegisterPage);
            RegisterPageValue = shown;
        }
        GbMachine.PageTable[0xA] = RegisterPage;
        GbMachine.PageTable[0xB] = RegisterPage;
        return;
    }
    base = RamBankBase();
    GbMachine.PageTable[0xA] = base;
    GbMachine.PageTable[0xB] = base + 0x1000;
}

// ---------------------------------------------------------------- the bank-switch rule

// A new bank for 4000-7FFF: masked, 0 becomes 1 (and MBC1's 0x20/0x40/0x60 and the multi-game
// MBC1's 0x10/0x20/0x30 step over to the next bank); nothing when switching is off.
void SwitchRom(unsigned bank) {
    if (!GbCart.RomBankMask) return;
    bank &= GbCart.RomBankMask;
    if (bank == 0) bank = 1;
    if (GbCart.MbcKind == GbMbcKindMbc1 && (bank == 0x20 || bank == 0x40 || bank == 0x60)) ++bank;
    if (GbCart.MbcKind == GbMbcKindMbc1Multi && (bank == 0x10 || bank == 0x20 || bank == 0x30)) ++bank;
    if (bank == GbCart.CurrentRomBank) return;
    GbCart.CurrentRomBank = uint16_t(bank);
    MapHighRom();
}

// A bank already computed by the controller (MMM01 and TAMA5 rules).
void SwitchRomExact(unsigned bank) {
    if (!GbCart.RomBankMask || bank == GbCart.CurrentRomBank) return;
    GbCart.CurrentRomBank = uint16_t(bank);
    MapHighRom();
}

void SwitchLowRom(unsigned bank) {
    if (!GbCart.RomBankMask) return;
    bank &= GbCart.RomBankMask;
    if (bank == GbCart.LowRomBank) return;
    GbCart.LowRomBank = uint16_t(bank);
    MapLowRom();
}

void SwitchRam(unsigned bank) {
    if (!GbCart.RamBankMask) return;
    bank &= GbCart.RamBankMask;
    if (bank == GbCart.CurrentRamBank) return;
    GbCart.CurrentRamBank = uint8_t(bank);
    MapRam();
}

// ---------------------------------------------------------------- handlers

void Mbc1Write(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    switch (address & 0xE000) {
    case 0x0000: c.RamEnable = value; break;
    case 0x2000:
        c.BankLow = value;
        SwitchRom((value & 0x1F) | (c.BankHigh & 3) << 5);
        break;
    case 0x4000:
        c.BankHigh = value;
        if (c.Mbc1Mode & 1) {
            SwitchRam(value);
        } else {
            SwitchRam(0);
            SwitchRom((value & 3) << 5 | (c.BankLow & 0x1F));
        }
        break;
    default:
        c.Mbc1Mode = value;
        if (!(value & 1)) SwitchRom((c.BankLow & 0x1F) | (c.BankHigh & 3) << 5);
        break;
    }
}

void Mbc1MultiWrite(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    switch (address & 0xE000) {
    case 0x0000: c.RamEnable = value; break;
    case 0x2000:
        c.BankLow = value;
        SwitchRom((value & 0x0F) | (c.BankHigh & 3) << 4);
        break;
    case 0x4000:
        c.BankHigh = value;
        SwitchLowRom((value & 3) << 4);
        SwitchRom((value & 3) << 4 | (c.BankLow & 0x0F));
        break;
    default: break;
    }
}

void Mbc2Write(uint16_t address, uint8_t value) {
    if ((address & 0xE100) == 0x2100) SwitchRom(value & 0x0F);
}

void Mbc3Write(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    switch (address & 0xE000) {
    case 0x0000: c.RamEnable = value; break;
    case 0x2000: SwitchRom(value & 0x7F); break;
    case 0x4000:
        if (value & 0x08) {
            c.ClockSelect = (c.HasClock && value <= 12) ? uint8_t(value - 8) : 0xFF;
        } else {
            c.ClockSelect = 0xFF;
            SwitchRam(value);
        }
        MapRam();
        break;
    default:
        if (value == 1 && c.LatchLast != 1) {
            c.Latched[0] = c.GameClock.Second;
            c.Latched[1] = c.GameClock.Minute;
            c.Latched[2] = c.GameClock.Hour;
            c.Latched[3] = c.GameClock.Day;
            c.Latched[4] = 0;
            MapRam();
        }
        c.LatchLast = value;
        break;
    }
}

void Mbc5Write(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    switch (address & 0xF000) {
    case 0x0000:
    case 0x1000: c.RamEnable = value; break;
    case 0x2000:
        c.BankLow = value;
        SwitchRom(unsigned(c.BankHigh & 1) << 8 | c.BankLow);
        break;
    case 0x3000:
        c.BankHigh = value & 1;
        SwitchRom(unsigned(c.BankHigh) << 8 | c.BankLow);
        break;
    case 0x4000:
    case 0x5000:
        if (c.HasRumble) c.Rumble = value & 8;
        SwitchRam(value);
        break;
    default: break;
    }
}

void CameraWrite(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    switch (address & 0xE000) {
    case 0x2000: SwitchRom(value); break;
    case 0x4000:
        if (value & 0x10) {
            c.RamFlat = 1;
        } else {
            c.RamFlat = 0;
            if (c.RamBankMask) c.CurrentRamBank = uint8_t(value & c.RamBankMask & 0x0F);
        }
        MapRam();
        break;
    default: break;
    }
}

void Huc1Write(uint16_t address, uint8_t value) {
    switch (address & 0xE000) {
    case 0x0000: GbCart.RamEnable = value; break;
    case 0x2000: SwitchRom(value & 0x7F); break;
    case 0x4000: SwitchRam(value); break;
    default: break;
    }
}

void Huc3Write(uint16_t address, uint8_t value) {
    switch (address & 0xE000) {
    case 0x0000:
        GbCart.Huc3Select = value;
        MapRam();
        break;
    case 0x2000: SwitchRom(value & 0x7F); break;
    case 0x4000: SwitchRam(value); break;
    default: break;
    }
}

// MMM01: a menu in the last banks picks a game (base bank and size), then locks itself.
void Mmm01Write(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    if (!c.MmmLocked) {
        switch (address & 0xE000) {
        case 0x0000:
            if (value & 0x40) {
                c.MmmLocked = 1;
                c.LowRomBank = c.MmmBase;
                c.CurrentRomBank = uint16_t((c.MmmBase + 1) & c.RomBankMask);
                MapLowRom();
                MapHighRom();
                const uint8_t* bank0 = GbMachine.PageTable[0];
                const uint8_t type = bank0[0x147];
                c.MmmMbc2Like = (type == 0x05 || type == 0x06) ? 1 : 0;
            }
            break;
        case 0x2000: c.MmmBase = uint16_t(value & 0x7F & c.RomBankMask); break;
        case 0x6000: c.MmmMask = uint8_t(((value & 0x3F) ^ 0x3F) >> 1); break;
        default: break;
        }
        return;
    }
    if (c.MmmMbc2Like) {
        if ((address & 0xE100) == 0x2100) {
            unsigned bank = value & 0x0F & c.MmmMask;
            if (bank == 0) bank = 1;
            SwitchRomExact((bank + c.MmmBase) & c.RomBankMask);
        }
        return;
    }
    switch (address & 0xE000) {
    case 0x0000: c.RamEnable = value; break;
    case 0x2000: {
        unsigned bank = value & c.MmmMask;
        if (bank == 0) bank = 1;
        SwitchRomExact((bank + c.MmmBase) & c.RomBankMask);
        break;
    }
    default: break;
    }
}

void Tama5Write(uint16_t, uint8_t) {}

// TAMA5 registers at A000 (data) and A001 (register select).
void Tama5RegisterWrite(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    if (address == 0xA001) {
        c.Tama5Register = value & 0x0F;
        MapRam();
        return;
    }
    if (address != 0xA000) return;
    const uint8_t nibble = value & 0x0F;
    switch (c.Tama5Register) {
    case 0:
    case 1: {
        if (c.Tama5Register == 0)
            c.Tama5RomLow = nibble;
        else
            c.Tama5RomHigh = nibble;
        const unsigned bank = unsigned(c.Tama5RomHigh << 4 | c.Tama5RomLow) & c.RomBankMask;
        if (bank != 0) SwitchRomExact(bank);
        break;
    }
    case 4: c.Tama5Data = uint8_t((c.Tama5Data & 0xF0) | nibble); break;
    case 5: c.Tama5Data = uint8_t((c.Tama5Data & 0x0F) | nibble << 4); break;
    case 6: c.Tama5Address = uint8_t((c.Tama5Address & 0x0F) | nibble << 4); break;
    case 7:
        c.Tama5Address = uint8_t((c.Tama5Address & 0xF0) | nibble);
        if (c.Tama5Address < 0x20)
            c.Tama5Buffer[c.Tama5Address] = c.Tama5Data;
        else if (c.Tama5Address < 0x40)
            c.Tama5Output = c.Tama5Buffer[c.Tama5Address & 31];
        else if (c.Tama5Address == 0x81)
            c.Tama5Output = c.Tama5Data;
        MapRam();
        break;
    default: break;
    }
}

// Unpacks the HuC3 clock value into memory nibbles 0-4 (lowest first).
void Huc3Unpack() {
    for (int i = 0; i < 5; ++i) GbCart.Huc3Memory[i] = uint8_t((GbCart.Huc3Clock >> (4 * i)) & 0x0F);
}

void Huc3Command(uint8_t value) {
    GbCartState& c = GbCart;
    if (value == 0x62) {
        c.Huc3Response = 1;
        return;
    }
    switch (value >> 4) {
    case 0x5: c.Huc3Address = uint8_t((c.Huc3Address & 0x0F) | (value & 0x0F) << 4); break;
    case 0x4:
        c.Huc3Address = uint8_t((c.Huc3Address & 0xF0) | (value & 0x0F));
        Huc3Unpack();
        c.Huc3Memory[5] = 0;
        c.Huc3Memory[6] = 0;
        c.Huc3Response = 0;
        break;
    case 0x1:
        c.Huc3Response = c.Huc3Memory[c.Huc3Address];
        c.Huc3Address = uint8_t(c.Huc3Address + 1);
        break;
    case 0x3: {
        c.Huc3Memory[c.Huc3Address] = value & 0x0F;
        c.Huc3Address = uint8_t(c.Huc3Address + 1);
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) v |= uint32_t(c.Huc3Memory[i] & 0x0F) << (4 * i);
        c.Huc3Clock = v;
        // Minutes of the day; a value past the day's end wraps rather than making an hour of 68.
        const uint32_t minutes = (v & 0xFFF) % 1440;
        c.GameClock.Hour = uint8_t(minutes / 60);
        c.GameClock.Minute = uint8_t(minutes % 60);
        c.DayCounter = uint16_t((v >> 12) & 0xFF);
        break;
    }
    default: c.Huc3Response = 1; break;
    }
}

constexpr uint8_t MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

// ---------------------------------------------------------------- entry points

void GbCartRamWrite(uint16_t address, uint8_t value) {
    GbCartState& c = GbCart;
    switch (c.MbcKind) {
    case GbMbcKindMbc3:
        if (!c.HasClock) break;
        if (c.RamEnable != 0x0A) return;
        if (c.ClockSelect != 0xFF) {
            switch (c.ClockSelect) {
            case 0: c.GameClock.Second = value; break;
            case 1: c.GameClock.Minute = value; break;
            case 2: c.GameClock.Hour = value; break;
            case 3: c.GameClock.Day = value; break;
            default: break;
            }
            return;
        }
        break;
    case GbMbcKindHuc3:
        if (c.Huc3Select >= 0x0B && c.Huc3Select <= 0x0E) {
            if (c.Huc3Select == 0x0B) {
                Huc3Command(value);
                MapRam();
            }
            return;
        }
        break;
    case GbMbcKindTama5: Tama5RegisterWrite(address, value); return;
    default: break;
    }
    if (c.RegisterShown)
        RamBankBase()[address & 0x1FFF] = value;
    else
        GbMachine.PageTable[address >> 12][address & 0xFFF] = value;
}

void GbCartReset() {
    GbCartState& c = GbCart;
    c.CurrentRomBank = c.RomBankCount > 1 ? 1 : 0xFFFF;
    c.LowRomBank = 0;
    c.CurrentRamBank = 0;
    c.RamEnable = 0;
    c.RamFlat = 0;
    c.BankLow = c.BankHigh = c.Mbc1Mode = 0;
    c.Rumble = 0;
    c.LatchLast = 0;
    c.ClockSelect = 0xFF;
    c.Huc3Select = 0;
    c.Huc3Response = 0;
    c.Huc3Address = 0;
    c.Tama5Register = 0;
    c.Tama5Data = c.Tama5Address = c.Tama5Output = 0;
    c.Tama5RomLow = c.Tama5RomHigh = 0;
    c.MmmLocked = 0;
    c.MmmMask = 0;
    c.MmmMbc2Like = 0;
    c.MmmBase = 0;
    if (c.MbcKind == GbMbcKindMmm01 && c.RomBankCount >= 2) {
        // The menu sits in the last two banks.
        c.LowRomBank = uint16_t(c.RomBankCount - 2);
        c.CurrentRomBank = uint16_t(c.RomBankCount - 1);
    }
    switch (c.MbcKind) {
    case GbMbcKindMbc1: GbMbcWrite = Mbc1Write; break;
    case GbMbcKindMbc1Multi: GbMbcWrite = Mbc1MultiWrite; break;
    case GbMbcKindMbc2: GbMbcWrite = Mbc2Write; break;
    case GbMbcKindMbc3: GbMbcWrite = Mbc3Write; break;
    case GbMbcKindMbc5: GbMbcWrite = Mbc5Write; break;
    case GbMbcKindCamera: GbMbcWrite = CameraWrite; break;
    case GbMbcKindHuc1: GbMbcWrite = Huc1Write; break;
    case GbMbcKindHuc3: GbMbcWrite = Huc3Write; break;
    case GbMbcKindMmm01: GbMbcWrite = Mmm01Write; break;
    case GbMbcKindTama5: GbMbcWrite = Tama5Write; break;
    default: GbMbcWrite = NoWrite; break;
    }
}

void GbMapCartPages() {
    RegisterPageValue = -1;
    MapLowRom();
    MapHighRom();
    MapRam();
}

void GbClockAdvanceDay(GbClockTime* t) {
    int length = t->Month >= 1 && t->Month <= 12 ? MonthDays[t->Month - 1] : 31;
    if (t->Month == 2 && t->Year % 4 == 0) length = 29;
    t->Day = uint8_t(t->Day + 1);
    if (t->Day > length) {
        t->Day = 1;
        t->Month = uint8_t(t->Month + 1);
        if (t->Month > 12) {
            t->Month = 1;
            t->Year = uint16_t(t->Year + 1);
        }
    }
}

void GbClockTick() {
    GbCartState& c = GbCart;
    if (++c.ClockFrames < 60) return;
    c.ClockFrames = 0;
    GbClockTime& t = c.GameClock;
    if (++t.Second >= 60) {
        t.Second = 0;
        if (++t.Minute >= 60) {
            t.Minute = 0;
            if (++t.Hour >= 24) {
                t.Hour = 0;
                c.DayCounter = uint16_t(c.DayCounter + 1);
                GbClockAdvanceDay(&t);
            }
        }
    }
    if (c.MbcKind == GbMbcKindHuc3) c.Huc3Clock = (t.Minute + 60u * t.Hour) & 0xFFF;
}
