// SPDX-License-Identifier: GPL-3.0-or-later
// The command registry, which gathers the rows of every feature the program
// installs once, on first use.
#include "host/PLMCommandRegistry.h"
#include "core/PLMCommandLabels.h"
#include "core/PLMKeymap.h"
#include "host/PLMWindowHost.h"

#include <QApplication>
#include <QByteArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <iterator>
#include <utility>

// Gathers the command rows and menu runs of the installed features into one table, built on the
// first request and kept unchanged afterwards. The feature list must therefore be installed before
// anything asks for rows or runs, since a feature that comes later would not be in the table.
// While it is built, each feature gets a registrar that writes its rows into slots computed from
// the command's number, and lookups compute the same slot. Commands of a focused text widget are
// run by name, through the slot their row carries.
const char *PLMMenuBarMenuTitle(PLMMenuBarMenu menu)
{
    // In the order of PLMMenuBarMenu.
    static constexpr const char *titles[] = {"PelmarFileManager", "Edit", "Files", "Commands", "View", "More", "Help"};
    // A menu inserted before Help without a title here stops the build instead of shifting the
    // later titles.
    static_assert(std::size(titles) == size_t(PLMMenuBarMenu::Help) + 1);
    return titles[size_t(menu)];
}

namespace {

// A command's place among the rows: the numbered ones in order, then the
// named ones; -1 for 0 and unknown identities.
qsizetype slotOf(PLMCommand command)
{
    if (PLMCommandIsNumbered(command)) {
        return PLMCommandNumber(command) - 1;
    }
    if (PLMCommandIsNamed(command)) {
        // The first named command lands right after the last numbered one, in slot
        // PLMCommandCount.
        return PLMCommandCount + (PLMCommandNumber(command) - kPLMFirstNamedCommand);
    }
    return -1;
}

// AfterLastNamed is an end marker, so its distance from the first named command is the number of
// named slots.
constexpr qsizetype kRowCount
    = PLMCommandCount + (PLMCommandNumber(PLMCommand::AfterLastNamed) - kPLMFirstNamedCommand);

} // namespace

void PLMCommandRegistrar::add(const PLMCommandRegistryRow &row)
{
    const qsizetype slot = slotOf(row.command);
    // Where asserts are compiled out, an unknown command is dropped and a second row for one
    // command replaces the first.
    Q_ASSERT_X(slot >= 0 && slot < qsizetype(m_slots.size()) && m_slots[size_t(slot)].command == PLMCommand::None,
               "PLMCommandRegistrar", "a command registered twice or unknown");
    if (slot >= 0 && slot < qsizetype(m_slots.size())) {
        m_slots[size_t(slot)] = row;
        // Stamped after the copy, so the registrar's own feature name replaces whatever the given
        // row carried.
        m_slots[size_t(slot)].feature = m_feature;
    }
}

void PLMCommandRegistrar::add(PLMCommand command, PLMCommandTarget target, Run run, Rule rule)
{
    add(PLMCommandRegistryRow{command, target, PLMCommandAvailability::Built, run, nullptr, rule});
}

void PLMCommandRegistrar::addTextFirst(PLMCommand command, Run run, const char *textAction, Rule rule)
{
    add(PLMCommandRegistryRow{command, PLMCommandTarget::FocusedText, PLMCommandAvailability::Built, run, textAction,
                              rule});
}

void PLMCommandRegistrar::addMenuItems(PLMMenuBarMenu menu, int order, std::vector<PLMMenuEntry> entries)
{
    addMenuRun(PLMMenuRun{menu, order, nullptr, nullptr, std::move(entries)});
}

void PLMCommandRegistrar::addMenuRun(PLMMenuRun run)
{
    // With equal orders the place in the menu would depend on which feature registered first,
    // because the later sort is stable.
    Q_ASSERT_X(
        std::none_of(m_menuRuns.begin(), m_menuRuns.end(),
                     [&run](const PLMMenuRun &other) { return other.menu == run.menu && other.order == run.order; }),
        "PLMCommandRegistrar", "two runs of one menu at the same order");
    run.feature = m_feature;
    m_menuRuns.push_back(std::move(run));
}

