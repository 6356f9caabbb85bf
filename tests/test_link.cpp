// The instance link: the byte stacks and message actions in this process; the channel,
// joining, lock-step and leaving between forked processes; and two or three jyn-headless
// copies carrying the Game Boy link cable between small programs built here.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/link.h"
#include "shell/link_channel.h"
#include "shell/shell.h"
#include "testutil.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- helpers

// Each test gets its own runtime directory, so neither other tests nor a user's running
// copies can meet it on the channel.
class Link : public ::testing::Test {
  protected:
    void SetUp() override {
        Runtime = MakeTempDir("link");
        setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        ResetShell();
    }
    void TearDown() override {
        LinkLeave();
        ResetShell();
        std::error_code ec;
        std::filesystem::remove_all(Runtime, ec);
    }
    static void ResetShell() {
        Shell.PeerWindow = 0;
        Shell.PeerGo = 0;
        Shell.RomLoaded = 0;
        Shell.ShellFlags = 0;
        LinkResetReceive();
        while (LinkSendCount()) LinkSend();
    }
    std::string SocketOf(pid_t pid) const { return Runtime + "/jyn-link/" + std::to_string(pid) + ".sock"; }
    std::string Runtime;
};

// Polls `done` until it holds or ms have passed; returns whether it held.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= end) return false;
        LinkWait(5);
    }
    return true;
}

// A forked stand-in for a second copy. It signals and waits through two pipes and ends with
// fn's result as its exit status.
struct Child {
    pid_t Pid = -1;
    int ToChild = -1, FromChild = -1;
};

int ChildToParent = -1, ParentToChild = -1; // the child's ends

void Signal(int fd) {
    const char c = 1;
    (void)!write(fd, &c, 1);
}
bool Await(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char c;
    return read(fd, &c, 1) == 1;
}

Child Fork(const std::function<int()>& fn) {
    int down[2], up[2];
    if (pipe(down) || pipe(up)) return {};
    Child c;
    c.Pid = fork();
    if (c.Pid == 0) {
        close(down[1]);
        close(up[0]);
        ParentToChild = down[0];
        ChildToParent = up[1];
        _exit(fn());
    }
    close(down[0]);
    close(up[1]);
    c.ToChild = down[1];
    c.FromChild = up[0];
    return c;
}

