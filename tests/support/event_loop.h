#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>

namespace ostrova::testing {

// Lets the event loop run (posted window updates included) until the condition holds or time runs out.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace ostrova::testing