namespace {

std::vector<PLMWindowFeature> &installedFeatures()
{
    static std::vector<PLMWindowFeature> features;
    return features;
}

struct Registry {
    std::vector<PLMCommandRegistryRow> rows;
    std::vector<PLMMenuRun> menuRuns;
};

const Registry &registry()
{
    // Runs once, on the first call. A registration function must not ask the registry for rows or
    // runs, since that would enter this initialization again before it has finished.
    static const Registry all = [] {
        Registry registry;
        // Sized before any registrar exists, because registrars hold a span of these rows that a
        // later resize could leave dangling. Fresh rows carry PLMCommand::None, which marks a slot
        // as free.
        registry.rows.resize(static_cast<size_t>(kRowCount));
        for (const PLMWindowFeature &feature : installedFeatures()) {
            if (feature.registerCommands) {
                PLMCommandRegistrar registrar(registry.rows, registry.menuRuns, feature.name);
                feature.registerCommands(registrar);
            }
        }
        std::stable_sort(registry.menuRuns.begin(), registry.menuRuns.end(),
                         [](const PLMMenuRun &a, const PLMMenuRun &b) {
                             return std::pair(a.menu, a.order) < std::pair(b.menu, b.order);
                         });
        return registry;
    }();
    return all;
}

} // namespace

std::span<const PLMCommandRegistryRow> PLMCommandRegistry::rows()
{
    return registry().rows;
}

std::span<const PLMMenuRun> PLMCommandRegistry::menuRuns()
{
    return registry().menuRuns;
}

const PLMCommandRegistryRow *PLMCommandRegistry::row(PLMCommand command)
{
    const auto all = rows();
    const qsizetype index = slotOf(command);
    // A slot nobody filled holds PLMCommand::None, so the last comparison turns an unregistered
    // command into null.
    if (index < 0 || index >= qsizetype(all.size()) || all[size_t(index)].command != command) {
        return nullptr;
    }
    return &all[size_t(index)];
}

QString PLMCommandRegistry::title(PLMCommand command)
{
    return row(command) ? PLMCommandTitle(command) : QString();
}

QStringList PLMCommandRegistry::keys(PLMCommand command)
{
    return PLMKeymap::keysForCommand(command);
}

void PLMCommandRegistry::install(std::span<const PLMWindowFeature> features)
{
    std::vector<PLMWindowFeature> &installed = installedFeatures();
    // The first list that is not empty stays for good; an empty one leaves room for a later call.
    if (installed.empty()) {
        installed.assign(features.begin(), features.end());
    }
}

std::span<const PLMWindowFeature> PLMCommandRegistry::features()
{
    return installedFeatures();
}

void PLMCommandRegistry::attachFeatures(PLMWindowHost &host)
{
    for (const PLMWindowFeature &feature : installedFeatures()) {
        if (feature.attach) {
            feature.attach(host);
        }
    }
}

QWidget *PLMFocusedTextResponder(PLMCommand command)
{
    const PLMCommandRegistryRow *entry = PLMCommandRegistry::row(command);
    QWidget *focus = QApplication::focusWidget();
    if (entry == nullptr || entry->textAction == nullptr || focus == nullptr) {
        return nullptr;
    }
    // inherits() also looks at base classes, so QSpinBox and QDoubleSpinBox match by the name of
    // their common base.
    const bool text = qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
        || qobject_cast<QPlainTextEdit *>(focus) || focus->inherits("QAbstractSpinBox");
    // The lookup needs a full signature: "copy" becomes "copy()", which finds only a method
    // without parameters.
    const QByteArray signature = QByteArray(entry->textAction) + "()";
    return text && focus->metaObject()->indexOfMethod(signature.constData()) >= 0 ? focus : nullptr;
}

bool PLMRunFocusedTextCommand(PLMCommand command)
{
    QWidget *responder = PLMFocusedTextResponder(command);
    // The responder is tested first: when it is not null, the row and its textAction are known to
    // exist, so the row needs no check of its own.
    return responder
        && QMetaObject::invokeMethod(responder, PLMCommandRegistry::row(command)->textAction, Qt::DirectConnection);
}
