#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The event thread that each stand-in service object owns: events run one at a time, in order, with
// no stand-in lock held, and never inside the API call that posted them. Shared by the RTC and RTM
// stand-ins (header only: each library keeps its own activity count).
namespace sdkcommon {

// Counts events queued or running across one library's event threads, for waitIdle().
class ActivityCounter
{
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    void done(long n = 1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count -= n;
        if (m_count <= 0)
            m_idle.notify_all();
    }
    bool waitIdle(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count <= 0; });
    }
    // The longest any queue got, and the events dropped because a queue was full.
    void noteQueueLength(size_t length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (length > m_longestQueue)
            m_longestQueue = length;
    }
    void noteDropped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_dropped;
    }
    size_t longestQueue() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_longestQueue;
    }
    long dropped() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dropped;
    }
    void resetStatistics()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_longestQueue = 0;
        m_dropped = 0;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    long m_count = 0;
    size_t m_longestQueue = 0;
    long m_dropped = 0;
};

class EventThread
{
public:
    // capacity: how many droppable events may wait; 0 for no limit.
    explicit EventThread(ActivityCounter &counter, size_t capacity = 0) : m_state(std::make_shared<State>())
    {
        m_state->counter = &counter;
        m_state->capacity = capacity;
        auto state = m_state;
        m_thread = std::thread([state] { run(*state); });
        std::lock_guard<std::mutex> lock(state->mutex);
        state->threadId = m_thread.get_id();
    }
    ~EventThread() { stop(); }
    EventThread(const EventThread &) = delete;
    EventThread &operator=(const EventThread &) = delete;

    // A droppable event (a message from outside) waits in the lane of its sender. When the
    // droppable events fill the capacity, the lane holding the most gives way: its oldest event is
    // dropped for a sender with fewer waiting, else the new one is. So a flood cannot grow memory
    // without bound, and one sender's flood never drops another's messages. State events are never
    // dropped. false when the new event was dropped.
    bool post(std::function<void()> fn, const void *tag = nullptr, bool droppable = false,
              const std::string &lane = std::string())
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        State &s = *m_state;
        if (s.stopping)
            return false;
        if (droppable && s.capacity && s.droppable >= s.capacity) {
            auto fullest = s.lanes.begin();
            for (auto it = s.lanes.begin(); it != s.lanes.end(); ++it) {
                if (it->second > fullest->second)
                    fullest = it;
            }
            auto own = s.lanes.find(lane);
            const size_t ownCount = own == s.lanes.end() ? 0 : own->second;
            if (fullest == s.lanes.end() || ownCount + 1 >= fullest->second) {
                s.counter->noteDropped();
                return false;
            }
            const std::string victim = fullest->first;
            for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
                if (it->droppable && it->lane == victim) {
                    s.queue.erase(it);
                    forget(s, victim);
                    s.counter->done();
                    s.counter->noteDropped();
                    break;
                }
            }
        }
        s.counter->add();
        s.queue.push_back(Item{std::move(fn), tag, droppable, droppable ? lane : std::string()});
        if (droppable) {
            ++s.droppable;
            ++s.lanes[lane];
        }
        s.counter->noteQueueLength(s.queue.size());
        s.wake.notify_one();
        return true;
    }

    bool onThisThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Drops the queued events posted with this tag and waits until a running one has returned, so that
    // the object behind the tag may be freed. From the event thread itself it cannot wait: the caller
    // is that event.
    void cancel(const void *tag)
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        long dropped = 0;
        for (auto it = m_state->queue.begin(); it != m_state->queue.end();) {
            if (it->tag == tag) {
                if (it->droppable)
                    forget(*m_state, it->lane);
                it = m_state->queue.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        if (dropped)
            m_state->counter->done(dropped);
        if (!onThisThread())
            m_state->idle.wait(lock, [&] { return !m_state->running || m_state->runningTag != tag; });
    }

    // Drops every queued event and ends the thread; afterwards no event runs. Idempotent.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!m_state->stopping) {
                m_state->stopping = true;
                m_state->counter->done(static_cast<long>(m_state->queue.size()));
                m_state->queue.clear();
                m_state->lanes.clear();
                m_state->droppable = 0;
                m_state->wake.notify_all();
            }
        }
        if (!m_thread.joinable())
            return;
        if (onThisThread())
            m_thread.detach(); // the current event returns into a loop that ends
        else
            m_thread.join();
    }

private:
    struct Item
    {
        std::function<void()> fn;
        const void *tag;
        bool droppable;
        std::string lane;
    };
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Item> queue;
        bool stopping = false;
        bool running = false;
        const void *runningTag = nullptr;
        std::thread::id threadId;
        ActivityCounter *counter = nullptr;
        size_t capacity = 0;
        size_t droppable = 0;                // droppable events waiting
        std::map<std::string, size_t> lanes; // sender -> its droppable events waiting
    };

    static void forget(State &s, const std::string &lane)
    {
        --s.droppable;
        auto it = s.lanes.find(lane);
        if (it != s.lanes.end() && --it->second == 0)
            s.lanes.erase(it);
    }

    static void run(State &s)
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        for (;;) {
            s.wake.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
            if (s.stopping)
                return;
            Item item = std::move(s.queue.front());
            s.queue.pop_front();
            if (item.droppable)
                forget(s, item.lane);
            s.running = true;
            s.runningTag = item.tag;
            lock.unlock();
            item.fn();
            item.fn = nullptr; // captured state is freed before the event counts as done
            lock.lock();
            s.running = false;
            s.runningTag = nullptr;
            s.counter->done();
            s.idle.notify_all();
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace sdkcommon
