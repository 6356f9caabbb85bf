// jyn-headless: runs an image on the headless host as fast as it can, for tests, benchmarks
// and automation. Its options never change the emulation itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/headless/headless.h"
#include "shell/link.h"
#include "shell/machine.h"
#include "shell/shell.h"

namespace {

const char Usage[] =
    "usage: jyn-headless [options] IMAGE\n"
    "  --frames N           frames to run (default 600)\n"
    "  --start-dir DIR      start directory: jyn.ini and save folders (default: current)\n"
    "  --mode WORD          hardware of a machine with modes: gb sgb cgb gb+border cgb+border\n"
    "                       cgb+ini_border\n"
    "  --depth D            back-surface depth 8, 15, 16, 24 or 32 (default 32)\n"
    "  --screenshot F.png   the machine picture after the last frame\n"
    "  --wav F.wav          the sound output, 44,100 Hz 16-bit stereo\n"
    "  --serial-out F       every byte the machine sends on its link port\n"
    "  --input F            scripted buttons: lines 'FRAME PLAYER BUTTON...'\n"
    "  --disk FRAME:SIDE    before frame FRAME insert disk side SIDE (1, 2, ...) or 'eject' (repeatable)\n"
    "  --peek ADDR[:LEN]    print LEN bytes (hex) of the CPU address space after the last frame\n"
    "  --no-draw            emulate without drawing any frame\n"
    "  --load-state F       load a state file before the first frame (machines with states)\n"
    "  --save-state F       save a state file after the last frame (machines with states)\n"
    "  --stats              print frames=N seconds=S fps=F peak_rss_kb=K as the last line\n"
    "  --link               join another running copy: frames in lock-step, the link cable between\n"
    "  --link-wait S        with --link, wait up to S seconds for a linked copy before the first frame\n";

int BadOptions(const std::string& why) {
    std::fprintf(stderr, "jyn-headless: %s\n%s", why.c_str(), Usage);
    return 2;
}

bool ParseInt(const std::string& s, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

const std::map<std::string, uint8_t> ModeWords = {
    {"gb", 0}, {"sgb", 1}, {"cgb", 2}, {"gb+border", 0x81}, {"cgb+border", 3}, {"cgb+ini_border", 0x40}};
const std::map<std::string, int> ButtonWords = {
    {"up", ButtonUp},       {"down", ButtonDown},    {"left", ButtonLeft},   {"right", ButtonRight},
    {"a", ButtonA},         {"b", ButtonB},          {"autoa", ButtonAutoA}, {"autob", ButtonAutoB},
    {"start", ButtonStart}, {"select", ButtonSelect}};

// One line of the input script: from Frame on, Player holds exactly these buttons.
struct InputEvent {
    long Frame;
    int Player;
    std::vector<int> Buttons;
};

bool ReadInputScript(const std::string& path, std::vector<InputEvent>* events, std::string* why) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *why = "the input script " + path + " is not a regular file";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        *why = "cannot read the input script " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string frame, player, word;
        if (!(words >> frame)) continue;
        InputEvent e{};
        long v;
        if (!(words >> player) || !ParseInt(frame, 0, 1L << 40, &e.Frame) || !ParseInt(player, 1, 4, &v)) {
            *why = path + ":" + std::to_string(number) + ": expected FRAME PLAYER BUTTON...";
            return false;
        }
        e.Player = int(v - 1);
        while (words >> word) {
            for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (word == "none") continue;
            auto it = ButtonWords.find(word);
            if (it == ButtonWords.end()) {
                *why = path + ":" + std::to_string(number) + ": unknown button '" + word + "'";
                return false;
            }
            e.Buttons.push_back(it->second);
        }
        events->push_back(e);
    }
    return true;
}

// Holds the player's buttons through the first key bound to each, so the machine reads them
// through the bindings and KeyState like a keyboard or joystick press.
uint32_t HeldByPlayer[4][ButtonCount];

// The first key bound to a player's button, or 0 when none is.
uint32_t FirstBoundKey(int player, int button) {
    uint32_t code = 0;
    for (int k = 0; k < 4 && !code; ++k) code = KeyBinding(player, k, button);
    return code < 4096 ? code : 0;
}

