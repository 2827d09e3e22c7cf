// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// A block of work: a move-only callable that takes nothing. Unlike
// std::function it holds lambdas that capture move-only values (a file
// descriptor, a promise, a unique_ptr); lambdas, function pointers and
// std::function convert to it implicitly. An empty block (default, nullptr,
// or made from an empty std::function) does nothing when called.
class PLMBlock
{
    template<typename T>
    struct IsStdFunction : std::false_type {
    };
    template<typename R, typename... Args>
    struct IsStdFunction<std::function<R(Args...)>> : std::true_type {
    };

public:
    PLMBlock() = default;
    PLMBlock(std::nullptr_t) { }

    // enable_if rather than a requires-clause: moc cannot parse <concepts>.
    template<typename F,
             typename = std::enable_if_t<
                 !std::is_same_v<std::remove_cvref_t<F>, PLMBlock> && std::is_invocable_v<std::decay_t<F> &>>>
    PLMBlock(F &&block)
    {
        using Fn = std::decay_t<F>;
        if constexpr (IsStdFunction<Fn>::value || std::is_pointer_v<Fn>) {
            if (!block) {
                return;
            }
        }
        m_impl = std::make_unique<Model<Fn>>(std::forward<F>(block));
    }

    PLMBlock(PLMBlock &&) noexcept = default;
    PLMBlock &operator=(PLMBlock &&) noexcept = default;
    PLMBlock(const PLMBlock &) = delete;
    PLMBlock &operator=(const PLMBlock &) = delete;

    explicit operator bool() const { return m_impl != nullptr; }

    void operator()()
    {
        if (m_impl) {
            m_impl->call();
        }
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call() = 0;
    };
    template<typename Fn>
    struct Model final : Concept {
        template<typename G>
        explicit Model(G &&block) : fn(std::forward<G>(block))
        {
        }
        void call() override { std::invoke(fn); }
        Fn fn;
    };

    std::unique_ptr<Concept> m_impl;
};
