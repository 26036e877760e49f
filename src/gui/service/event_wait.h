#pragma once
// Waiting on the main thread without freezing it: the event loop runs on while the clock seam
// (gui/seams/clock.h) counts the time, so windows keep painting and tests wait no real seconds.

namespace veq {

void WaitWithEvents(int milliseconds);

}  // namespace veq