// Every button the script presses must have a key; checked before the image is loaded, so a
// bad script stops the run before anything is emulated or saved.
bool CheckInputScript(const std::vector<InputEvent>& script, std::string* why) {
    for (const InputEvent& e : script)
        for (int b : e.Buttons)
            if (!FirstBoundKey(e.Player, b)) {
                *why =
                    "player " + std::to_string(e.Player + 1) + " has no key bound to a button of the script";
                return false;
            }
    return true;
}

void ApplyInput(const InputEvent& e) {
    for (int b = 0; b < ButtonCount; ++b) {
        if (HeldByPlayer[e.Player][b]) HeadlessHost.Held[HeldByPlayer[e.Player][b]] = 0;
        HeldByPlayer[e.Player][b] = 0;
    }
    for (int b : e.Buttons) {
        const uint32_t code = FirstBoundKey(e.Player, b);
        if (code >= 0x400)
            HeadlessHost.JoystickCount = std::max(HeadlessHost.JoystickCount, int((code - 0x400) / 64) + 1);
        HeldByPlayer[e.Player][b] = code;
        HeadlessHost.Held[code] = 1;
    }
}

FILE* SerialOut = nullptr;
void WriteSerialByte(uint8_t b) {
    std::fputc(b, SerialOut);
}

// With --link: says on stderr when the peer changes.
PeerHandle ReportedPeer = 0;
bool EverLinked = false;
void ReportLink() {
    if (Shell.PeerWindow == ReportedPeer) return;
    EverLinked = true; // a peer that came and went still ends the wait of --link-wait
    if (Shell.PeerWindow)
        std::fprintf(stderr, "jyn-headless: linked with copy %d\n", int(Shell.PeerWindow));
    else
        std::fprintf(stderr, "jyn-headless: link with copy %d ended\n", int(ReportedPeer));
    ReportedPeer = Shell.PeerWindow;
}

// With --link: handles the messages of other copies.
void PollLink() {
    LinkPoll();
    ReportLink();
}

// --wav: the sound streams into a temporary file beside the target as it is made, so memory
// stays flat however long the run; the RIFF sizes are filled in at the end and the file then
// takes its name.
struct WavStream {
    std::FILE* File = nullptr;
    std::string Path, Temp;
    uint64_t DataBytes = 0;
    bool Failed = false;
};
WavStream Wav;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of 16-bit stereo at SampleRate with `dataBytes` of samples.
void WavHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF\0\0\0\0WAVEfmt ", 16);
    Put32(h + 4, 36 + dataBytes);
    Put32(h + 16, 16);
    h[20] = 1, h[21] = 0; // PCM
    h[22] = 2, h[23] = 0; // stereo
    Put32(h + 24, SampleRate);
    Put32(h + 28, SampleRate * 4);
    h[32] = 4, h[33] = 0;  // bytes per frame
    h[34] = 16, h[35] = 0; // bits per sample
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

