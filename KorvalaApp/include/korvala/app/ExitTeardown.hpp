#pragma once
// What the program does when it is ended by `exit` before `main` returns: Qt ends the process so
// from inside its event loop when the connection to the display server breaks, and `main`'s own
// objects (the windows and their players, the services and their workers) are then never
// destroyed. Their threads would go on decoding and keying while the exit handlers destroy the
// objects of static storage duration those threads use (OpenCV's, Qt's, the keying's shared
// services). The teardown stops and joins those threads; it leaves the windows as they are, as
// nothing draws them again and their own teardown would run Qt's widget code in the middle of
// the exit.
//
// It rides on a thread-local object of the thread that makes the `ExitTeardown`: a thread that
// calls `exit` destroys its own thread-local objects before any object of static storage
// duration, whenever either was made, so the teardown runs before anything the threads may use
// is gone. Nothing of it runs when the process ends otherwise:
//  - `main` returning destroys the `ExitTeardown` first, and then `main`'s objects stop their
//    threads themselves;
//  - `quick_exit` and `_Exit` destroy nothing, so no thread can meet a destroyed object;
//  - `exit` on another thread leaves the teardown alone: it would wait for threads (the main one
//    among them) that may be waiting for the caller. No thread of this program calls `exit`,
//    and Qt calls it on the main thread only.
#include <functional>

namespace korvala::app {

class ExitTeardown {
  public:
    /// Until this is destroyed, `exit` called on this thread runs `teardown` first, once.
    explicit ExitTeardown(std::function<void()> teardown);
    ~ExitTeardown();
    ExitTeardown(const ExitTeardown&) = delete;
    ExitTeardown& operator=(const ExitTeardown&) = delete;

  private:
    std::function<void()> teardown_;
};

}  // namespace korvala::app
