// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

// Holds one callback that receives the control that fired. Tool dialogs built
// in code connect their controls through one of these; the main window keeps
// it alive for as long as the dialog needs it.
class PLMBlockActionTarget final : public QObject
{
public:
    using Block = std::function<void(QObject *sender)>;
    explicit PLMBlockActionTarget(Block block, QObject *parent = nullptr) : QObject(parent), m_block(std::move(block))
    {
    }

    void perform(QObject *sender)
    {
        if (m_block) {
            m_block(sender);
        }
    }

    // Runs the callback with `control` whenever it emits `signal`.
    template<typename Control, typename Signal>
    void connectControl(Control *control, Signal signal)
    {
        QObject::connect(control, signal, this, [this, control] { perform(control); });
    }

private:
    Block m_block;
};
