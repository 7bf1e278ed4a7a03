/*
 * Runs tasks on Qt's event loop by tying them to the application object found when the queue is
 * built, so that object must exist first, and the building thread counts as the main one. Posts
 * become queued calls; timers and the descriptor watch are children of the application, returned
 * with a closure that cancels them.
 */
#include "UI/App/Qt/QtMainQueue.h"

#include "Platform/Runtime/Clocks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>

namespace lumetra {

namespace {
int milliseconds(double seconds) {
    if (!(seconds > 0))
        return 0;
    // Rounds up so that a delay is not cut short: 0.0125 s gives 12.5, so 13 ms. The cap stays
    // below the largest int, which keeps the cast valid.
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2.0e9));
}
}  // namespace

QtMainQueue::QtMainQueue()
    : context_(QCoreApplication::instance()), mainThread_(std::this_thread::get_id()) {}

void QtMainQueue::post(Task task) {
    QObject* context = context_.data();
    if (context == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(double seconds, Task task) {
    const int ms = milliseconds(seconds);
    // Timers belong to the main thread, so arm them there.
    post([this, ms, task = std::move(task)]() mutable {
        if (QObject* context = context_.data()) {
            QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(task));
        }
    });
}

TimerHandle QtMainQueue::scheduleRepeating(double intervalSeconds, Task task) {
    auto* timer = new QTimer(context_.data());
    timer->setTimerType(Qt::PreciseTimer);
    // At 0 the timer would fire on every pass of the event loop.
    timer->setInterval(std::max(1, milliseconds(intervalSeconds)));
    QObject::connect(timer, &QTimer::timeout, context_, std::move(task));
    timer->start();
    // The application may delete its child timer before the handle cancels, and the pointer then
    // reads null. deleteLater lets a task cancel its own timer.
    return TimerHandle([timer = QPointer<QTimer>(timer)] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

TimerHandle QtMainQueue::scheduleOnce(double delaySeconds, Task task) {
    auto* timer = new QTimer(context_.data());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(milliseconds(delaySeconds));
    QObject::connect(timer, &QTimer::timeout, context_, std::move(task));
    timer->start();
    return TimerHandle([timer = QPointer<QTimer>(timer)] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

Cancellable QtMainQueue::watchReadable(int fd, Task task) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_.data());
    QObject::connect(notifier, &QSocketNotifier::activated, context_, std::move(task));
    // Disabling stops the task at once, while deletion waits for the loop. The descriptor fd stays
    // open.
    return Cancellable([notifier = QPointer<QSocketNotifier>(notifier)] {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    });
}

double QtMainQueue::now() const {
    return systemUptime();
}

bool QtMainQueue::isCurrentThread() const {
    return std::this_thread::get_id() == mainThread_;
}

}  // namespace lumetra
