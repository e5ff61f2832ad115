#pragma once
// One worker thread running tasks in the order they were queued: the platform's task queue of
// width 1.
#include "korvala/platform/TaskQueue.hpp"

namespace korvala::media::detail {

using SerialQueue = platform::TaskQueue;

}  // namespace korvala::media::detail
