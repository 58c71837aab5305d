// Runs the main-thread call queue from the Qt event loop.
#pragma once

namespace quorvia {

// While it lives, every call another thread queues on CallQueue::Main() wakes the Qt event
// loop, which then runs the queued calls on the GUI thread. Create it on the GUI thread after
// the QCoreApplication and destroy it before that; everything that owns a reader thread (the
// window and its capture server) must be gone before this dies, or a hand-over has nobody to
// run it.
class QtCallPump {
public:
    QtCallPump();
    ~QtCallPump();
    QtCallPump(const QtCallPump &) = delete;
    QtCallPump &operator=(const QtCallPump &) = delete;
};

} // namespace quorvia
