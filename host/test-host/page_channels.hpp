// What the host sends the page, waiting to be fetched. Every page load has its own channel (an id
// its relay script makes up), so a reply never reaches a later page that reuses its call's id;
// host events go to every channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel::testhost {

class PageChannels {
  public:
    // A channel not fetched from for this long is forgotten, with what waits in it.
    static constexpr std::chrono::seconds kIdleLimit{120};
    static constexpr std::size_t kMaxChannels = 32;
    static constexpr std::size_t kMaxWaiting = 10000;

    // Whether `id` can name a channel: 8 to 64 letters, digits and "-".
    static bool valid_id(std::string_view id);

    // Any thread: queues `json` for channel `id` (made if new).
    void send(const std::string& id, std::string json);

    // Any thread: queues `json` for every channel.
    void broadcast(const std::string& json);

    // Any thread: takes everything waiting for channel `id` (made if new), waiting up to `wait`
    // for something to come. Nothing when the wait ended empty.
    std::vector<std::string> fetch(const std::string& id, std::chrono::milliseconds wait);

    // Wakes every waiting fetch for good.
    void close();

  private:
    struct Channel {
        std::deque<std::string> waiting;
        std::chrono::steady_clock::time_point last_fetch;
    };

    Channel& channel(const std::string& id);  // with mutex_ held

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Channel, std::less<>> channels_;
    bool closed_ = false;
};

}  // namespace kovrel::testhost
