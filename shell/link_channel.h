// The local message channel between running copies of the program: each copy listens on a
// Unix-domain socket named after its process id in a private per-user directory; messages are
// (number, one-word value) pairs. Nothing here blocks except ChannelWait.
#pragma once

#include <cstdint>
#include <string>

#include "shell/shell.h"

// A message taken from the channel. Number 0 reports that the connection of copy From closed.
struct ChannelMessage {
    PeerHandle From;
    int32_t Number;
    int32_t Value;
};
enum : int32_t { ChannelClosed = 0 };

// Results of ChannelPost.
enum : int { ChannelPosted = 0, ChannelGone = 1, ChannelNotOpen = 2 };

// The directory that holds the sockets: $XDG_RUNTIME_DIR/jyn-link, or jyn-link-<uid> under the
// system temporary directory. Empty when neither is usable.
std::string ChannelDirectory();
// Listens for other copies. Returns 0 on success; 1 leaves the channel closed.
int ChannelOpen();
int ChannelIsOpen();
// Stops listening, closes every connection and removes this copy's socket file.
void ChannelClose();
// Connects to the longest-running live copy other than this one, removing the socket files
// of dead copies on the way. Returns its process id, or 0 when there is none.
PeerHandle ChannelFindLive();
// Queues one message for copy `to`, connecting when needed; unless hold is set, writes what the
// socket takes at once (a held message goes out with the next post, pump or ChannelFlush).
int ChannelPost(PeerHandle to, int32_t number, int32_t value, int hold = 0);
void ChannelFlush();
// Reads every waiting message into the inbox without blocking, and retries unwritten output.
// With acceptNew set it first accepts the connections of copies that have just started.
void ChannelPump(int acceptNew);
// Removes the first inbox message whose number lies in [first, last] and that came from
// `from` (0 = anyone). Returns 1 when one was taken.
int ChannelTake(ChannelMessage* out, int32_t first, int32_t last, PeerHandle from);
int ChannelInboxCount();
// Blocks until a message or a new connection is waiting, or ms milliseconds have passed.
void ChannelWait(int ms);
// 1 while an open connection to copy `peer` exists.
int ChannelConnected(PeerHandle peer);
// Closes every connection to copy `peer`, after trying once more to write its pending output.
void ChannelDrop(PeerHandle peer);
