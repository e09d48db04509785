/*
 * Polls the channel against a steady-clock deadline, testing for removal before counting
 * attachments, so even a grace of zero gets one full look.
 */
#include "channel_company.h"

#include <algorithm>

ChannelCompany watchChannelCompany(const JobChannel& channel, const StopToken& stop, int own,
                                   std::chrono::milliseconds grace, std::chrono::milliseconds poll) {
  const auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    if (channel.gone()) return ChannelCompany::Gone;
    if (channel.attachments() > own) return ChannelCompany::Shared;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ChannelCompany::Alone;
    // With 30 ms left and a poll of 100, this sleeps 30.
    pauseFor(stop, std::min(poll, left));
  }
}
