// Resumable tasks: C++20 coroutines that the engine resumes on the main thread.
//
//   Task SwimUp() {
//     while (underwater) { Push(); co_await NextFrame{}; }
//     co_await WaitForSeconds{0.5f};
//   }
//   StartTask(SwimUp());   // from a component; the task ends with that component
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

// What a task waits for between two resumptions.
enum class TaskWait { None, NextFrame, Seconds, RealtimeSeconds, EndOfFrame };

struct NextFrame {};
struct WaitForSeconds {
  float seconds;
};
struct WaitForSecondsRealtime {
  float seconds;
};
struct EndOfFrame {};

class Task {
 public:
  struct promise_type {
    TaskWait wait = TaskWait::None;
    float seconds = 0;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }

    std::suspend_always await_transform(NextFrame) {
      wait = TaskWait::NextFrame;
      return {};
    }
    std::suspend_always await_transform(WaitForSeconds w) {
      wait = TaskWait::Seconds;
      seconds = w.seconds;
      return {};
    }
    std::suspend_always await_transform(WaitForSecondsRealtime w) {
      wait = TaskWait::RealtimeSeconds;
      seconds = w.seconds;
      return {};
    }
    std::suspend_always await_transform(EndOfFrame) {
      wait = TaskWait::EndOfFrame;
      return {};
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : _handle(h) {}
  Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      _handle = std::exchange(other._handle, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  // The scheduler takes the coroutine over.
  Handle Release() { return std::exchange(_handle, {}); }

 private:
  void Reset() {
    if (_handle) _handle.destroy();
    _handle = {};
  }
  Handle _handle;
};
