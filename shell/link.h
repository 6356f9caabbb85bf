// The instance link: two running copies of the program find each other through a local
// message channel, run their frames in lock-step and carry link-cable bytes.
#pragma once

#include <cstdint>

// Message numbers between the copies.
enum : int {
    LinkAnnounce = 1025,
    LinkLeaving = 1026,
    LinkYourTurn = 1027,
    LinkByte = 1034,
    LinkReserved = 1035
};

void LinkFindPeer();       // start-up: listen for other copies and take a running one as peer
void LinkAnnounceWindow(); // a main window was created: post 1025 to the peer
void LinkPostTurn();       // post 1027 to the peer
void LinkPoll();           // handle every waiting message (called by the main loop)
void LinkLeave();          // shut-down: post 1026 and stop listening
// Waits at most ms milliseconds for a message from another copy (returns at once when one is
// waiting or when the channel is closed).
void LinkWait(int ms);
// Acts on one message (number, one-word payload) as its receiver does when it comes from the
// peer (1025 comes from the copy it names).
void LinkHandleMessage(int number, int32_t value);
int LinkSendCount();
int LinkReceiveCount();