// The child's exit status, or -1 when it had to be killed after ms.
int Reap(Child& c, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(c.Pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= end) {
            kill(c.Pid, SIGKILL);
            waitpid(c.Pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(c.ToChild);
    close(c.FromChild);
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// ---------------------------------------------------------------- stacks and message actions

TEST_F(Link, StacksAndMessageActions) {
    // The send stack keeps the first 256 bytes; unlinked, sending just empties it.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(LinkQueueByte(uint8_t(i)), 0);
    EXPECT_EQ(LinkSendCount(), 256);
    LinkSend();
    EXPECT_EQ(LinkSendCount(), 0);

    // 1025 links, 1027 gives the turn, 1035 does nothing, 1026 unlinks.
    LinkHandleMessage(LinkAnnounce, 4242);
    EXPECT_EQ(Shell.PeerWindow, 4242);
    EXPECT_EQ(Shell.PeerGo, 0);
    LinkHandleMessage(LinkYourTurn, 0);
    EXPECT_EQ(Shell.PeerGo, 1);
    LinkHandleMessage(LinkReserved, 7);
    EXPECT_EQ(Shell.PeerWindow, 4242);
    EXPECT_EQ(LinkReceiveCount(), 0);

    // A byte with no image loaded is dropped; with one, the low byte of the word is kept.
    LinkHandleMessage(LinkByte, 0x55);
    EXPECT_EQ(LinkReceiveCount(), 0);
    Shell.RomLoaded = 1;
    LinkHandleMessage(LinkByte, 0x1A5);
    for (int i = 0; i < 300; ++i) LinkHandleMessage(LinkByte, i);
    EXPECT_EQ(LinkReceiveCount(), 256);
    // Taken last received first: 254, 253, ... 0, then the first byte.
    uint8_t b = 0;
    for (int i = 254; i >= 0; --i) {
        ASSERT_EQ(LinkTakeByte(&b), 0);
        ASSERT_EQ(b, uint8_t(i));
    }
    ASSERT_EQ(LinkTakeByte(&b), 0);
    EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(LinkTakeByte(&b), 1);

    // Opening an image empties the receive stack.
    LinkHandleMessage(LinkByte, 9);
    std::snprintf(ImagePath, sizeof ImagePath, "%s", "/nowhere/x.gb");
    SelectDriver();
    EXPECT_EQ(LinkReceiveCount(), 0);

    LinkHandleMessage(LinkLeaving, 0);
    EXPECT_EQ(Shell.PeerWindow, 0);
    // Unlinked, turns and bytes have no sender to come from.
    Shell.PeerGo = 0;
    LinkHandleMessage(LinkYourTurn, 0);
    LinkHandleMessage(LinkByte, 1);
    EXPECT_EQ(Shell.PeerGo, 0);
    EXPECT_EQ(LinkReceiveCount(), 0);
}

// ---------------------------------------------------------------- the channel

TEST_F(Link, SingleCopyListensAndFindsNobody) {
    LinkFindPeer();
    EXPECT_EQ(Shell.PeerWindow, 0);
    struct stat st {};
    ASSERT_EQ(stat((Runtime + "/jyn-link").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(SocketOf(getpid()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    LinkPostTurn(); // nobody to post to
    LinkLeave();
    EXPECT_NE(lstat(SocketOf(getpid()).c_str(), &st), 0) << "the socket file is removed on leaving";
}

TEST_F(Link, StaleSocketsOfDeadCopiesAreRemoved) {
    const std::string dir = Runtime + "/jyn-link";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // A socket file nobody listens on, as a crashed copy leaves it, and a half-made one.
    const pid_t dead = 4000000; // above any process id this machine hands out by default
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", SocketOf(dead).c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
    if (kill(dead + 1, 0) != 0) WriteBytes(dir + "/." + std::to_string(dead + 1) + ".tmp", {});
    LinkFindPeer();
    EXPECT_EQ(Shell.PeerWindow, 0);
    EXPECT_FALSE(std::filesystem::exists(SocketOf(dead)));
    EXPECT_FALSE(std::filesystem::exists(dir + "/." + std::to_string(dead + 1) + ".tmp"));
}

TEST_F(Link, ChannelDirectoryMustBePrivate) {
    // Without a runtime directory the sockets go to a 0700 folder under the temporary folder.
    unsetenv("XDG_RUNTIME_DIR");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keep = oldTmp ? oldTmp : "";
    setenv("TMPDIR", Runtime.c_str(), 1);
    const std::string dir = Runtime + "/jyn-link-" + std::to_string(geteuid());
    EXPECT_EQ(ChannelDirectory(), dir);
    LinkFindPeer();
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + std::to_string(getpid()) + ".sock"));
    LinkLeave();
    // A folder others may enter is refused, saying why once: no socket, the copy runs alone.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    LinkFindPeer();
    LinkLeave();
    LinkFindPeer();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("must be 0700"), std::string::npos) << said;
    EXPECT_EQ(said.find("must be 0700"), said.rfind("must be 0700")) << "said more than once: " << said;
    EXPECT_FALSE(ChannelIsOpen());
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + std::to_string(getpid()) + ".sock"));
    if (oldTmp)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(Link, AnotherUserCannotConnect) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    LinkFindPeer();
    const std::string path = SocketOf(getpid());
    Child other = Fork([&] {
        if (setgid(65534) || setuid(65534)) return 3;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
        const int32_t m[2] = {LinkAnnounce, int32_t(getpid())};
        (void)!write(fd, m, sizeof m);
        return 1;
    });
    const int status = Reap(other, 5000);
    EXPECT_EQ(status, 0) << "a process of another user reached the socket";
    LinkPoll();
    EXPECT_EQ(Shell.PeerWindow, 0);
}

// Bytes between two processes: a batch keeps its order, 300 queued bytes arrive as the first
// 256, a drain takes bytes but leaves turns for the main loop, and a byte arriving with no
// image loaded is dropped.
TEST_F(Link, BytesBetweenTwoCopies) {
    Child second = Fork([] {
        if (!Await(ParentToChild, 10000)) return 9; // the first copy listens
        LinkFindPeer();
        if (Shell.PeerWindow != getppid()) return 10;
        LinkAnnounceWindow();
        if (!WaitFor(
                [] {
                    LinkPoll();
                    return Shell.PeerGo == 1;
                },
                5000))
            return 11; // the first turn
        LinkPostTurn();
        LinkQueueByte(0xB1);
        LinkQueueByte(0xB2);
        LinkSend();
        if (!Await(ParentToChild, 10000)) return 12;
        for (int i = 0; i < 300; ++i) LinkQueueByte(uint8_t(i));
        LinkSend();
        if (!Await(ParentToChild, 10000)) return 13;
        LinkQueueByte(0xEE);
        LinkSend();
        LinkPostTurn();
        if (!Await(ParentToChild, 10000)) return 14;
        LinkLeave();
        return 0;
    });
    Shell.RomLoaded = 1;
    LinkFindPeer();
    Signal(second.ToChild);

    ASSERT_TRUE(WaitFor(
        [&] {
            LinkPoll();
            return Shell.PeerWindow == second.Pid;
        },
        5000));
    ASSERT_TRUE(WaitFor(
        [] {
            LinkDrain();
            return LinkReceiveCount() == 2;
        },
        5000));
    EXPECT_EQ(Shell.PeerGo, 0) << "a drain must leave the turn to the main loop";
    uint8_t b = 0;
    ASSERT_EQ(LinkTakeByte(&b), 0);
    EXPECT_EQ(b, 0xB1);
    ASSERT_EQ(LinkTakeByte(&b), 0);
    EXPECT_EQ(b, 0xB2);
    LinkPoll();
    EXPECT_EQ(Shell.PeerGo, 1);

    Signal(second.ToChild);
    ASSERT_TRUE(WaitFor(
        [] {
            LinkDrain();
            return LinkReceiveCount() == 256;
        },
        5000));
    std::vector<int> taken, expected;
    for (int i = 0; i < 256; ++i) expected.push_back(i);
    while (LinkTakeByte(&b) == 0) taken.push_back(b);
    EXPECT_EQ(taken, expected);

    Shell.RomLoaded = 0;
    Shell.PeerGo = 0;
    Signal(second.ToChild);
    ASSERT_TRUE(WaitFor(
        [] {
            LinkPoll();
            return Shell.PeerGo == 1;
        },
        5000)); // the turn after the byte
    EXPECT_EQ(LinkReceiveCount(), 0);

    Signal(second.ToChild);
    EXPECT_TRUE(WaitFor(
        [] {
            LinkPoll();
            return Shell.PeerWindow == 0;
        },
        5000))
        << "1026 unlinks";
    EXPECT_EQ(Reap(second, 5000), 0);
}

// ---------------------------------------------------------------- lock-step through the idle step

// Frame counters of the two copies in memory both processes share.
struct Shared {
    std::atomic<int> Frames[2];
    std::atomic<int> Ahead; // frames started while the other copy was more than one behind
};
Shared* Counters = nullptr;
int Side = 0;

void CountFrame() {
    const int mine = Counters->Frames[Side].load() + 1;
    if (mine > Counters->Frames[1 - Side].load() + 1) Counters->Ahead++;
    Counters->Frames[Side].store(mine);
}

const DriverSlots CountingDriver{nullptr, nullptr, CountFrame, nullptr};

// One turn of the main loop of a copy running the counting driver.
void MainLoopTurn() {
    Shell.FrameTicks = 10; // the frame clock is not what is tested: never wait for it
    LinkPoll();
    IdleStep();
}

class LinkLockStep : public Link {
  protected:
    void SetUp() override {
        Link::SetUp();
        void* m = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        Counters = new (m) Shared{};
        SystemDriver = CountingDriver;
        WorkPictureAllocate();
        ASSERT_EQ(VideoSetUp(), 0); // the frames drawn now and then need a surface to lock
        Shell.DrawThisFrame = 0;
        Side = 0;
    }
    void TearDown() override {
        SystemDriver = {};
        VideoTearDown();
        munmap(Counters, sizeof(Shared));
        Counters = nullptr;
        Link::TearDown();
    }
    // Starts the second copy, which runs `loop` once linked to this one; this copy listens
    // (after the fork, so the second does not share its socket) and takes the second as peer.
    Child StartSecond(const std::function<int()>& loop) {
        Child c = Fork([loop] {
            Side = 1;
            if (!Await(ParentToChild, 10000)) return 9;
            LinkFindPeer();
            if (Shell.PeerWindow != getppid()) return 10;
            LinkAnnounceWindow();
            Shell.RomLoaded = 1;
            return loop();
        });
        LinkFindPeer();
        Signal(c.ToChild);
        Linked = WaitFor(
            [&] {
                LinkPoll();
                return Shell.PeerWindow == c.Pid;
            },
            10000);
        return c;
    }
    bool Linked = false;
};

TEST_F(LinkLockStep, TwoRunningCopiesAlternate) {
    constexpr int N = 300;
    Child second = StartSecond([] {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Counters->Frames[1] < N && Clock::now() < end) MainLoopTurn();
        LinkLeave();
        return Counters->Frames[1] == N ? 0 : 20;
    });
    ASSERT_TRUE(Linked);
    Shell.RomLoaded = 1;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Counters->Frames[0] < N && Clock::now() < end) MainLoopTurn();
    EXPECT_EQ(Counters->Frames[0], N);
    EXPECT_EQ(Reap(second, 30000), 0);
    EXPECT_EQ(Counters->Ahead, 0) << "a copy ran more than one frame ahead of the other";
}

