// The local message channel between running copies: Unix-domain stream sockets in a private
// per-user directory. Every copy listens on "<pid>.sock"; a copy that posts to another
// connects to that file once and keeps the connection. Both ends of a connection carry
// messages, and the copy at the other end is known by the kernel's peer credentials, so a
// process can neither pose as another copy nor belong to another user.
#include "shell/link_channel.h"
#include "shell/link.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int MessageBytes = 8;          // number, value: two native 32-bit words
constexpr size_t MaxConnections = 16;    // more than two copies only ever knock and leave
constexpr size_t MaxInbox = 1 << 16;     // messages read but not yet taken
constexpr size_t MaxPending = 64 * 1024; // bytes a slow peer may owe us before posts drop
constexpr size_t ReadChunk = 64 * 1024;  // bytes read from one connection per pump

struct Connection {
    int Fd = -1;
    PeerHandle Pid = 0;
    std::vector<uint8_t> In;  // the start of a message not yet whole
    std::vector<uint8_t> Out; // bytes the socket did not take yet
};

struct ChannelState {
    int ListenFd = -1;
    std::string Directory;
    std::vector<Connection> Connections;
    std::deque<ChannelMessage> Inbox;
};

ChannelState Channel;

// The socket file, kept in a plain buffer so the exit handler needs no allocation.
char OwnSocketPath[sizeof(sockaddr_un::sun_path)];
bool ExitHandlerSet = false;

void RemoveOwnSocketAtExit() {
    if (Channel.ListenFd >= 0 && OwnSocketPath[0]) unlink(OwnSocketPath);
}

bool FillAddress(sockaddr_un* a, const std::string& path) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    if (path.size() >= sizeof a->sun_path) return false;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The directory exists (created 0700 when missing), is a real directory, belongs to this
// user and is closed to everyone else.
// A folder refused says why on stderr, once per program run.
bool PrivateDirectory(const std::string& dir) {
    static bool told = false;
    auto refuse = [&dir](const char* why) {
        if (!told) std::fprintf(stderr, "jyn: the link folder %s is not used: %s\n", dir.c_str(), why);
        told = true;
        return false;
    };
    if (mkdir(dir.c_str(), 0700) == 0)
        chmod(dir.c_str(), 0700);
    else if (errno != EEXIST)
        return refuse(std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return refuse("it is not a real folder (a link or a file)");
    if (st.st_uid != geteuid()) return refuse("it belongs to another user");
    if (st.st_mode & 077) return refuse("others may read or write it (it must be 0700)");
    return true;
}

// Process id of a name "<digits><suffix>", or 0.
PeerHandle PidFromName(const char* name, const char* suffix) {
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    if (n <= s || n - s > 10 || std::strcmp(name + n - s, suffix) != 0) return 0;
    long long v = 0;
    for (size_t i = 0; i < n - s; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        v = v * 10 + (name[i] - '0');
    }
    return v > 0 && v <= INT32_MAX ? PeerHandle(v) : 0;
}

std::string SocketPath(PeerHandle pid) {
    return Channel.Directory + "/" + std::to_string(pid) + ".sock";
}

// The process at the other end of a connected socket when it runs as this user, else 0.
PeerHandle PeerCredentials(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return 0;
    if (cred.uid != geteuid() || cred.pid <= 0) return 0;
    return PeerHandle(cred.pid);
}

void Flush(Connection& c) {
    size_t done = 0;
    while (done < c.Out.size()) {
        const ssize_t n = send(c.Fd, c.Out.data() + done, c.Out.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // full (retried at the next pump) or broken (seen by the next read)
        }
    }
    c.Out.erase(c.Out.begin(), c.Out.begin() + long(done));
}

// Closes connection i; with report set the inbox learns that its copy went away.
void CloseConnection(size_t i, bool report) {
    Connection& c = Channel.Connections[i];
    if (report) Channel.Inbox.push_back({c.Pid, ChannelClosed, 0});
    close(c.Fd);
    Channel.Connections.erase(Channel.Connections.begin() + long(i));
}

// Reads what connection i holds. Returns false when the connection ended (and was closed).
bool ReadConnection(size_t i) {
    Connection& c = Channel.Connections[i];
    uint8_t buffer[4096];
    size_t total = 0;
    while (total < ReadChunk && Channel.Inbox.size() < MaxInbox) {
        const ssize_t n = recv(c.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            CloseConnection(i, true);
            return false;
        }
        total += size_t(n);
        c.In.insert(c.In.end(), buffer, buffer + n);
        size_t used = 0;
        while (c.In.size() - used >= MessageBytes) {
            ChannelMessage m{c.Pid, 0, 0};
            std::memcpy(&m.Number, c.In.data() + used, 4);
            std::memcpy(&m.Value, c.In.data() + used + 4, 4);
            used += MessageBytes;
            // Number 0 is the channel's own report of a closed connection; nobody may send it.
            if (m.Number != ChannelClosed) Channel.Inbox.push_back(m);
        }
        c.In.erase(c.In.begin(), c.In.begin() + long(used));
    }
    return true;
}

int FindConnection(PeerHandle pid) {
    for (size_t i = 0; i < Channel.Connections.size(); ++i)
        if (Channel.Connections[i].Pid == pid) return int(i);
    return -1;
}

bool AddConnection(int fd, PeerHandle pid) {
    if (Channel.Connections.size() >= MaxConnections) {
        close(fd);
        return false;
    }
    Connection c;
    c.Fd = fd;
    c.Pid = pid;
    Channel.Connections.push_back(std::move(c));
    return true;
}

enum ConnectResult { Connected, Stale, Absent, Busy };

// Connects to the socket of copy `pid` without blocking.
ConnectResult Connect(PeerHandle pid) {
    sockaddr_un a;
    if (!FillAddress(&a, SocketPath(pid))) return Absent;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Busy;
    int r;
    do r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int e = errno;
        close(fd);
        if (e == ECONNREFUSED) return Stale; // the file outlived its copy
        if (e == ENOENT) return Absent;
        return Busy;
    }
    // The listener must be the copy the file is named after, running as this user.
    if (PeerCredentials(fd) != pid) {
        close(fd);
        return Absent;
    }
    return AddConnection(fd, pid) ? Connected : Busy;
}

} // namespace