void StreamSoundBlock(const int16_t* frames, int count) {
    if (!Wav.File || Wav.Failed) return;
    uint8_t bytes[SamplesPerBlock * 4];
    while (count > 0) {
        const int n = std::min(count, SamplesPerBlock);
        for (int i = 0; i < 2 * n; ++i) {
            const uint16_t v = uint16_t(frames[i]);
            bytes[2 * i] = uint8_t(v), bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        if (std::fwrite(bytes, 4, size_t(n), Wav.File) != size_t(n)) Wav.Failed = true;
        Wav.DataBytes += uint64_t(n) * 4;
        frames += 2 * n;
        count -= n;
    }
}

bool WavOpen(const std::string& path) {
    Wav.Path = path;
    Wav.Temp = path + ".tmp" + std::to_string(getpid());
    Wav.File = std::fopen(Wav.Temp.c_str(), "wb");
    if (!Wav.File) return false;
    uint8_t header[44];
    WavHeader(header, 0);
    if (std::fwrite(header, 1, sizeof header, Wav.File) != sizeof header) Wav.Failed = true;
    SoundBlockObserver = StreamSoundBlock;
    return true;
}

// Finishes the file: 0 when it is complete under its name; otherwise the temporary is removed.
int WavClose() {
    SoundBlockObserver = nullptr;
    if (!Wav.File) return 1;
    // A RIFF file holds at most 4 GB; a longer recording keeps its first 4 GB in the sizes.
    const uint32_t data = uint32_t(std::min<uint64_t>(Wav.DataBytes, 0xFFFFFFFFu - 36));
    uint8_t header[44];
    WavHeader(header, data);
    bool ok = !Wav.Failed && std::fseek(Wav.File, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, Wav.File) == sizeof header &&
              std::fflush(Wav.File) == 0 && ::fsync(fileno(Wav.File)) == 0;
    ok = std::fclose(Wav.File) == 0 && ok;
    Wav.File = nullptr;
    if (ok && std::rename(Wav.Temp.c_str(), Wav.Path.c_str()) == 0) return 0;
    std::remove(Wav.Temp.c_str());
    return 1;
}

// ---------------------------------------------------------------- parse

struct Options {
    long Frames = 600, Depth = 32;
    std::string StartDir, Mode, Screenshot, Wav, SerialOut, InputPath, Peek, Image, LoadState, SaveState;
    bool Stats = false, NoDraw = false, Link = false, Help = false;
    long LinkWait = 0;
    long PeekAddress = 0, PeekLength = 1;
    std::vector<std::pair<long, int>> DiskEvents; // frame, side (-1 ejects), from --disk
};

// Fills *o from the command line; 0, or 2 after a one-line reason with the usage.
int Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every value is required and not empty ("" would silently mean "none").
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || !*argv[i + 1]) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--frames") {
            if (!value(&v) || !ParseInt(v, 0, 1L << 40, &o->Frames))
                return BadOptions("--frames takes a whole number");
        } else if (a == "--start-dir") {
            if (!value(&o->StartDir)) return BadOptions("--start-dir takes a directory");
        } else if (a == "--mode") {
            if (!value(&o->Mode) || !ModeWords.count(o->Mode))
                return BadOptions("--mode takes one of the mode words");
        } else if (a == "--depth") {
            if (!value(&v) || !ParseInt(v, 8, 32, &o->Depth) ||
                (o->Depth != 8 && o->Depth != 15 && o->Depth != 16 && o->Depth != 24 && o->Depth != 32))
                return BadOptions("--depth takes 8, 15, 16, 24 or 32");
        } else if (a == "--screenshot") {
            if (!value(&o->Screenshot)) return BadOptions("--screenshot takes a file");
        } else if (a == "--wav") {
            if (!value(&o->Wav)) return BadOptions("--wav takes a file");
        } else if (a == "--serial-out") {
            if (!value(&o->SerialOut)) return BadOptions("--serial-out takes a file");
        } else if (a == "--input") {
            if (!value(&o->InputPath)) return BadOptions("--input takes a file");
        } else if (a == "--disk") {
            long frame = 0, side = -1;
            const size_t colon = value(&v) ? v.find(':') : std::string::npos;
            if (colon == std::string::npos || !ParseInt(v.substr(0, colon), 0, 1L << 40, &frame) ||
                (v.substr(colon + 1) != "eject" && !ParseInt(v.substr(colon + 1), 1, 255, &side)))
                return BadOptions("--disk takes FRAME:SIDE or FRAME:eject");
            o->DiskEvents.emplace_back(frame, int(side));
        } else if (a == "--peek") {
            if (!value(&o->Peek)) return BadOptions("--peek takes ADDR[:LEN]");
        } else if (a == "--load-state") {
            if (!value(&o->LoadState)) return BadOptions("--load-state takes a file");
        } else if (a == "--save-state") {
            if (!value(&o->SaveState)) return BadOptions("--save-state takes a file");
        } else if (a == "--stats") {
            o->Stats = true;
        } else if (a == "--link") {
            o->Link = true;
        } else if (a == "--link-wait") {
            if (!value(&v) || !ParseInt(v, 0, 86400, &o->LinkWait))
                return BadOptions("--link-wait takes seconds 0..86400");
        } else if (a == "--no-draw") {
            o->NoDraw = true;
        } else if (a == "--help" || a == "-h") {
            o->Help = true;
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return BadOptions("unknown option " + a);
        } else if (o->Image.empty()) {
            o->Image = a;
        } else {
            return BadOptions("only one image can be run");
        }
    }
    if (o->Image.empty()) return BadOptions("no image given");
    if (!o->Peek.empty()) {
        const size_t colon = o->Peek.find(':');
        std::string addr = o->Peek.substr(0, colon);
        if (addr.rfind("0x", 0) == 0 || addr.rfind("0X", 0) == 0) addr = addr.substr(2);
        char* end = nullptr;
        o->PeekAddress = std::strtol(addr.c_str(), &end, 16);
        if (addr.empty() || *end || o->PeekAddress < 0 || o->PeekAddress > 0xFFFF)
            return BadOptions("--peek address must be hexadecimal 0..FFFF");
        if (colon != std::string::npos && !ParseInt(o->Peek.substr(colon + 1), 1, 0x10000, &o->PeekLength))
            return BadOptions("--peek length must be 1..65536");
    }
    return 0;
}

