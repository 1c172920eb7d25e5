/*
 * Keeps a bounded queue of JSON texts per page channel, shared between threads under one mutex.
 * Sending and broadcasting append under the lock and then wake the waiters; a fetch sleeps until
 * its channel has something, the time is up or the channels are closed, and then empties the
 * queue. Sending and fetching make an unknown channel, while a broadcast reaches only those that
 * exist at that moment.
 */
#include "page_channels.hpp"

#include <algorithm>
#include <iostream>

namespace kovrel::testhost {

bool PageChannels::valid_id(std::string_view id) {
    return id.size() >= 8 && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-';
           });
}

PageChannels::Channel& PageChannels::channel(const std::string& id) {
    const auto now = std::chrono::steady_clock::now();
    if (const auto found = channels_.find(id); found != channels_.end())
        return found->second;
    // Idle channels are cleared out only here, when a new one is about to be made.
    std::erase_if(channels_,
                  [now](const auto& entry) { return now - entry.second.last_fetch > kIdleLimit; });
    if (channels_.size() >= kMaxChannels) {
        const auto oldest = std::min_element(
            channels_.begin(), channels_.end(),
            [](const auto& a, const auto& b) { return a.second.last_fetch < b.second.last_fetch; });
        // At 32 channels the one fetched from longest ago makes room, so the map never grows past
        // the limit.
        channels_.erase(oldest);
    }
    return channels_.emplace(id, Channel{{}, now}).first->second;
}

void PageChannels::send(const std::string& id, std::string json) {
    {
        const std::lock_guard lock(mutex_);
        Channel& target = channel(id);
        if (target.waiting.size() >= kMaxWaiting) {
            std::cerr << "Kovrel: the page's channel " << id
                      << " is not being read; dropping its oldest message\n";
            target.waiting.pop_front();
        }
        target.waiting.push_back(std::move(json));
    }
    changed_.notify_all();
}

void PageChannels::broadcast(const std::string& json) {
    {
        const std::lock_guard lock(mutex_);
        // A full channel misses the new message here, whereas send drops the oldest one instead.
        for (auto& [id, target] : channels_) {
            if (target.waiting.size() < kMaxWaiting)
                target.waiting.push_back(json);
        }
    }
    changed_.notify_all();
}

std::vector<std::string> PageChannels::fetch(const std::string& id,
                                             std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    channel(id).last_fetch = std::chrono::steady_clock::now();
    // The wait releases the mutex, so another thread may erase this channel meanwhile; it is
    // looked up afresh each time and no reference is kept.
    changed_.wait_for(lock, wait, [this, &id] {
        const auto found = channels_.find(id);
        return closed_ || found == channels_.end() || !found->second.waiting.empty();
    });
    std::vector<std::string> taken;
    const auto found = channels_.find(id);
    if (found == channels_.end())
        return taken;
    // Stamped again because the wait itself may have been long, and idleness counts from its end.
    found->second.last_fetch = std::chrono::steady_clock::now();
    taken.assign(std::make_move_iterator(found->second.waiting.begin()),
                 std::make_move_iterator(found->second.waiting.end()));
    found->second.waiting.clear();
    return taken;
}

void PageChannels::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace kovrel::testhost