TEST_F(LinkLockStep, PausedPeerDoesNotHoldTheOtherBack) {
    Child second = StartSecond([] {
        Shell.ShellFlags = ShellPaused;
        const auto end = Clock::now() + std::chrono::seconds(30);
        // Paused until the first copy leaves.
        while (Shell.PeerWindow && Clock::now() < end) MainLoopTurn();
        LinkLeave();
        return Shell.PeerWindow == 0 ? 0 : 20;
    });
    ASSERT_TRUE(Linked);
    Shell.RomLoaded = 1;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Counters->Frames[0] < 500 && Clock::now() < end) MainLoopTurn();
    EXPECT_EQ(Counters->Frames[0], 500);
    EXPECT_EQ(Shell.PeerWindow, second.Pid) << "linked all along";
    EXPECT_EQ(Counters->Frames[1], 0);
    LinkLeave();
    EXPECT_EQ(Reap(second, 10000), 0);
}

TEST_F(LinkLockStep, SurvivorOfACrashedPeerRunsOn) {
    Child second = StartSecond([] {
        for (;;) MainLoopTurn(); // until killed
        return 0;
    });
    ASSERT_TRUE(Linked);
    Shell.RomLoaded = 1;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Counters->Frames[1] < 50 && Clock::now() < end) MainLoopTurn();
    ASSERT_EQ(Shell.PeerWindow, second.Pid);
    kill(second.Pid, SIGKILL);
    const auto killed = Clock::now();
    const int before = Counters->Frames[0];
    while (Shell.PeerWindow && Clock::now() < killed + std::chrono::seconds(5)) MainLoopTurn();
    EXPECT_EQ(Shell.PeerWindow, 0);
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
    while (Counters->Frames[0] < before + 100 && Clock::now() < end) MainLoopTurn();
    EXPECT_GE(Counters->Frames[0], before + 100) << "the survivor runs on";
    Reap(second, 5000);
}

