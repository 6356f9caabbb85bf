// Instance link: the byte stacks, the actions of the five messages, joining and leaving. The
// messages travel on the local channel of link_channel.cpp; Shell.PeerWindow holds the peer's
// process id.
#include "shell/link.h"

#include <climits>

#include <unistd.h>

#include "shell/link_channel.h"
#include "shell/shell.h"

void (*LinkByteObserver)(uint8_t b) = nullptr;

namespace {

// Both buffers are stacks: bytes are added at the end and taken from the end.
struct LinkState {
    uint8_t Send[256];
    int SendCount = 0;
    uint8_t Receive[256];
    int ReceiveCount = 0;
};
LinkState Link;

// Posts to the peer; a peer whose socket is gone is unlinked, so this copy runs on alone.
void PostToPeer(int number, int32_t value, int hold = 0) {
    const PeerHandle peer = Shell.PeerWindow;
    if (!peer) return;
    if (ChannelPost(peer, number, value, hold) == ChannelGone) {
        ChannelDrop(peer);
        Shell.PeerWindow = 0;
    }
}

// Acts on one message from copy `from`. Only the peer's turns and bytes count: a copy that is
// not the peer cannot disturb a running pair.
void Receive(PeerHandle from, int number, int32_t value) {
    switch (number) {
    case ChannelClosed:
        // The peer ended without saying so (a crash): unlink and run on.
        if (from == Shell.PeerWindow && !ChannelConnected(from)) Shell.PeerWindow = 0;
        break;
    case LinkAnnounce:
        if (value <= 0 || value != from) break;
        if (Shell.PeerWindow && Shell.PeerWindow != from && ChannelConnected(Shell.PeerWindow)) {
            // Linked already, and one peer is all a copy keeps: the newcomer hears that this
            // copy leaves it, and runs alone.
            ChannelPost(from, LinkLeaving, 0);
            ChannelDrop(from);
            break;
        }
        Shell.PeerWindow = from;
        // The first turn: without it two copies that both run an image would wait for each
        // other for ever.
        PostToPeer(LinkYourTurn, 0);
        break;
    case LinkLeaving:
        if (from && from == Shell.PeerWindow) Shell.PeerWindow = 0;
        ChannelDrop(from);
        break;
    case LinkYourTurn:
        if (from && from == Shell.PeerWindow) Shell.PeerGo = 1;
        break;
    case LinkByte:
        if (from && from == Shell.PeerWindow && Shell.RomLoaded && Link.ReceiveCount < 256)
            Link.Receive[Link.ReceiveCount++] = uint8_t(value);
        break;
    default: // 1035 is reserved: taken with no further effect; unknown numbers likewise
        break;
    }
}

} // namespace

int LinkQueueByte(uint8_t b) {
    if (LinkByteObserver) LinkByteObserver(b);
    if (Link.SendCount < 256) Link.Send[Link.SendCount++] = b;
    return 0;
}

void LinkSend() {
    // Newest first, so the receiver's stack hands out a batch in the order it was queued.
    while (Link.SendCount > 0 && Shell.PeerWindow) PostToPeer(LinkByte, Link.Send[--Link.SendCount], 1);
    Link.SendCount = 0;
    ChannelFlush();
}

void LinkDrain() {
    if (!Shell.PeerWindow) return;
    ChannelPump(0);
    ChannelMessage m;
    while (Shell.PeerWindow && ChannelTake(&m, LinkByte, LinkReserved, Shell.PeerWindow))
        Receive(m.From, m.Number, m.Value);
}

int LinkTakeByte(uint8_t* out) {
    if (Link.ReceiveCount == 0) return 1;
    *out = Link.Receive[--Link.ReceiveCount];
    return 0;
}

void LinkResetReceive() {
    Link.ReceiveCount = 0;
}

void LinkFindPeer() {
    Shell.PeerGo = 0;
    if (ChannelOpen()) return; // no private place for a socket: this copy runs alone
    Shell.PeerWindow = ChannelFindLive();
}

void LinkAnnounceWindow() {
    PostToPeer(LinkAnnounce, int32_t(getpid()));
}

void LinkPostTurn() {
    PostToPeer(LinkYourTurn, 0);
}

void LinkPoll() {
    ChannelPump(1);
    ChannelMessage m;
    while (ChannelTake(&m, INT_MIN, INT_MAX, 0)) Receive(m.From, m.Number, m.Value);
}

void LinkLeave() {
    PostToPeer(LinkLeaving, 0);
    ChannelClose();
    Shell.PeerWindow = 0;
    Shell.PeerGo = 0;
}

void LinkWait(int ms) {
    ChannelWait(ms);
}

void LinkHandleMessage(int number, int32_t value) {
    Receive(number == LinkAnnounce ? PeerHandle(value) : Shell.PeerWindow, number, value);
}

int LinkSendCount() {
    return Link.SendCount;
}
int LinkReceiveCount() {
    return Link.ReceiveCount;
}
