// The parse a knowledge page store runs, with the whole of a long note held back until the test lets
// it go, so that what its head shows can be looked at first. A held parse that its load cancels ends
// at once and says so.
#pragma once

#include "knowledge/KnowledgePageStore.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class HeldParse
{
public:
    HeldParse() = default;
    HeldParse(const HeldParse &) = delete;
    HeldParse &operator=(const HeldParse &) = delete;
    // A test that stops early leaves no worker waiting.
    ~HeldParse() { release(); }

    MarkdownParser parser() const
    {
        return [state = m_state](const QString &markdown, const CancellationToken &token) -> std::optional<KnowledgeMarkdown> {
            if (markdown.size() > KnowledgePageStore::headFrom) {
                while (!state->released) {
                    if (token.isCancelled()) {
                        state->stopped = true;
                        return std::nullopt;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            return KnowledgeMarkdown::parse(markdown, token);
        };
    }
    void release() { m_state->released = true; }
    // The held parse ended on its load's cancellation.
    bool stopped() const { return m_state->stopped; }

private:
    struct State {
        std::atomic<bool> released = false;
        std::atomic<bool> stopped = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