// ---------------------------------------------------------------- jyn-headless copies

// A 32 KB ROM-only image whose program does `count` serial transfers, each storing the byte
// received at C000+k and its VBlank count at C100+k, then writes 5A to C0FF. The master
// (internal clock) sends first+k, `gap` frames apart, at line 10, and stores its VBlank count
// at sending; the slave (external clock) answers each byte with first+k.
std::vector<uint8_t> SerialProgram(bool master, uint8_t first, int count, int gap = 3) {
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t vblank[] = {0xF5, 0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xF1, 0xD9}; // counter at FF80
    std::memcpy(&rom[0x40], vblank, sizeof vblank);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], entry, sizeof entry);
    std::memcpy(&rom[0x134], "LINKTEST", 8);
    uint8_t sum = 0;
    for (int i = 0x134; i < 0x14D; ++i) sum = uint8_t(sum - rom[size_t(i)] - 1);
    rom[0x14D] = sum;

    size_t pc = 0x150;
    auto emit = [&](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom[pc++] = b;
    };
    auto jrnz = [&](size_t target) { emit({0x20, uint8_t(int(target) - int(pc + 2))}); };
    emit({0xF3, 0x31, 0xFE, 0xFF, 0xAF, 0xE0, 0x80, 0xE0, 0x0F}); // di; sp; counter = IF = 0
    emit({0x3E, 0x01, 0xE0, 0xFF, 0xFB});                         // IE = VBlank; ei
    emit({0x21, 0x00, 0xC0, 0x06, uint8_t(count), 0x0E, first});  // hl = C000; b = count; c = first
    const size_t loop = pc;
    if (master) {
        emit({0xF0, 0x80, 0xC6, uint8_t(gap), 0x57}); // d = counter + gap
        const size_t frames = pc;
        emit({0xF0, 0x80, 0xBA});
        jrnz(frames);
        const size_t line = pc;
        emit({0xF0, 0x44, 0xFE, 0x0A});
        jrnz(line);                           // wait for line 10
        emit({0x79, 0xE0, 0x01});             // SB = c
        emit({0xF0, 0x80, 0x24, 0x77, 0x25}); // [hl + 100] = counter
        emit({0x3E, 0x81, 0xE0, 0x02});       // SC = 81: internal clock
    } else {
        emit({0x79, 0xE0, 0x01, 0x3E, 0x80, 0xE0, 0x02}); // SB = c; SC = 80: external clock
    }
    const size_t wait = pc;
    emit({0xF0, 0x02, 0xCB, 0x7F});
    jrnz(wait);                                        // until SC bit 7 clears
    emit({0xF0, 0x01, 0x77});                          // [hl] = SB
    if (!master) emit({0x24, 0xF0, 0x80, 0x77, 0x25}); // [hl + 100] = counter
    emit({0x23, 0x0C, 0x05});                          // hl++; c++; b--
    jrnz(loop);
    emit({0x3E, 0x5A, 0xEA, 0xFF, 0xC0, 0x18, 0xFE}); // [C0FF] = 5A; stop here
    return rom;
}