// The options the machine of the image cannot honour: 0, or 2 after a one-line reason. An image
// no machine takes is refused by its load.
int CheckMachineOptions(const Options& o, const MachineRecord* machine) {
    if (!machine) return 0;
    const std::string name = machine->Name;
    if (!o.Mode.empty() && !(machine->Features & MachineHasModes))
        return BadOptions("--mode: the " + name + " has no hardware modes");
    const bool states = machine->SaveStateFile && machine->LoadStateFile;
    if (!o.LoadState.empty() && !states)
        return BadOptions("--load-state: the " + name + " has no save states");
    if (!o.SaveState.empty() && !states)
        return BadOptions("--save-state: the " + name + " has no save states");
    if (!o.Peek.empty() && !machine->PeekByte) return BadOptions("--peek: the " + name + " offers no peek");
    if (!o.DiskEvents.empty() && !machine->DiskInsert)
        return BadOptions("--disk: the " + name + " has no disk drive");
    return 0;
}

// ---------------------------------------------------------------- run

struct Outcome {
    int Status = 0;
    bool Ran = false; // the frames were run
    double Seconds = 0;
};

// --link-wait: waits before the first frame until a peer has linked once; false on time-out.
bool WaitForPeer(const Options& o) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(o.LinkWait);
    PollLink();
    while (!EverLinked) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            std::fprintf(stderr, "jyn-headless: no linked copy within %ld seconds\n", o.LinkWait);
            return false;
        }
        LinkWait(100);
        PollLink();
    }
    return true;
}

