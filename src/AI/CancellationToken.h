#pragma once

#include <QObject>

#include <memory>

namespace kelvo {

// A cancellation flag shared between the task that may cancel (the dictation controller) and the
// coroutines doing the work. Coroutines check isCancelled() after every co_await; network requests
// in flight listen to cancelled() and abort their reply at once. Lives on the main thread.
class CancellationToken : public QObject {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<CancellationToken>;

    static Ptr create() { return std::make_shared<CancellationToken>(); }

    bool isCancelled() const { return m_cancelled; }
    // Sets the flag and emits cancelled() the first time; later calls do nothing.
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// True when a token is given and has been cancelled (a missing token never cancels).
inline bool isCancelled(const CancellationToken::Ptr& token) {
    return token && token->isCancelled();
}

} // namespace kelvo