// A running jyn-headless with its standard output and error collected.
struct Copy {
    pid_t Pid = -1;
    int Out = -1, Err = -1;
    std::string OutText, ErrText;
    int Status = -2;
};

Copy StartCopy(const std::vector<std::string>& args, const std::string& runtime) {
    int out[2], err[2];
    Copy c;
    if (pipe(out) || pipe(err)) return c;
    c.Pid = fork();
    if (c.Pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(JYN_HEADLESS_EXE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(JYN_HEADLESS_EXE, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    c.Out = out[0];
    c.Err = err[0];
    fcntl(c.Out, F_SETFL, O_NONBLOCK);
    fcntl(c.Err, F_SETFL, O_NONBLOCK);
    return c;
}

// Reads what the copy has written, waiting at most ms for more.
void Collect(Copy& c, int ms) {
    pollfd p[2] = {{c.Out, POLLIN, 0}, {c.Err, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return;
    char buf[4096];
    ssize_t n;
    while (c.Out >= 0 && (n = read(c.Out, buf, sizeof buf)) > 0) c.OutText.append(buf, size_t(n));
    while (c.Err >= 0 && (n = read(c.Err, buf, sizeof buf)) > 0) c.ErrText.append(buf, size_t(n));
}

// Waits until the copy's error output holds `text`.
bool AwaitText(Copy& c, const std::string& text, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (c.ErrText.find(text) == std::string::npos) {
        if (Clock::now() >= end) return false;
        Collect(c, 20);
    }
    return true;
}

// Waits for the copy to end (killing it after ms) and returns its exit status.
int Finish(Copy& c, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(c.Pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= end) {
            kill(c.Pid, SIGKILL);
            waitpid(c.Pid, &status, 0);
            break;
        }
        Collect(c, 10);
    }
    Collect(c, 0);
    close(c.Out);
    close(c.Err);
    c.Out = c.Err = -1;
    c.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c.Status;
}

bool AwaitFile(const std::string& path, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!std::filesystem::exists(path)) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The bytes printed by --peek.
std::vector<int> PeekBytes(const std::string& text) {
    std::vector<int> v;
    size_t i = 0;
    while (i + 1 < text.size()) {
        if (std::isxdigit(static_cast<unsigned char>(text[i])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
            v.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
            i += 2;
        } else {
            ++i;
        }
    }
    return v;
}

class LinkedCopies : public Link {
  protected:
    void SetUp() override {
        Link::SetUp();
        Dir = MakeTempDir("link-images");
        WriteBytes(Dir + "/master.gb", SerialProgram(true, 0x10, 4));
        WriteBytes(Dir + "/slave.gb", SerialProgram(false, 0xA0, 4));
        WriteBytes(Dir + "/slow-master.gb", SerialProgram(true, 0x10, 4, 200));
        // Without the machine nothing can be linked: say so rather than fail every test.
        std::string out;
        if (RunHeadless("--frames 1 " + Quote(Dir + "/slave.gb"), &out) != 0)
            GTEST_SKIP() << "jyn-headless cannot run a Game Boy image yet";
    }
    void TearDown() override {
        for (Copy& c : Started)
            if (c.Status == -2) Finish(c, 0);
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
        Link::TearDown();
    }
    std::vector<std::string> Args(const std::string& image, long frames, std::vector<std::string> more = {}) {
        std::vector<std::string> a = {"--link",      "--no-draw", "--frames", std::to_string(frames),
                                      "--start-dir", Dir,         "--peek",   "C000:260"};
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(Dir + "/" + image);
        return a;
    }
    // Starts a copy and remembers it so a failed test never leaves it running.
    Copy& Start(const std::vector<std::string>& args) {
        return Started.emplace_back(StartCopy(args, Runtime));
    }
    std::string Dir;
    std::deque<Copy> Started; // references stay valid as copies are added
};

struct Received {
    std::vector<int> Bytes, Frames;
    int Done;
};
Received Results(const Copy& c) {
    const std::vector<int> v = PeekBytes(c.OutText);
    Received r{{}, {}, -1};
    if (v.size() < 260) return r;
    r.Bytes.assign(v.begin(), v.begin() + 4);
    r.Frames.assign(v.begin() + 256, v.begin() + 260);
    r.Done = v[255];
    return r;
}

// Both copies run the same frames in lock-step (the first waits for the second to link). The
// slave receives every byte of the master in order and in the frame it was sent (within one);
// the master reads each answer on its next transfer, as the slave answers on its own turn.
TEST_F(LinkedCopies, SerialBytesBothWaysInLockStep) {
    for (bool firstIsMaster : {false, true}) {
        SCOPED_TRACE(firstIsMaster ? "first copy is the master" : "first copy is the slave");
        Copy& first = Start(Args(firstIsMaster ? "master.gb" : "slave.gb", 120, {"--link-wait", "60"}));
        ASSERT_TRUE(AwaitFile(SocketOf(first.Pid), 10000));
        Copy& second = Start(Args(firstIsMaster ? "slave.gb" : "master.gb", 120));
        EXPECT_EQ(Finish(second, 60000), 0) << second.ErrText;
        EXPECT_EQ(Finish(first, 60000), 0) << first.ErrText;
        EXPECT_NE(first.ErrText.find("linked with copy " + std::to_string(second.Pid)), std::string::npos);
        const Received master = Results(firstIsMaster ? first : second);
        const Received slave = Results(firstIsMaster ? second : first);
        EXPECT_EQ(master.Done, 0x5A);
        EXPECT_EQ(slave.Done, 0x5A);
        EXPECT_EQ(slave.Bytes, (std::vector<int>{0x10, 0x11, 0x12, 0x13}));
        EXPECT_EQ(master.Bytes, (std::vector<int>{0xFF, 0xA0, 0xA1, 0xA2}));
        ASSERT_EQ(master.Frames.size(), 4u);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_LE(std::abs(master.Frames[k] - slave.Frames[k]), 1)
                << "transfer " << k << ": sent in frame " << master.Frames[k] << ", received in frame "
                << slave.Frames[k];
    }
}

TEST_F(LinkedCopies, SingleCopyNeverWaits) {
    Copy& alone = Start(Args("master.gb", 100));
    ASSERT_EQ(Finish(alone, 60000), 0) << alone.ErrText;
    EXPECT_EQ(alone.ErrText.find("linked"), std::string::npos);
    const Received r = Results(alone);
    EXPECT_EQ(r.Done, 0x5A);
    EXPECT_EQ(r.Bytes, (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF})) << "nobody answers a lone copy";
}

TEST_F(LinkedCopies, KilledPeerLeavesTheOtherRunning) {
    Copy& first = Start(Args("slave.gb", 3000, {"--link-wait", "60"}));
    ASSERT_TRUE(AwaitFile(SocketOf(first.Pid), 10000));
    Copy& second = Start(Args("slave.gb", 1000000000));
    ASSERT_TRUE(AwaitText(first, "linked with copy " + std::to_string(second.Pid), 10000)) << first.ErrText;
    kill(second.Pid, SIGKILL);
    const auto killed = Clock::now();
    ASSERT_TRUE(AwaitText(first, "link with copy " + std::to_string(second.Pid) + " ended", 5000));
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
    EXPECT_EQ(Finish(first, 120000), 0) << "the survivor runs its remaining frames alone";
    Finish(second, 1000);
}

TEST_F(LinkedCopies, ThirdCopyDoesNotDisturbALinkedPair) {
    Copy& first = Start(Args("slave.gb", 2000, {"--link-wait", "60"}));
    ASSERT_TRUE(AwaitFile(SocketOf(first.Pid), 10000));
    Copy& second = Start(Args("slow-master.gb", 2000)); // its bytes go after the third copy has come
    ASSERT_TRUE(AwaitText(first, "linked with copy " + std::to_string(second.Pid), 10000));
    // The pair stands still (the first waits for the stopped second's turn) while the third
    // copy starts, so the pair is surely there to be found.
    kill(second.Pid, SIGSTOP);
    Copy& third = Start(Args("master.gb", 100));
    EXPECT_EQ(Finish(third, 60000), 0) << third.ErrText;
    kill(second.Pid, SIGCONT);
    // It found the longest-running copy, was turned away, and ran alone.
    EXPECT_NE(third.ErrText.find("linked with copy " + std::to_string(first.Pid)), std::string::npos)
        << third.ErrText;
    EXPECT_NE(third.ErrText.find("link with copy " + std::to_string(first.Pid) + " ended"), std::string::npos)
        << third.ErrText;
    EXPECT_EQ(Results(third).Bytes, (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF}));

    EXPECT_EQ(Finish(second, 120000), 0) << second.ErrText;
    EXPECT_EQ(Finish(first, 120000), 0) << first.ErrText;
    for (const Copy* c : {&first, &second}) {
        EXPECT_EQ(c->ErrText.find(std::to_string(third.Pid)), std::string::npos) << c->ErrText;
        EXPECT_EQ(c->ErrText.find("linked with copy"), c->ErrText.rfind("linked with copy")) << c->ErrText;
    }
    EXPECT_EQ(Results(first).Bytes, (std::vector<int>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(Results(second).Bytes, (std::vector<int>{0xFF, 0xA0, 0xA1, 0xA2}));
}

} // namespace