std::string ChannelDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/jyn-link";
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec || temp.empty()) return std::string();
    return (temp / ("jyn-link-" + std::to_string(geteuid()))).string();
}

int ChannelOpen() {
    if (Channel.ListenFd >= 0) return 0;
    const std::string dir = ChannelDirectory();
    if (dir.empty() || !PrivateDirectory(dir)) return 1;
    Channel.Directory = dir;
    const std::string temp = dir + "/." + std::to_string(getpid()) + ".tmp";
    const std::string path = SocketPath(getpid());
    sockaddr_un a;
    if (!FillAddress(&a, temp) || path.size() >= sizeof OwnSocketPath) return 1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    // Bound and listening under a temporary name first, so a copy that finds "<pid>.sock" can
    // always connect, and a refused connection reliably means a dead copy.
    unlink(temp.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || chmod(temp.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        close(fd);
        unlink(temp.c_str());
        return 1;
    }
    Channel.ListenFd = fd;
    std::memcpy(OwnSocketPath, path.c_str(), path.size() + 1);
    if (!ExitHandlerSet) ExitHandlerSet = std::atexit(RemoveOwnSocketAtExit) == 0;
    return 0;
}

int ChannelIsOpen() {
    return Channel.ListenFd >= 0;
}

void ChannelClose() {
    while (!Channel.Connections.empty()) {
        Flush(Channel.Connections.back());
        CloseConnection(Channel.Connections.size() - 1, false);
    }
    Channel.Inbox.clear();
    if (Channel.ListenFd >= 0) {
        close(Channel.ListenFd);
        Channel.ListenFd = -1;
        unlink(OwnSocketPath);
        OwnSocketPath[0] = 0;
    }
}

PeerHandle ChannelFindLive() {
    if (Channel.ListenFd < 0) return 0;
    struct Candidate {
        struct timespec Born;
        PeerHandle Pid;
    };
    std::vector<Candidate> found;
    DIR* d = opendir(Channel.Directory.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const std::string full = Channel.Directory + "/" + e->d_name;
        if (e->d_name[0] == '.') {
            // A copy that died between binding and publishing its socket.
            const PeerHandle pid = PidFromName(e->d_name + 1, ".tmp");
            if (pid && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) unlink(full.c_str());
            continue;
        }
        const PeerHandle pid = PidFromName(e->d_name, ".sock");
        struct stat st {};
        if (!pid || pid == getpid() || lstat(full.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        found.push_back({st.st_mtim, pid});
    }
    closedir(d);
    // The copy that has run longest first, as the oldest window would be.
    std::sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
        if (x.Born.tv_sec != y.Born.tv_sec) return x.Born.tv_sec < y.Born.tv_sec;
        if (x.Born.tv_nsec != y.Born.tv_nsec) return x.Born.tv_nsec < y.Born.tv_nsec;
        return x.Pid < y.Pid;
    });
    for (const Candidate& c : found) {
        if (FindConnection(c.Pid) >= 0) return c.Pid;
        switch (Connect(c.Pid)) {
        case Connected: return c.Pid;
        case Stale: unlink(SocketPath(c.Pid).c_str()); break;
        case Absent:
        case Busy: break;
        }
    }
    return 0;
}

int ChannelPost(PeerHandle to, int32_t number, int32_t value, int hold) {
    if (Channel.ListenFd < 0) return ChannelNotOpen;
    if (to <= 0 || to == getpid()) return ChannelGone;
    int i = FindConnection(to);
    if (i < 0) {
        const ConnectResult r = Connect(to);
        if (r == Stale) unlink(SocketPath(to).c_str());
        if (r == Stale || r == Absent) return ChannelGone;
        if (r == Busy) return ChannelPosted; // like a full message queue: the message is lost
        i = int(Channel.Connections.size()) - 1;
    }
    Connection& c = Channel.Connections[size_t(i)];
    // A turn already waiting unsent says all a second one would: the peer keeps one flag.
    const size_t n = c.Out.size();
    int32_t last = 0;
    if (n >= MessageBytes) std::memcpy(&last, c.Out.data() + n - MessageBytes, 4);
    if (n >= MessageBytes && number == last && number == LinkYourTurn) return ChannelPosted;
    if (n + MessageBytes > MaxPending) return ChannelPosted;
    uint8_t m[MessageBytes];
    std::memcpy(m, &number, 4);
    std::memcpy(m + 4, &value, 4);
    c.Out.insert(c.Out.end(), m, m + MessageBytes);
    if (!hold) Flush(c);
    return ChannelPosted;
}

void ChannelFlush() {
    for (Connection& c : Channel.Connections)
        if (!c.Out.empty()) Flush(c);
}

void ChannelPump(int acceptNew) {
    if (Channel.ListenFd < 0) return;
    while (acceptNew) {
        const int fd = accept4(Channel.ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        const PeerHandle pid = PeerCredentials(fd);
        if (!pid || pid == getpid()) {
            close(fd);
            continue;
        }
        AddConnection(fd, pid);
    }
    for (size_t i = 0; i < Channel.Connections.size();) {
        if (!Channel.Connections[i].Out.empty()) Flush(Channel.Connections[i]);
        if (ReadConnection(i)) ++i;
    }
}

int ChannelTake(ChannelMessage* out, int32_t first, int32_t last, PeerHandle from) {
    for (auto it = Channel.Inbox.begin(); it != Channel.Inbox.end(); ++it) {
        if (it->Number < first || it->Number > last || (from && it->From != from)) continue;
        *out = *it;
        Channel.Inbox.erase(it);
        return 1;
    }
    return 0;
}

int ChannelInboxCount() {
    return int(Channel.Inbox.size());
}

void ChannelWait(int ms) {
    if (Channel.ListenFd < 0 || !Channel.Inbox.empty()) return;
    pollfd fds[MaxConnections + 1];
    nfds_t n = 0;
    fds[n++] = {Channel.ListenFd, POLLIN, 0};
    for (const Connection& c : Channel.Connections)
        fds[n++] = {c.Fd, short(POLLIN | (c.Out.empty() ? 0 : POLLOUT)), 0};
    poll(fds, n, ms);
}

int ChannelConnected(PeerHandle peer) {
    return peer && FindConnection(peer) >= 0;
}

void ChannelDrop(PeerHandle peer) {
    for (int i; (i = FindConnection(peer)) >= 0;) {
        Flush(Channel.Connections[size_t(i)]);
        CloseConnection(size_t(i), false);
    }
}
