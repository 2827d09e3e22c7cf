// SPDX-License-Identifier: GPL-3.0-or-later
// keymap [LOOKUPS]: turns synthetic key presses into command numbers against
// the effective bindings, as every key press does, and prints the time per
// lookup.
#include "bench/PLMBench.h"
#include "core/PLMKeymap.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

int PLMBenchKeyMap(const QStringList &args)
{
    const long long lookups = args.isEmpty() ? 200000 : args.first().toLongLong();
    if (lookups <= 0) {
        std::fprintf(stderr, "keymap: the number of lookups must be positive\n");
        return 2;
    }
    // A mix of bound and unbound keys, with and without modifiers.
    std::vector<std::unique_ptr<QKeyEvent>> events;
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_F6, Qt::ShiftModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    events.push_back(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+")));
    events.push_back(
        std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    events.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_9,
                                                 Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));

    long long found = 0;
    QElapsedTimer timer;
    timer.start();
    for (long long i = 0; i < lookups; ++i) {
        found += PLMKeymap::commandForEvent(*events[size_t(i) % events.size()]) != PLMCommand::None;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("lookups: %lld (%lld bound)\n", lookups, found);
    std::printf("per lookup: %.3f microseconds\n", seconds * 1e6 / double(lookups));
    std::printf("seconds: %.6f\n", seconds);
    return 0;
}
