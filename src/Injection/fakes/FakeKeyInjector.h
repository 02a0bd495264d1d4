#pragma once

#include "Injection/KeyInjector.h"

#include <chrono>
#include <functional>
#include <vector>

namespace kelvo {

class FakeSleeper;

// Records every keystroke it is asked to post (unless told to fail), with the virtual time when a clock is
// attached. `onPost` lets a test play the focused application (for example answer the copy chord by putting
// text on a fake clipboard).
class FakeKeyInjector final : public KeyInjector {
public:
    enum class Key { Paste, Copy, Return, Backspace };
    struct Post {
        Key key;
        int count;                    // keystrokes (BackSpace may come in a run)
        std::chrono::milliseconds at; // virtual time, 0 without a clock
        bool operator==(const Post&) const = default;
    };

    FakeKeyInjector() = default;
    // With a clock, posts carry its time, and `modifierHold` makes waitForModifierRelease() sleep.
    explicit FakeKeyInjector(FakeSleeper* clock) : m_clock(clock) {}

    QCoro::Task<void> waitForModifierRelease() override;
    bool postPaste() override { return record(Key::Paste, 1); }
    bool postCopy() override { return hasCopyChord && record(Key::Copy, 1); }
    bool postReturn() override { return record(Key::Return, 1); }
    bool postBackspace(int count) override;
    QCoro::Task<bool> delivered() override { co_return undelivered.isEmpty(); }
    QString problem() const override { return failure.isEmpty() ? undelivered : failure; }

    const std::vector<Post>& posts() const { return m_posts; }
    int modifierWaits() const { return m_modifierWaits; }

    std::function<void(Key)> onPost;
    // False plays an application without a copy chord (xterm): postCopy() posts nothing.
    bool hasCopyChord = true;
    std::chrono::milliseconds modifierHold{0};
    // When set, no keystroke gets through: every post fails and records nothing, and problem()
    // answers this text.
    QString failure;
    // When set, keystrokes are posted (and recorded) but the desktop does not take them:
    // delivered() answers false and problem() this text.
    QString undelivered;

private:
    bool record(Key key, int count);

    FakeSleeper* m_clock = nullptr;
    std::vector<Post> m_posts;
    int m_modifierWaits = 0;
};

} // namespace kelvo
