#pragma once

#include "manual/analysis/UnvoicedAnalysis.h"
#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace kelmora::test
{
/**
    A roll on an analysed take of three notes, as the menus and panels see it:
    a 0.5..1.0 s at 60 (-20 dB), b 1.0..1.5 s at 62 (-26 dB, touching a), c 2.0..2.6 s at 64
    (-14 dB), and a voiced passage 3.0..3.5 s at 67 that no note covers (a missed note).
    5 ms frames up to 4 s; one sibilant region 1.7..1.85 s. Panels the roll opens are kept
    in `panels` instead of being shown; selection notices are counted.
*/
struct MenuHarness : RollHarness
{
    juce::int64 a = 0, b = 0, c = 0;
    int selectionNotices = 0;
    std::vector<std::unique_ptr<juce::Component>> panels;

    MenuHarness()
    {
        auto analysis = std::make_shared<manual::Analysis>();
        analysis->sampleRate = 8000.0;
        analysis->hopSeconds = 0.005;
        analysis->duration = 10.0;
        struct Span
        {
            double start, end;
            float midi, levelDb;
        };
        const Span spans[] { { 0.5, 1.0, 60.0f, -20.0f }, { 1.0, 1.5, 62.0f, -26.0f }, { 2.0, 2.6, 64.0f, -14.0f },
                             { 3.0, 3.5, 67.0f, -18.0f } };
        for (int i = 0; i < 800; ++i)
        {
            manual::AnalysisFrame frame;
            frame.time = i * 0.005;
            frame.clarity = 0.95f;
            frame.levelDb = -70.0f;
            for (const auto& span : spans)
                if (frame.time >= span.start && frame.time < span.end)
                {
                    frame.voicing = 2;
                    frame.midi = span.midi;
                    frame.f0Hz = (float) (440.0 * std::pow (2.0, (span.midi - 69.0) / 12.0));
                    frame.levelDb = span.levelDb;
                }
            analysis->frames.push_back (frame);
        }
        analysis->notes = { { 0.5, 1.0, 60.0f, 0.9f }, { 1.0, 1.5, 62.0f, 0.9f }, { 2.0, 2.6, 64.0f, 0.9f } };
        session.document.setAnalysis (analysis);
        const auto notes = session.document.getNotes();
        a = notes[0].id;
        b = notes[1].id;
        c = notes[2].id;

        auto regions = std::make_shared<manual::UnvoicedAnalysis>();
        regions->sampleRate = 8000.0;
        regions->regions = { { 1.7, 1.85, 0, 0.9f } };
        session.unvoicedAnalysis = regions;

        roll->onSelectionChanged = [this] { ++selectionNotices; };
        roll->launchPanel = [this] (std::unique_ptr<juce::Component> panel, juce::Point<float>) { panels.push_back (std::move (panel)); };
    }

    auto& document() { return session.document; }
    manual::ManualDocument::Note note (juce::int64 id) { return *session.document.findNote (id); }
    juce::String archive() const { return session.document.notes.toXmlString() + session.document.regionEdits.toXmlString(); }

    /** The middle of a note's box in roll coordinates. */
    juce::Point<float> on (juce::int64 id, double t)
    {
        const auto n = note (id);
        return { xOf (t), yOf (ui::effectivePitch (n)) };
    }

    /** The lines of a built menu, submenus indented: "# header", "---", "> submenu", "id text";
        a leading "-" marks a disabled entry, a "*" a ticked one. */
    static std::vector<std::string> lines (const juce::PopupMenu& menu)
    {
        std::vector<std::string> out;
        walk (menu, out, "");
        return out;
    }

    static std::string joined (const std::vector<std::string>& rows)
    {
        std::string text;
        for (const auto& row : rows)
            text += row + "\n";
        return text;
    }

private:
    static void walk (const juce::PopupMenu& menu, std::vector<std::string>& out, const std::string& indent)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            const std::string flags = std::string (item.isEnabled ? "" : "-") + (item.isTicked ? "*" : "");
            if (item.isSeparator)
                out.push_back (indent + "---");
            else if (item.isSectionHeader)
                out.push_back (indent + "# " + item.text.toStdString());
            else if (item.subMenu != nullptr)
            {
                out.push_back (indent + flags + "> " + item.text.toStdString());
                walk (*item.subMenu, out, indent + "  ");
            }
            else
                out.push_back (indent + flags + std::to_string (item.itemID) + " " + item.text.toStdString());
        }
    }
};
} // namespace kelmora::test