// Runs the frames through the desktop program's idle step, with the frame clock off.
void RunFrames(const Options& o, std::vector<InputEvent>* script) {
    std::stable_sort(script->begin(), script->end(),
                     [](const InputEvent& x, const InputEvent& y) { return x.Frame < y.Frame; });
    std::vector<std::pair<long, int>> disk = o.DiskEvents;
    std::stable_sort(disk.begin(), disk.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t nextEvent = 0, nextDisk = 0;
    Shell.Unpaced = 1;
    Shell.NeverDraw = o.NoDraw;
    Shell.DrawThisFrame = !o.NoDraw;
    const uint64_t first = Shell.FramesRun;
    while (Shell.FramesRun - first < uint64_t(o.Frames)) {
        const long f = long(Shell.FramesRun - first);
        while (nextEvent < script->size() && (*script)[nextEvent].Frame <= f)
            ApplyInput((*script)[nextEvent++]);
        while (nextDisk < disk.size() && disk[nextDisk].first <= f)
            CurrentMachine->DiskInsert(disk[nextDisk++].second);
        if (o.Link) PollLink();
        IdleStep();
    }
}

// Everything after the parse: set-up, load, frames, outputs. Returns the exit status.
int Run(const Options& o, Outcome* result) {
    std::vector<InputEvent> script;
    std::string why;
    if (!o.InputPath.empty() && !ReadInputScript(o.InputPath, &script, &why)) return BadOptions(why);

    std::error_code ec;
    std::string startDir = o.StartDir;
    if (startDir.empty()) {
        startDir = std::filesystem::current_path(ec).string();
        if (ec || startDir.empty()) {
            std::fprintf(stderr, "jyn-headless: the start folder is gone (%s)\n", ec.message().c_str());
            return 1;
        }
    } else if (!std::filesystem::is_directory(startDir, ec))
        return BadOptions("--start-dir " + startDir + " is not a directory");
    const std::string imagePath = std::filesystem::absolute(o.Image, ec).string();
    if (int bad = CheckMachineOptions(o, MachineForType(SystemTypeForPath(imagePath.c_str())))) return bad;

    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(std::filesystem::absolute(startDir, ec).string());
    SettingsRead();
    if (!o.Mode.empty()) ModeSetting = ModeWords.at(o.Mode);
    HeadlessHost.Depth = int(o.Depth);
    if (o.Link) {
        LinkFindPeer(); // before the window, which announces itself to the peer found
        ReportLink();
    }
    if (VideoSetUp()) {
        std::fprintf(stderr, "jyn-headless: no picture surface\n");
        return 1;
    }
    SoundSetUp();
    InputSetUp();
    InputAcquire(1);

    if (!o.SerialOut.empty()) {
        SerialOut = std::fopen(o.SerialOut.c_str(), "wb");
        if (!SerialOut) return BadOptions("cannot write " + o.SerialOut);
        LinkByteObserver = WriteSerialByte;
    }

    if (SetImagePath(imagePath.c_str())) return 1;
    // Only a regular file is opened (a FIFO would hold the run for ever); the reason is named.
    if (std::FILE* f = OpenRegularFile(imagePath, &why)) {
        std::fclose(f);
    } else {
        std::fprintf(stderr, "jyn-headless: %s: %s\n", imagePath.c_str(), why.c_str());
        return 1;
    }
    if (!CheckInputScript(script, &why)) return BadOptions(why);
    // A loader that refuses an image says why itself.
    if (!OpenImage()) return 1;

    const int diskSides = CurrentMachine->DiskSides ? CurrentMachine->DiskSides() : 0;
    for (const auto& e : o.DiskEvents)
        if (e.second > diskSides || !diskSides) {
            std::fprintf(stderr, "jyn-headless: --disk: the image has %d disk sides\n", diskSides);
            CloseImage();
            return 1;
        }
    if (!o.LoadState.empty() && LoadStateFromFile(o.LoadState.c_str())) {
        std::fprintf(stderr, "jyn-headless: %s: the state could not be loaded\n", o.LoadState.c_str());
        CloseImage();
        return 1;
    }
    if (!o.Wav.empty() && !WavOpen(o.Wav)) {
        std::fprintf(stderr, "jyn-headless: cannot write %s\n", o.Wav.c_str());
        CloseImage();
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    if (o.Link && o.LinkWait && !WaitForPeer(o)) {
        WavClose();
        LinkLeave();
        return 1;
    }
    RunFrames(o, &script);
    result->Ran = true;
    result->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    if (!o.Screenshot.empty()) {
        const std::vector<uint8_t> rgb = HeadlessPictureRgb();
        if (rgb.empty() || WritePng(o.Screenshot, rgb.data(), Video.ViewWidth, Video.ViewHeight)) {
            std::fprintf(stderr, "jyn-headless: cannot write %s\n", o.Screenshot.c_str());
            status = 1;
        }
    }
    if (!o.Wav.empty() && WavClose()) {
        std::fprintf(stderr, "jyn-headless: cannot write %s\n", o.Wav.c_str());
        status = 1;
    }
    if (!o.SaveState.empty() && SaveStateToFile(o.SaveState.c_str())) {
        std::fprintf(stderr, "jyn-headless: cannot write the state %s\n", o.SaveState.c_str());
        status = 1;
    }
    if (!o.Peek.empty()) {
        std::string line;
        for (long i = 0; i < o.PeekLength; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", CurrentMachine->PeekByte(uint16_t(o.PeekAddress + i)));
            if (i) line += ' ';
            line += hex;
        }
        std::printf("%s\n", line.c_str());
    }
    // The unload writes the battery files; one that cannot be written fails the run.
    const int problems = Shell.ProblemCount;
    CloseImage();
    if (Shell.ProblemCount != problems) status = 1;
    if (o.Link) LinkLeave();
    if (SerialOut) std::fclose(SerialOut);
    return status;
}

// ---------------------------------------------------------------- report

void Report(const Options& o, const Outcome& r) {
    if (!o.Stats || !r.Ran) return;
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("frames=%ld seconds=%.3f fps=%.1f peak_rss_kb=%ld\n", o.Frames, r.Seconds,
                r.Seconds > 0 ? double(o.Frames) / r.Seconds : 0.0, long(ru.ru_maxrss));
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (int bad = Parse(argc, argv, &options)) return bad;
    if (options.Help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    Outcome outcome;
    outcome.Status = Run(options, &outcome);
    Report(options, outcome);
    return outcome.Status;
}
