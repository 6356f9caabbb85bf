// Instance link.
#include "shell/link.h"
#include "shell/shell.h"

void (*LinkByteObserver)(uint8_t b) = nullptr;

namespace {
struct LinkState {
    uint8_t Send[256];
    int SendCount = 0;
    uint8_t Receive[256];
    int ReceiveCount = 0;
};
LinkState Link;
} // namespace

int LinkQueueByte(uint8_t b) {
    if (LinkByteObserver) LinkByteObserver(b);
    if (Link.SendCount < 256) Link.Send[Link.SendCount++] = b;
    return 0;
}
void LinkSend() { Link.SendCount = 0; }
void LinkDrain() {}
int LinkTakeByte(uint8_t* out) {
    if (Link.ReceiveCount == 0) return 1;
    *out = Link.Receive[--Link.ReceiveCount];
    return 0;
}
void LinkResetReceive() { Link.ReceiveCount = 0; }
void LinkFindPeer() {}
void LinkAnnounceWindow() {}
void LinkPostTurn() {}
void LinkPoll() {}
void LinkLeave() {}
void LinkHandleMessage(int, int32_t) {}
int LinkSendCount() { return Link.SendCount; }
int LinkReceiveCount() { return Link.ReceiveCount; }
