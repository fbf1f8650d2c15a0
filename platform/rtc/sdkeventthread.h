#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

    // A droppable event (a message from outside) is dropped when the queue is full, so that a flood
    // cannot grow memory without bound; state events are never dropped. false when dropped.
    bool post(std::function<void()> fn, const void *tag = nullptr, bool droppable = false)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping)
            return false;
        if (droppable && m_state->capacity && m_state->queue.size() >= m_state->capacity) {
            m_state->counter->noteDropped();
            return false;
        }
        m_state->counter->add();
        m_state->queue.push_back(Item{std::move(fn), tag});
        m_state->counter->noteQueueLength(m_state->queue.size());
        m_state->wake.notify_one();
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
    };

    static void run(State &s)
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        for (;;) {
            s.wake.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
            if (s.stopping)
                return;
            Item item = std::move(s.queue.front());
            s.queue.pop_front();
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
