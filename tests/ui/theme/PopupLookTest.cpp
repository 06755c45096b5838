// The pop-up menus, alert boxes and dialogs of the editor in the editor's look, in both palettes.
// Each window is opened the way the user opens it, photographed and checked for the editor's
// look-and-feel and for its background colour. Set TALLOWMERE_SCREENSHOT_DIR to a folder to
// have the pictures written there (popups-workspace-light.png, popups-main-dark.png, ...).

#include "ui/main/MainViewHarness.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Palette.h"
#include "ui/workspace/WorkspaceHarness.h"

#include "support/DesktopMouse.h"
#include "support/NewWindow.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelmora::test;
namespace theme = kelmora::ui::theme;

namespace
{
/** A window that opened on the desktop, photographed. */
struct Shot
{
    juce::String name;
    juce::Image image;
    bool editorLook = false;
    juce::Image large; // at 200 %
};

/** Opens something and photographs the newest window on the desktop that it opened, as soon
    as the window is there (see windowOpenedBy). */
Shot photograph (const juce::String& name, const std::function<void()>& open)
{
    Shot shot { name, {}, false };
    auto* window = windowOpenedBy (open);
    EXPECT_NE (window, nullptr) << name << ": no window within a minute";
    if (window != nullptr)
    {
        shot.image = window->createComponentSnapshot (window->getLocalBounds());
        shot.large = window->createComponentSnapshot (window->getLocalBounds(), true, 2.0f);
        shot.editorLook = dynamic_cast<kelmora::ui::KelmoraLookAndFeel*> (&window->getLookAndFeel()) != nullptr;
    }
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    dispatchPendingMessages();
    return shot;
}

/** The images side by side on the theme's base colour, with their names above them. */
juce::Image sheet (const std::vector<Shot>& shots)
{
    int width = 10, height = 0;
    for (const auto& shot : shots)
    {
        width += std::max (shot.image.getWidth(), 120) + 10;
        height = std::max (height, shot.image.getHeight());
    }
    juce::Image out (juce::Image::ARGB, width, height + 40, true);
    juce::Graphics g (out);
    g.fillAll (theme::base);
    int x = 10;
    for (const auto& shot : shots)
    {
        g.setColour (theme::text);
        g.drawText (shot.name, x, 6, 200, 16, juce::Justification::left);
        g.drawImageAt (shot.image, x, 30);
        x += std::max (shot.image.getWidth(), 120) + 10;
    }
    return out;
}

void keep (const std::vector<Shot>& shots, const juce::String& name, bool light)
{
    if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (writePng (sheet (shots), juce::File (dir).getChildFile (name + (light ? "-light.png" : "-dark.png"))));
        for (const auto& shot : shots) // each alert also alone at 200 %
            if (shot.large.isValid())
                EXPECT_TRUE (writePng (shot.large, juce::File (dir).getChildFile (name + "-" + shot.name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
                                                                                  + (light ? "-light@2x.png" : "-dark@2x.png"))));
    }
}

/** A window's background, right of its items or text. */
void expectLook (const Shot& shot, juce::Colour background)
{
    SCOPED_TRACE (shot.name.toStdString());
    ASSERT_TRUE (shot.image.isValid()) << "no window opened";
    EXPECT_TRUE (shot.editorLook);
    const auto probe = pixel (shot.image, shot.image.getWidth() - 5, shot.image.getHeight() / 2);
    EXPECT_TRUE (nearColour (probe, background, 3)) << probe.toDisplayString (true);
}

struct PaletteScope
{
    explicit PaletteScope (bool light) { theme::setPalette (light); }
    ~PaletteScope() { theme::setPalette (false); }
};
} // namespace

