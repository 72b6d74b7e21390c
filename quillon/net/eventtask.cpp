#include "eventtask.h"

#include <system_error>

#include "socketutil.h"

EventTask::EventTask(Work work) : m_work(std::move(work)), m_quitEvent(std::make_unique<platform::WakeEvent>()) {}

EventTask::~EventTask() {
    Quit();
}

bool EventTask::Start() {
    if (m_thread.joinable())
        return true;
    try {
        m_thread = std::thread(&EventTask::Loop, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void EventTask::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_changed.notify_all();
}

void EventTask::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool EventTask::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_set;
}

void EventTask::Quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_set = true;
    }
    m_quitEvent->Signal();
    m_changed.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool EventTask::Quitting() const {
    std::lock_guard lock(m_mutex);
    return m_quit;
}

bool EventTask::Pause(std::chrono::milliseconds ms) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, ms, [this] { return m_quit; });
}

void EventTask::Loop() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_set; });
            if (m_quit)
                return;
        }
        m_work(*this);
    }
}
