// The Algorithm button's menu: the algorithm for this source, what the classification
// detected, bringing set-aside edits back, and the algorithm new sources start with.

#include "ui/workspace/ManualWorkspace.h"

#include "manual/session/ManualSession.h"
#include "ui/workspace/WorkspaceTexts.h"

namespace kelmora::ui
{
namespace
{
using manual::AlgorithmKind;

/** A kind the session accepts as it is: built, or experimental while the setting is on. */
bool offered (AlgorithmKind kind)
{
    // usableAlgorithm() hands back the kind itself when it can be used, so a different result
    // means it would be replaced. Automatic is let through without asking.
    return kind == AlgorithmKind::automatic || manual::usableAlgorithm (kind) == kind;
}

juce::String kindSuffix (AlgorithmKind kind)
{
    // A built kind needs no remark, and an offered one that is not built is marked experimental.
    // For a kind that is not offered, the suffix explains why its item is greyed: a setting away,
    // or not available yet.
    const auto& info = manual::algorithmInfo (kind);
    if (offered (kind))
        return info.built ? juce::String() : juce::String (" (experimental)");
    return info.capabilities.experimental ? " (experimental: turn on in Settings)" : " (not available yet)";
}

// fromUTF8 is needed because a juce::String made from a plain char literal expects ASCII.
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
} // namespace

juce::PopupMenu ManualWorkspace::algorithmMenu()
{
    const auto& state = session.document.algorithmState;
    // The menu is shown asynchronously, so the workspace may be gone when an item is picked. act()
    // wraps each action so that it then does nothing.
    juce::Component::SafePointer<ManualWorkspace> self (this);
    const auto act = [self] (std::function<void (ManualWorkspace&)> fn)
    {
        return [self, fn = std::move (fn)]
        {
            if (self != nullptr)
                fn (*self);
        };
    };

    juce::PopupMenu menu;
    menu.addSectionHeader ("Algorithm for this source");
    // The tick follows what was requested, not what is in use. With Automatic requested this item
    // alone is ticked, and once the source is classified the brackets name the algorithm it led
    // to.
    menu.addItem ("Automatic" + (state.classified ? " (using " + algorithmName (editedAs (state)) + ")" : juce::String()),
                  true, state.requested == AlgorithmKind::automatic,
                  act ([] (ManualWorkspace& w) { w.changeAlgorithm (AlgorithmKind::automatic); }));
    for (const auto kind : manual::concreteAlgorithms())
    {
        const auto& info = manual::algorithmInfo (kind);
        // Kinds that cannot be used stay in the list, disabled.
        menu.addItem (algorithmName (kind) + emDash + juce::String::fromUTF8 (info.description) + kindSuffix (kind),
                      offered (kind), state.requested == kind,
                      act ([kind] (ManualWorkspace& w) { w.changeAlgorithm (kind); }));
    }

    if (state.classified)
    {
        menu.addSectionHeader ("Detected " + algorithmName (state.detected) + " (" + juce::String (wholePercent (state.confidence))
                               + " %)");
        // The reasons and the note are disabled items without an action, serving as lines of text.
        for (const auto& reason : state.reasons)
            menu.addItem (reason, false, false, nullptr);
        if (state.review)
            menu.addItem (algorithmNote (state) + " - review suggested algorithm", false, false, nullptr);
    }

    if (session.replacedEdits.isValid())
    {
        menu.addSeparator();
        menu.addItem ("Restore earlier edits", true, false, act ([] (ManualWorkspace& w) { w.session.restoreReplacedEdits(); }));
    }

    juce::PopupMenu defaults;
    // The helper captures by reference because it runs only while the menu is being built. The
    // item's action runs later and therefore takes kind by value.
    const auto addDefault = [&] (AlgorithmKind kind)
    {
        defaults.addItem (algorithmName (kind), true, session.defaultAlgorithm == kind,
                          act ([kind] (ManualWorkspace& w) { w.setDefaultAlgorithm (kind); }));
    };
    addDefault (AlgorithmKind::automatic);
    // Stricter than the list above: an experimental kind can be picked for this source while its
    // setting is on, but is not listed as a default.
    for (const auto kind : manual::concreteAlgorithms())
        if (manual::algorithmInfo (kind).built)
            addDefault (kind);
    menu.addSeparator();
    menu.addSubMenu ("Default for new sources", defaults, true);
    return menu;
}

void ManualWorkspace::showAlgorithmMenu()
{
    if (showMenu)
        showMenu (algorithmMenu(), algorithmButton);
}

void ManualWorkspace::changeAlgorithm (AlgorithmKind kind)
{
    const auto& state = session.document.algorithmState;
    // A copy of the state with the new request shows which algorithm would result, without
    // touching the session.
    auto asked = state;
    asked.requested = kind;
    const auto next = editedAs (asked);

    // No question when the result stays the same, as when Automatic already uses the kind now
    // picked by name, or when there are no edits to set aside. The request still goes through, so
    // the new choice is recorded.
    if (next == editedAs (state) || ! session.hasManualEdits() || ! askToConfirm)
        return session.requestAlgorithm (kind);

    const auto message = "Changing to " + algorithmName (next)
                         + " analyses this source again, so the current edits will not apply to the new notes. They "
                           "are kept: \"Restore earlier edits\" in this menu brings them back (with their algorithm).";
    juce::Component::SafePointer<ManualWorkspace> self (this);
    askToConfirm ("Change algorithm?", message, "Change and keep edits aside",
                  [self, kind] (int answer)
                  {
                      // 1 is the first button. Any other answer leaves the algorithm and the edits
                      // as they are.
                      if (answer == 1 && self != nullptr)
                          self->session.requestAlgorithm (kind);
                  });
}

void ManualWorkspace::setDefaultAlgorithm (AlgorithmKind kind)
{
    // A kind that is not offered falls back to Automatic. The id reported below is read from the
    // session after this, so the stored setting matches the default in force. The current source
    // is not analysed again here.
    session.defaultAlgorithm = offered (kind) ? kind : AlgorithmKind::automatic;
    if (roll.onSettingChanged)
        roll.onSettingChanged ("defaultAlgorithm",
                               juce::String::fromUTF8 (manual::algorithmInfo (session.defaultAlgorithm).id));
}
} // namespace kelmora::ui