TEST (PopupLook, TheWorkspaceMenusAndAlertsTakeTheEditorLookInBothPalettes)
{
    for (const bool light : { true, false })
    {
        WorkspaceHarness h;
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        // A workspace of its own: the harness's replaces the default failure box.
        h.workspace = std::make_unique<kelmora::ui::ManualWorkspace> (h.session);
        h.workspace->setSize (WorkspaceHarness::width, WorkspaceHarness::height);
        PaletteScope palette (light);
        theme::Motion motion;
        kelmora::ui::KelmoraLookAndFeel look (motion);
        auto& w = *h.workspace;
        w.setLookAndFeel (&look);
        w.addToDesktop (0);
        h.addNote (1.0, 2.0, 60.0f);
        h.session.currentSnapshot = std::make_shared<kelmora::manual::RenderSnapshot>();
        h.tick();

        std::vector<Shot> menus {
            photograph ("View", [&] { w.viewButton.onClick(); }),
            photograph ("Algorithm", [&] { w.algorithmButton.onClick(); }),
            photograph ("Export", [&] { w.exportButton.onClick(); }),
            photograph ("Fit", [&] { w.fitClicked (juce::ModifierKeys::rightButtonModifier); }),
        };
        std::vector<Shot> alerts {
            photograph ("Import?", [&] { w.askToConfirm ("Import a different recording?", "Your edits move onto it.", "Import", [] (int) {}); }),
            photograph ("Failure", [&] { w.showFailure ("Export failed", "The disk is full."); }),
            photograph ("Join?", [&] { w.roll.askToJoin ([] (int) {}); }),
        };
        for (const auto& shot : menus)
            expectLook (shot, theme::raised);
        for (const auto& shot : alerts)
            expectLook (shot, theme::surface);

        menus.insert (menus.end(), alerts.begin(), alerts.end());
        keep (menus, "popups-workspace", light);
        w.setLookAndFeel (nullptr);
    }
}

TEST (PopupLook, TheMainViewMenusAndDialogsTakeTheEditorLookInBothPalettes)
{
    for (const bool light : { true, false })
    {
        MainViewHarness h;
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        PaletteScope palette (light);
        kelmora::ui::KelmoraLookAndFeel look (h.motion);
        auto& view = *h.view;
        view.setLookAndFeel (&look);
        view.addToDesktop (0);

        std::vector<Shot> shots {
            photograph ("Scale notes", [&] { view.analyser.onRightClick (view.analyser); }),
            photograph ("Preset", [&] { view.showPresetMenu(); }),
            photograph ("Replace?", [&] { view.askToReplacePreset ("Warm", [] (bool) {}); }),
            photograph ("Not saved", [&] { view.warnPresetNotSaved ({}); }),
        };
        expectLook (shots[0], theme::raised);
        expectLook (shots[1], theme::raised);
        expectLook (shots[2], theme::surface);
        expectLook (shots[3], theme::surface);
        for (const auto* alert : { &shots[2], &shots[3] })
            EXPECT_LT (contrastIn (alert->image, { 6, 6, 40, 40 }), 1.1) << alert->name << ": an icon in the corner";

        // The save dialog sits inside the view: its title, message and prefilled name in the text colour.
        view.showSaveDialog();
        ASSERT_NE (view.saveDialog, nullptr);
        auto& dialog = *view.saveDialog;
        const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds());
        auto* name = dialog.getTextEditor ("name");
        ASSERT_NE (name, nullptr);
        EXPECT_TRUE (nearColour (pixel (image, image.getWidth() - 5, image.getHeight() / 2), theme::surface, 3));
        EXPECT_TRUE (containsColour (image, { 0, 0, image.getWidth(), name->getY() }, theme::text, 40)) << "title and message";
        EXPECT_TRUE (containsColour (image, name->getBounds(), theme::text, 40)) << "the prefilled name";
        // Its title, message and field label in the window's own face, as every alert's.
        const auto appFace = theme::sans (13.0f).getTypefacePtr()->getName();
        auto& dialogLook = dialog.getLookAndFeel();
        for (const auto& font : { dialogLook.getAlertWindowTitleFont(), dialogLook.getAlertWindowMessageFont(),
                                  dialogLook.getAlertWindowFont() })
            EXPECT_EQ (font.getTypefacePtr()->getName(), appFace);
        shots.push_back ({ "Save preset", image, true, dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 2.0f) });
        dialog.exitModalState (0);
        dispatchPendingMessages();

        keep (shots, "popups-main", light);
        view.setLookAndFeel (nullptr);
    }
}
