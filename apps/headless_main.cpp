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

#include "gameboy/gb.h"
#include "nes/nes.h"
#include "platform/headless/headless.h"
#include "shell/link.h"
#include "shell/shell.h"

namespace {

const char Usage[] =
    "usage: jyn-headless [options] IMAGE\n"
    "  --frames N           frames to run (default 600)\n"
    "  --start-dir DIR      start directory: jyn.ini and save folders (default: current)\n"
    "  --mode WORD          Game Boy hardware: gb sgb cgb gb+border cgb+border cgb+ini_border\n"
    "  --depth D            back-surface depth 8, 15, 16, 24 or 32 (default 32)\n"
    "  --screenshot F.png   the machine picture after the last frame\n"
    "  --wav F.wav          the sound output, 44,100 Hz 16-bit stereo\n"
    "  --serial-out F       every byte the machine sends on its link port\n"
    "  --input F            scripted buttons: lines 'FRAME PLAYER BUTTON...'\n"
    "  --disk FRAME:SIDE    before frame FRAME insert disk side SIDE (1, 2, ...) or 'eject' (repeatable)\n"
    "  --peek ADDR[:LEN]    print LEN bytes (hex) of the CPU address space after the last frame\n"
    "  --no-draw            emulate without drawing any frame\n"
    "  --load-state F       load a Game Boy state file before the first frame\n"
    "  --save-state F       save a Game Boy state file after the last frame\n"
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

std::vector<int16_t> WavSamples;
void KeepSoundBlock(const int16_t* frames, int count) {
    WavSamples.insert(WavSamples.end(), frames, frames + 2 * count);
}

int WriteWav(const std::string& path) {
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t dataBytes = uint32_t(WavSamples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(2);
    put32(SampleRate);
    put32(SampleRate * 4);
    put16(4);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(dataBytes);
    for (int16_t s : WavSamples) put16(uint16_t(s));
    std::string error;
    if (WriteFileAtomic(path, out.data(), out.size(), &error)) {
        std::fprintf(stderr, "jyn-headless: cannot write %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    long frames = 600, depth = 32;
    std::string startDir, mode, screenshot, wav, serialOut, inputPath, peek, image, loadState, saveState;
    bool stats = false, noDraw = false;
    bool link = false;
    long linkWait = 0;
    std::vector<std::pair<long, long>> diskEvents; // frame, side (-1 eject), from --disk
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--frames") {
            if (!value(&v) || !ParseInt(v, 0, 1L << 40, &frames))
                return BadOptions("--frames takes a whole number");
        } else if (a == "--start-dir") {
            if (!value(&startDir)) return BadOptions("--start-dir takes a directory");
        } else if (a == "--mode") {
            if (!value(&mode) || !ModeWords.count(mode))
                return BadOptions("--mode takes one of the mode words");
        } else if (a == "--depth") {
            if (!value(&v) || !ParseInt(v, 8, 32, &depth) ||
                (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32))
                return BadOptions("--depth takes 8, 15, 16, 24 or 32");
        } else if (a == "--screenshot") {
            if (!value(&screenshot)) return BadOptions("--screenshot takes a file");
        } else if (a == "--wav") {
            if (!value(&wav)) return BadOptions("--wav takes a file");
        } else if (a == "--serial-out") {
            if (!value(&serialOut)) return BadOptions("--serial-out takes a file");
        } else if (a == "--input") {
            if (!value(&inputPath)) return BadOptions("--input takes a file");
        } else if (a == "--disk") {
            long frame = 0, side = -1;
            const size_t colon = value(&v) ? v.find(':') : std::string::npos;
            if (colon == std::string::npos || !ParseInt(v.substr(0, colon), 0, 1L << 40, &frame) ||
                (v.substr(colon + 1) != "eject" && !ParseInt(v.substr(colon + 1), 1, 255, &side)))
                return BadOptions("--disk takes FRAME:SIDE or FRAME:eject");
            diskEvents.emplace_back(frame, side);
        } else if (a == "--peek") {
            if (!value(&peek)) return BadOptions("--peek takes ADDR[:LEN]");
        } else if (a == "--load-state") {
            if (!value(&loadState)) return BadOptions("--load-state takes a file");
        } else if (a == "--save-state") {
            if (!value(&saveState)) return BadOptions("--save-state takes a file");
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "--link") {
            link = true;
        } else if (a == "--link-wait") {
            if (!value(&v) || !ParseInt(v, 0, 86400, &linkWait))
                return BadOptions("--link-wait takes seconds 0..86400");
        } else if (a == "--no-draw") {
            noDraw = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return BadOptions("unknown option " + a);
        } else if (image.empty()) {
            image = a;
        } else {
            return BadOptions("only one image can be run");
        }
    }
    if (image.empty()) return BadOptions("no image given");
    long peekAddress = 0, peekLength = 1;
    if (!peek.empty()) {
        const size_t colon = peek.find(':');
        std::string addr = peek.substr(0, colon);
        if (addr.rfind("0x", 0) == 0 || addr.rfind("0X", 0) == 0) addr = addr.substr(2);
        char* end = nullptr;
        peekAddress = std::strtol(addr.c_str(), &end, 16);
        if (addr.empty() || *end || peekAddress < 0 || peekAddress > 0xFFFF)
            return BadOptions("--peek address must be hexadecimal 0..FFFF");
        if (colon != std::string::npos && !ParseInt(peek.substr(colon + 1), 1, 0x10000, &peekLength))
            return BadOptions("--peek length must be 1..65536");
    }

    std::vector<InputEvent> script;
    std::string why;
    if (!inputPath.empty() && !ReadInputScript(inputPath, &script, &why)) return BadOptions(why);

    std::error_code ec;
    if (startDir.empty())
        startDir = std::filesystem::current_path(ec).string();
    else if (!std::filesystem::is_directory(startDir, ec))
        return BadOptions("--start-dir " + startDir + " is not a directory");
    const std::string imagePath = std::filesystem::absolute(image, ec).string();

    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(std::filesystem::absolute(startDir, ec).string());
    SettingsRead();
    if (!mode.empty()) ModeSetting = ModeWords.at(mode);
    HeadlessHost.Depth = int(depth);
    if (link) {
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

    if (!serialOut.empty()) {
        SerialOut = std::fopen(serialOut.c_str(), "wb");
        if (!SerialOut) return BadOptions("cannot write " + serialOut);
        LinkByteObserver = WriteSerialByte;
    }
    if (!wav.empty()) SoundBlockObserver = KeepSoundBlock;

    std::snprintf(ImagePath, sizeof ImagePath, "%s", imagePath.c_str());
    if (!std::filesystem::is_regular_file(imagePath, ec)) {
        std::fprintf(stderr, "jyn-headless: %s: no such file\n", imagePath.c_str());
        return 1;
    }
    if (!CheckInputScript(script, &why)) return BadOptions(why);
    // A loader that refuses an image says why on stderr itself.
    if (!OpenImage()) return 1;

    const int diskSides = Shell.SystemType == SystemNes ? NesMachineRecord.DiskSides() : 0;
    for (const auto& e : diskEvents)
        if (e.second > diskSides || !diskSides) {
            std::fprintf(stderr, "jyn-headless: --disk: the image has %d disk sides\n", diskSides);
            CloseImage();
            return 1;
        }
    std::stable_sort(diskEvents.begin(), diskEvents.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t nextDisk = 0;
    if ((!loadState.empty() || !saveState.empty()) && Shell.SystemType != SystemGameBoy) {
        std::fprintf(stderr, "jyn-headless: only Game Boy images have save states\n");
        CloseImage();
        return 1;
    }
    if (!loadState.empty()) {
        const int oldWidth = Video.ViewWidth, oldHeight = Video.ViewHeight;
        if (GbLoadStateFile(loadState)) {
            std::fprintf(stderr, "jyn-headless: %s: the state could not be loaded\n", loadState.c_str());
            CloseImage();
            return 1;
        }
        if (Video.ViewWidth != oldWidth || Video.ViewHeight != oldHeight) SetZoom(0);
    }

    size_t nextEvent = 0;
    std::stable_sort(script.begin(), script.end(),
                     [](const InputEvent& x, const InputEvent& y) { return x.Frame < y.Frame; });
    const auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; ++f) {
        while (nextEvent < script.size() && script[nextEvent].Frame <= f) ApplyInput(script[nextEvent++]);
        while (nextDisk < diskEvents.size() && diskEvents[nextDisk].first <= f)
            NesMachineRecord.DiskInsert(int(diskEvents[nextDisk++].second));
        if (link) {
            // As the main loop: a linked copy runs a frame only on the peer's turn. With
            // --link-wait the first frame also waits until a peer has linked once.
            const auto giveUp = start + std::chrono::seconds(linkWait);
            PollLink();
            while ((Shell.PeerWindow && !Shell.PeerGo) || (f == 0 && linkWait && !EverLinked)) {
                if (!Shell.PeerWindow && std::chrono::steady_clock::now() >= giveUp) {
                    std::fprintf(stderr, "jyn-headless: no linked copy within %ld seconds\n", linkWait);
                    LinkLeave();
                    return 1;
                }
                LinkWait(100);
                PollLink();
            }
        }
        Shell.DrawThisFrame = !noDraw;
        RunOneFrame();
        if (Shell.DrawThisFrame) Present(); // as the main loop does: uploads the palette of depth 8
        if (link && Shell.PeerWindow) {
            LinkPostTurn();
            Shell.PeerGo = 0;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    if (!screenshot.empty()) {
        const std::vector<uint8_t> rgb = HeadlessPictureRgb();
        if (rgb.empty() || WritePng(screenshot, rgb.data(), Video.ViewWidth, Video.ViewHeight)) {
            std::fprintf(stderr, "jyn-headless: cannot write %s\n", screenshot.c_str());
            status = 1;
        }
    }
    if (!wav.empty() && WriteWav(wav)) status = 1;
    if (!saveState.empty() && GbSaveStateFile(saveState)) {
        std::fprintf(stderr, "jyn-headless: cannot write the state %s\n", saveState.c_str());
        status = 1;
    }
    if (!peek.empty()) {
        if (!Machine.PeekByte) {
            std::fprintf(stderr, "jyn-headless: this machine offers no --peek\n");
            status = 1;
        } else {
            std::string line;
            for (long i = 0; i < peekLength; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", Machine.PeekByte(uint16_t(peekAddress + i)));
                if (i) line += ' ';
                line += hex;
            }
            std::printf("%s\n", line.c_str());
        }
    }
    CloseImage();
    if (link) LinkLeave();
    if (SerialOut) std::fclose(SerialOut);
    if (stats) {
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("frames=%ld seconds=%.3f fps=%.1f peak_rss_kb=%ld\n", frames, seconds,
                    seconds > 0 ? double(frames) / seconds : 0.0, long(ru.ru_maxrss));
    }
    return status;
}
